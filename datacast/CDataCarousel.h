#pragma once
#include "datacast/CarouselResources.h"
#include "datacast/CarouselNotify.h"

#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace torvex {

struct CarouselInfo {
    uint16_t pid;
    uint16_t serviceId;
    uint8_t componentTag;
    uint32_t moduleCount;
    uint32_t completeCount;
};

// Passed by pointer with the module codes (81, 82, 83).
struct ModuleNotice {
    uint8_t componentTag;
    uint16_t moduleId;
    uint8_t moduleVersion;
    uint32_t moduleSize;
};

constexpr uint32_t kCarouselMaxModules = 128;
constexpr uint32_t kCarouselMaxBlocks = 1024;
constexpr size_t kModuleTypeMax = 79;
// What one module may hold once assembled and inflated, and what the whole
// carousel (resources kept plus modules being assembled) may hold. Real data
// broadcasts stay far below both; a broadcast that claims more is skipped.
constexpr size_t kDefaultModuleLimit = size_t{16} << 20;
constexpr size_t kDefaultStoreLimit = size_t{96} << 20;

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using AssemblyBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

struct ModuleState {
    uint16_t moduleId = 0;
    uint32_t moduleSize = 0;
    uint8_t moduleVersion = 0;
    uint16_t blockCount = 0;
    std::string type;  // Type descriptor text, at most kModuleTypeMax bytes
    uint8_t compressed = 0;
    uint8_t compressionType = 0;
    uint32_t decompressedSize = 0;
    uint8_t complete = 0;
    uint8_t skipped = 0;  // over a limit: never collected, counts as done
    std::bitset<kCarouselMaxBlocks> blockReceived;
    uint16_t blocksReceived = 0;  // number of set flags, so completion is one compare
    AssemblyBuffer buffer;        // moduleSize bytes once the first block came
    size_t bufferSize = 0;
};

struct CarouselRecord {
    uint16_t serviceId = 0;
    uint8_t componentTag = 0;
    uint32_t downloadId = 0;
    uint16_t blockSize = 0;
    std::vector<ModuleState> modules;  // in DII order, at most kCarouselMaxModules
};

// Collects the modules of the DSM-CC data carousels (DII 0x3B, DDB 0x3C) per
// PID, inflates compressed ones and hands every completed module to the
// resource table, which keeps its resources until they are saved.
class CDataCarousel {
public:
    explicit CDataCarousel(size_t moduleLimit = kDefaultModuleLimit, size_t storeLimit = kDefaultStoreLimit);
    ~CDataCarousel();
    CDataCarousel(const CDataCarousel&) = delete;
    CDataCarousel& operator=(const CDataCarousel&) = delete;

    void SetNotify(NotifyProc notify, void* context);
    // Applies to modules announced or completed from now on.
    void SetLimits(size_t moduleLimit, size_t storeLimit);
    // Modules skipped because they would pass a limit, each version once.
    uint32_t SkippedModules();

    // payloadOffset: where the message starts in the section; payloadLength:
    // the message bytes before the CRC_32. false only when a limit (modules,
    // blocks) rejected the DII.
    bool OnDownloadControl(uint16_t pid, uint16_t serviceId, const uint8_t* section, uint32_t payloadOffset,
                           uint32_t payloadLength, uint8_t componentTag);
    bool OnDownloadData(uint16_t pid, uint16_t serviceId, const uint8_t* section, uint32_t payloadOffset,
                        uint32_t payloadLength, uint8_t componentTag);
    void ClearAll();
    // Writes every resource of the carousel on pid under folder; 0 when the
    // pid has no carousel. written, when given, receives each file written,
    // failed each file or folder that could not be written.
    int SaveFiles(const std::string& folder, uint16_t pid, std::vector<SavedFile>* written = nullptr,
                  std::vector<SaveFailure>* failed = nullptr);

    // The PIDs that carry a carousel, in PID order.
    std::vector<CarouselInfo> Carousels();

private:
    enum class DiiResult { Ignored, Rejected, Parsed };
    DiiResult ParseDii(uint16_t pid, const uint8_t* payload, uint32_t length, CarouselRecord& record);
    void MergeRecord(uint16_t pid, CarouselRecord& stored, CarouselRecord& fresh);
    void CompleteEmptyModules(uint16_t pid, CarouselRecord& record);
    void CompleteModule(uint16_t pid, CarouselRecord& record, ModuleState& module, uint8_t version);
    void HandOn(uint16_t pid, const CarouselRecord& record, ModuleState& module, const uint8_t* raw,
                uint32_t rawSize);
    void Skip(uint16_t pid, const CarouselRecord& record, ModuleState& module, uint64_t size);
    bool WasSkipped(uint16_t pid, const ModuleState& module) const;
    size_t HeldBytes() const;
    bool Fits(uint64_t size) const;
    static bool AllComplete(const CarouselRecord& record);  // skipped modules count as done
    void Notify(uint32_t code, uint16_t pid, const void* data, uint32_t length);
    void NotifyModule(uint32_t code, uint16_t pid, uint8_t componentTag, const ModuleState& module,
                      uint8_t version);
    void NotifyValue(uint32_t code, uint16_t pid, uint32_t value, uint32_t length);

    std::mutex lock_;
    std::map<uint16_t, CarouselRecord> carousels_;
    CarouselResources resources_;
    NotifyProc notify_ = nullptr;
    size_t moduleLimit_;
    size_t storeLimit_;
    uint32_t skippedModules_ = 0;
    void* context_ = nullptr;
};

}  // namespace torvex
