#pragma once
// DSM-CC download messages written field by field as ISO/IEC 13818-6 lays
// them out (with the ARIB STD-B24 descriptors), wrapped in long-form private
// sections, and a recorder for the carousel's notifications.
#include "TsFixtures.h"
#include "datacast/CDataCarousel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

struct DiiModule {
    uint16_t id;
    uint32_t size;
    uint8_t version;
    Bytes info;  // moduleInfo: descriptors
};

// A DownloadInfoIndication message (from protocolDiscriminator to the end of
// the module loop). count overrides numberOfModules when >= 0.
Bytes DiiMessage(uint32_t downloadId, uint16_t blockSize, const std::vector<DiiModule>& modules, int count = -1,
                 const Bytes& adaptation = {}, const Bytes& compatibility = {});
// A DownloadDataBlock message.
Bytes DdbMessage(uint32_t downloadId, uint16_t moduleId, uint8_t version, uint16_t blockNumber, const Bytes& data,
                 const Bytes& adaptation = {});

// Type descriptor (tag 0x01) and Compression Type descriptor (tag 0xC2).
Bytes TypeDescriptor(const std::string& type);
Bytes CompressionDescriptor(uint8_t type, uint32_t originalSize);

// A long-form section (table_id, syntax 1, header, message, CRC_32).
Bytes CarouselSection(uint8_t tableId, const Bytes& message);

// Bytes with a recognisable pattern: byte i is (i * 7 + seed) & 0xFF.
Bytes Pattern(size_t size, uint8_t seed = 0);
// The system zlib's deflate of data.
Bytes Deflate(const Bytes& data);

struct CarouselNotice {
    uint32_t code;
    uint32_t pid;
    ModuleNotice module{};  // codes 81, 82, 83
    uint32_t value = 0;     // codes 80, 84, 85, 86: the value passed as data
    uint32_t length;
};

class CarouselRecorder {
public:
    void Attach(CDataCarousel& carousel) { carousel.SetNotify(&CarouselRecorder::Callback, this); }
    std::vector<CarouselNotice> notices;
    std::vector<uint32_t> Codes() const;
    std::vector<CarouselNotice> Of(uint32_t code) const;

private:
    static void Callback(uint32_t code, uint32_t value, const void* data, uint32_t length, void* context);
};

// Feeds messages as the engine hands them over: the section, payload offset
// 8 and the message bytes before the CRC.
struct CarouselFeeder {
    CDataCarousel& carousel;
    uint16_t pid = 0x0140;
    uint16_t serviceId = 1024;
    uint8_t componentTag = 0x40;

    bool Dii(const Bytes& message) const;
    void Ddb(const Bytes& message) const;
    // Every block of a module of size bytes cut by blockSize, in order.
    void AllBlocks(uint32_t downloadId, uint16_t moduleId, uint8_t version, uint16_t blockSize,
                   const Bytes& content) const;
};

}  // namespace torvex
