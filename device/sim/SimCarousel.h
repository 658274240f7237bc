#pragma once
#include "device/sim/SimStream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

// The data carousel of the simulated broadcast, on the first service of every
// channel: a DII and every block of its modules each time it is asked (every
// 100 ms of stream time). Its output depends only on the channel and the
// stream time, so the same stream always carries the same bytes.
//
//   module 0x0000  multipart/mixed, zlib-compressed: a BML document, a PNG
//                  picture and the resource list
//   module 0x0001  one BML document whose version and text change every
//                  kVersionPeriod seconds
//   module 0x0002  one binary table of two blocks, the last one short
class SimCarousel : public SimDataSource {
public:
    static constexpr uint16_t kBlockSize = 4066;
    static constexpr uint32_t kDownloadId = 0x00000001;
    static constexpr JstSeconds kVersionPeriod = 60;

    struct Module {
        uint16_t id;
        uint8_t version;
        std::string type;              // the Type descriptor's text
        std::vector<uint8_t> content;  // as completed, before compression
        bool compressed;
    };
    // The modules on air at time now, in DII order.
    static std::vector<Module> Modules(const SimChannel& channel, JstSeconds now);
    // The resources a receiver extracts, as (location, bytes) of module 0.
    static std::string StartupBml(const SimChannel& channel);
    static const std::vector<uint8_t>& LogoPng();

    void Sections(const SimChannel& channel, size_t service, JstSeconds now,
                  std::vector<std::vector<uint8_t>>& out) override;
    // The sections of one carousel cycle of any modules: the DII (section
    // version diiVersion), then every block of each module in order.
    static void Encode(const std::vector<Module>& modules, uint8_t diiVersion,
                       std::vector<std::vector<uint8_t>>& out);

    // The carousel every simulated tuner carries unless told otherwise.
    static SimCarousel& Default();
};

}  // namespace torvex
