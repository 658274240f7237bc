#include "datacast/CDataCarousel.h"

#include "base/SectionReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace torvex {

namespace {

// A private section is at most 4096 bytes; a message said to reach beyond
// that was measured wrongly by whoever handed it over.
constexpr uint64_t kMaxSectionSize = 4096;

// Deflate cannot expand by more than 1032:1, so an output buffer of that
// size holds every valid stream however large the announced size is.
constexpr uint64_t kMaxInflateRatio = 1032;
// The inflated buffer grows by this much at a time, so that a module that
// announces far more than it gives holds only what it gave.
constexpr size_t kInflateStep = size_t{64} << 10;

constexpr uint8_t kProtocolDiscriminator = 0x11;
constexpr uint8_t kDsmccType = 0x03;
constexpr uint16_t kMessageDii = 0x1002;
constexpr uint16_t kMessageDdb = 0x1003;

constexpr uint8_t kTagType = 0x01;
constexpr uint8_t kTagCompression = 0xC2;

bool PayloadFits(const uint8_t* section, uint32_t offset, uint32_t length)
{
    return section && uint64_t{offset} + length <= kMaxSectionSize;
}

// The DSM-CC message header shared by DII and DDB; the reader ends after the
// adaptation header. The header's id field is the transactionId of a DII
// and the downloadId of a DDB.
bool ReadMessageHeader(SectionReader& r, uint16_t messageId, uint32_t& idField)
{
    const uint8_t protocol = r.U8();
    const uint8_t type = r.U8();
    const uint16_t message = r.U16();
    idField = r.U32();
    r.Skip(1);
    const uint8_t adaptationLength = r.U8();
    r.Skip(2);
    r.Skip(adaptationLength);
    return r.Ok() && protocol == kProtocolDiscriminator && type == kDsmccType && message == messageId;
}

// Type and compression descriptors of one module; the walk stops at a
// descriptor that runs past the module info.
void ReadModuleInfo(SectionReader info, ModuleState& module)
{
    while (!info.AtEnd()) {
        const uint8_t tag = info.U8();
        const uint8_t length = info.U8();
        SectionReader descriptor = info.Sub(length);
        if (!info.Ok())
            return;
        if (tag == kTagType) {
            const char* text = reinterpret_cast<const char*>(descriptor.Data());
            const size_t n = std::min<size_t>(length, kModuleTypeMax);
            module.type.assign(text, strnlen(text, n));
        } else if (tag == kTagCompression) {
            module.compressed = 1;
            module.compressionType = descriptor.U8();
            module.decompressedSize = descriptor.U32();
        }
    }
}

const void* AsData(uint32_t value)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(value));
}

enum class InflateResult { Whole, OverRoom, Bad };

// Inflates the zlib stream raw into out, never past room bytes. Whole only
// for a stream that ended within room.
InflateResult Inflate(const uint8_t* raw, uint32_t rawSize, size_t room, std::vector<uint8_t>& out)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return InflateResult::Bad;
    // Bytef* is not const in older zlib headers; inflate only reads it.
    stream.next_in = const_cast<Bytef*>(raw);
    stream.avail_in = rawSize;
    int rc = Z_OK;
    try {
        // Reserved, not filled: pages the stream never writes stay untouched.
        out.reserve(room);
        while (rc == Z_OK && out.size() < room) {
            const size_t at = out.size();
            const size_t step = std::min(kInflateStep, room - at);
            out.resize(at + step);
            stream.next_out = out.data() + at;
            stream.avail_out = static_cast<uInt>(step);
            rc = inflate(&stream, Z_NO_FLUSH);
            out.resize(at + step - stream.avail_out);
        }
    } catch (const std::bad_alloc&) {
        rc = Z_MEM_ERROR;
    }
    inflateEnd(&stream);
    if (rc == Z_STREAM_END)
        return InflateResult::Whole;
    return rc == Z_OK ? InflateResult::OverRoom : InflateResult::Bad;
}

}  // namespace

CDataCarousel::CDataCarousel(size_t moduleLimit, size_t storeLimit)
    : moduleLimit_(moduleLimit), storeLimit_(storeLimit)
{
}

CDataCarousel::~CDataCarousel()
{
    ClearAll();
}

void CDataCarousel::SetLimits(size_t moduleLimit, size_t storeLimit)
{
    std::lock_guard guard(lock_);
    moduleLimit_ = moduleLimit;
    storeLimit_ = storeLimit;
}

uint32_t CDataCarousel::SkippedModules()
{
    std::lock_guard guard(lock_);
    return skippedModules_;
}

// A module over a limit is given up for its version: it is counted once,
// reported with its size and never collected.
void CDataCarousel::Skip(uint16_t pid, const CarouselRecord& record, ModuleState& module, uint64_t size)
{
    module.skipped = 1;
    module.buffer.reset();
    module.bufferSize = 0;
    ++skippedModules_;
    NotifyValue(TSN_CAROUSEL_MODULE_TOO_LARGE, pid, record.componentTag,
                static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX)));
}

// Whether the stored record already gave up this module version, so that a
// repeated DII does not count it again.
bool CDataCarousel::WasSkipped(uint16_t pid, const ModuleState& module) const
{
    const auto it = carousels_.find(pid);
    if (it == carousels_.end())
        return false;
    return std::any_of(it->second.modules.begin(), it->second.modules.end(), [&](const ModuleState& m) {
        return m.moduleId == module.moduleId && m.moduleVersion == module.moduleVersion && m.skipped;
    });
}

// Resources kept plus the buffers of modules being assembled.
size_t CDataCarousel::HeldBytes() const
{
    size_t total = resources_.HeldBytes();
    for (const auto& [pid, record] : carousels_)
        for (const ModuleState& module : record.modules)
            total += module.bufferSize;
    return total;
}

bool CDataCarousel::Fits(uint64_t size) const
{
    const size_t held = HeldBytes();
    return held <= storeLimit_ && size <= storeLimit_ - held;
}

void CDataCarousel::SetNotify(NotifyProc notify, void* context)
{
    std::lock_guard guard(lock_);
    notify_ = notify;
    context_ = context;
}

void CDataCarousel::Notify(uint32_t code, uint16_t pid, const void* data, uint32_t length)
{
    if (notify_)
        notify_(code, pid, data, length, context_);
}

void CDataCarousel::NotifyModule(uint32_t code, uint16_t pid, uint8_t componentTag, const ModuleState& module,
                                 uint8_t version)
{
    const ModuleNotice notice{componentTag, module.moduleId, version, module.moduleSize};
    Notify(code, pid, &notice, 0);
}

void CDataCarousel::NotifyValue(uint32_t code, uint16_t pid, uint32_t value, uint32_t length)
{
    Notify(code, pid, AsData(value), length);
}

// ---------------------------------------------------------------------------
// DownloadInfoIndication

CDataCarousel::DiiResult CDataCarousel::ParseDii(uint16_t pid, const uint8_t* payload, uint32_t length,
                                                 CarouselRecord& record)
{
    SectionReader r(payload, length);
    uint32_t transactionId = 0;
    if (!ReadMessageHeader(r, kMessageDii, transactionId))
        return DiiResult::Ignored;
    record.downloadId = r.U32();
    record.blockSize = r.U16();
    r.Skip(1 + 1 + 4 + 4);  // windowSize, ackPeriod, tCDownloadWindow, tCDownloadScenario
    r.Skip(r.U16());        // compatibilityDescriptor
    const uint16_t moduleCount = r.U16();
    if (!r.Ok())
        return DiiResult::Ignored;
    if (moduleCount > kCarouselMaxModules) {
        NotifyValue(TSN_CAROUSEL_TOO_MANY_MODULES, pid, record.componentTag, moduleCount);
        return DiiResult::Rejected;
    }
    if (moduleCount > 0 && record.blockSize == 0)
        return DiiResult::Ignored;

    record.modules.reserve(moduleCount);
    for (uint16_t i = 0; i < moduleCount; ++i) {
        ModuleState module;
        module.moduleId = r.U16();
        module.moduleSize = r.U32();
        module.moduleVersion = r.U8();
        const SectionReader info = r.Sub(r.U8());
        // A module loop that runs past the message ends with the last whole entry.
        if (!r.Ok())
            break;
        const uint64_t blocks = (uint64_t{module.moduleSize} + record.blockSize - 1) / record.blockSize;
        if (blocks > kCarouselMaxBlocks) {
            NotifyValue(TSN_CAROUSEL_MODULE_TOO_LARGE, pid, record.componentTag, module.moduleSize);
            return DiiResult::Rejected;
        }
        module.blockCount = static_cast<uint16_t>(blocks);
        ReadModuleInfo(info, module);
        if (module.moduleSize > moduleLimit_) {
            if (WasSkipped(pid, module))
                module.skipped = 1;
            else
                Skip(pid, record, module, module.moduleSize);
        }
        record.modules.push_back(std::move(module));
    }
    return DiiResult::Parsed;
}

bool CDataCarousel::OnDownloadControl(uint16_t pid, uint16_t serviceId, const uint8_t* section,
                                      uint32_t payloadOffset, uint32_t payloadLength, uint8_t componentTag)
{
    std::lock_guard guard(lock_);
    if (!PayloadFits(section, payloadOffset, payloadLength))
        return true;
    CarouselRecord fresh;
    fresh.serviceId = serviceId;
    fresh.componentTag = componentTag;
    switch (ParseDii(pid, section + payloadOffset, payloadLength, fresh)) {
    case DiiResult::Ignored:
        return true;
    case DiiResult::Rejected:
        return false;
    case DiiResult::Parsed:
        break;
    }
    auto it = carousels_.find(pid);
    if (it == carousels_.end()) {
        it = carousels_.emplace(pid, std::move(fresh)).first;
        for (const ModuleState& module : it->second.modules)
            NotifyModule(TSN_MODULE_ANNOUNCED, pid, it->second.componentTag, module, module.moduleVersion);
    } else {
        MergeRecord(pid, it->second, fresh);
        it->second = std::move(fresh);
    }
    CompleteEmptyModules(pid, it->second);
    return true;
}

// Modules are matched by id: the same version keeps what was collected, a new
// version starts over, and a module gone from the DII loses its resources.
void CDataCarousel::MergeRecord(uint16_t pid, CarouselRecord& stored, CarouselRecord& fresh)
{
    std::vector<bool> matched(fresh.modules.size(), false);
    for (ModuleState& old : stored.modules) {
        const auto found = std::find_if(fresh.modules.begin(), fresh.modules.end(),
                                        [&](const ModuleState& m) { return m.moduleId == old.moduleId; });
        if (found == fresh.modules.end()) {
            if (resources_.DropModule(ModuleKey(stored.serviceId, stored.componentTag, old.moduleId)))
                NotifyModule(TSN_MODULE_DROPPED, pid, stored.componentTag, old, old.moduleVersion);
            old.buffer.reset();
            continue;
        }
        // A second entry of the same id never received anything: DDBs go
        // to the first one, and that one has decided already.
        const size_t index = static_cast<size_t>(found - fresh.modules.begin());
        if (matched[index])
            continue;
        matched[index] = true;
        ModuleState& next = *found;
        if (next.moduleVersion != old.moduleVersion) {
            NotifyModule(TSN_MODULE_ANNOUNCED, pid, fresh.componentTag, next, next.moduleVersion);
            old.buffer.reset();
            continue;
        }
        next.complete = old.complete;
        next.skipped = next.skipped || old.skipped;
        // Blocks half collected are kept only while they still fit: the same
        // version announced with another size or block size starts over.
        const bool sameShape = next.moduleSize == old.moduleSize && fresh.blockSize == stored.blockSize;
        if (!old.complete && sameShape) {
            next.blockReceived = old.blockReceived;
            next.blocksReceived = old.blocksReceived;
            next.buffer = std::move(old.buffer);
            next.bufferSize = old.bufferSize;
        }
        old.buffer.reset();
    }
}

// A module of size 0 has no block to wait for: it completes as soon as it is
// announced, with empty content.
void CDataCarousel::CompleteEmptyModules(uint16_t pid, CarouselRecord& record)
{
    for (ModuleState& module : record.modules)
        if (!module.complete && !module.skipped && module.blockCount == 0)
            CompleteModule(pid, record, module, module.moduleVersion);
}

// ---------------------------------------------------------------------------
// DownloadDataBlock

bool CDataCarousel::OnDownloadData(uint16_t pid, uint16_t, const uint8_t* section, uint32_t payloadOffset,
                                   uint32_t payloadLength, uint8_t)
{
    std::lock_guard guard(lock_);
    if (!PayloadFits(section, payloadOffset, payloadLength))
        return true;
    SectionReader r(section + payloadOffset, payloadLength);
    uint32_t downloadId = 0;
    if (!ReadMessageHeader(r, kMessageDdb, downloadId))
        return true;
    const uint16_t moduleId = r.U16();
    const uint8_t moduleVersion = r.U8();
    r.Skip(1);
    const uint16_t blockNumber = r.U16();
    if (!r.Ok())
        return true;
    const size_t dataSize = r.Remaining();
    const uint8_t* data = r.Bytes(dataSize);

    const auto it = carousels_.find(pid);
    if (it == carousels_.end() || it->second.downloadId != downloadId)
        return true;
    CarouselRecord& record = it->second;
    const auto found = std::find_if(record.modules.begin(), record.modules.end(),
                                    [&](const ModuleState& m) { return m.moduleId == moduleId; });
    if (found == record.modules.end())
        return true;
    ModuleState& module = *found;
    if (module.complete || module.skipped || blockNumber >= module.blockCount)
        return true;
    if (!module.buffer) {
        // Zeroed, so that a short block leaves no stale bytes in the module;
        // the announced size bounds what the blocks may fill.
        const size_t size = module.moduleSize;
        if (!Fits(size))
            return true;  // the block comes again once the store has room
        module.buffer.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
        if (!module.buffer)
            return true;  // the block comes again in the next cycle
        module.bufferSize = size;
    }
    const size_t offset = size_t{blockNumber} * record.blockSize;
    if (offset >= module.bufferSize)
        return true;
    const size_t n = std::min({dataSize, size_t{record.blockSize}, module.bufferSize - offset});
    if (n > 0)
        std::memcpy(module.buffer.get() + offset, data, n);
    if (!module.blockReceived[blockNumber]) {
        module.blockReceived[blockNumber] = true;
        ++module.blocksReceived;
    }
    if (module.blocksReceived >= module.blockCount)
        CompleteModule(pid, record, module, moduleVersion);
    return true;
}

void CDataCarousel::CompleteModule(uint16_t pid, CarouselRecord& record, ModuleState& module, uint8_t version)
{
    module.complete = 1;
    // Taken out first: the assembled bytes no longer count as held once they
    // are being handed on.
    const AssemblyBuffer raw = std::move(module.buffer);
    const uint32_t rawSize = static_cast<uint32_t>(std::min<size_t>(module.moduleSize, module.bufferSize));
    module.bufferSize = 0;
    HandOn(pid, record, module, raw.get(), rawSize);
    NotifyModule(TSN_MODULE_COMPLETE, pid, record.componentTag, module, version);
    if (AllComplete(record))
        NotifyValue(TSN_CAROUSEL_COMPLETE, pid, record.componentTag, 0);
}

void CDataCarousel::HandOn(uint16_t pid, const CarouselRecord& record, ModuleState& module, const uint8_t* raw,
                           uint32_t rawSize)
{
    if (!module.compressed) {
        if (!Fits(rawSize)) {
            Skip(pid, record, module, rawSize);
            return;
        }
        resources_.ProcessModule(record.serviceId, record.componentTag, module.moduleId, module.moduleVersion,
                                 module.type, raw, rawSize);
        return;
    }
    const uint64_t announced = std::min<uint64_t>(module.decompressedSize, uint64_t{rawSize} * kMaxInflateRatio);
    const size_t room = static_cast<size_t>(std::min<uint64_t>(announced, moduleLimit_));
    std::vector<uint8_t> inflated;
    switch (Inflate(raw, rawSize, room, inflated)) {
    case InflateResult::Whole:
        // A stream that ends short of the announced size hands on what it gave.
        if (!Fits(inflated.size())) {
            Skip(pid, record, module, inflated.size());
            return;
        }
        resources_.ProcessModule(record.serviceId, record.componentTag, module.moduleId, module.moduleVersion,
                                 module.type, std::move(inflated));
        return;
    case InflateResult::OverRoom:
        // Past the announced size the stream is wrong; past the limit it is
        // too large to keep.
        if (room < announced)
            Skip(pid, record, module, module.decompressedSize);
        return;
    case InflateResult::Bad:
        return;
    }
}

bool CDataCarousel::AllComplete(const CarouselRecord& record)
{
    return std::all_of(record.modules.begin(), record.modules.end(),
                       [](const ModuleState& m) { return m.complete != 0 || m.skipped != 0; });
}

// ---------------------------------------------------------------------------
// Reset, saving, listing

void CDataCarousel::ClearAll()
{
    std::lock_guard guard(lock_);
    for (auto& [pid, record] : carousels_) {
        for (ModuleState& module : record.modules)
            module.buffer.reset();
        NotifyValue(TSN_CAROUSEL_CLEARED, pid, record.componentTag, 0);
    }
    resources_.Clear();
    carousels_.clear();
}

int CDataCarousel::SaveFiles(const std::string& folder, uint16_t pid, std::vector<SavedFile>* written,
                             std::vector<SaveFailure>* failed)
{
    std::lock_guard guard(lock_);
    const auto it = carousels_.find(pid);
    if (it == carousels_.end())
        return 0;
    resources_.Save(folder, it->second.serviceId, it->second.componentTag, written, failed);
    return 1;
}

std::vector<CarouselInfo> CDataCarousel::Carousels()
{
    std::lock_guard guard(lock_);
    std::vector<CarouselInfo> out;
    for (const auto& [pid, record] : carousels_) {
        const auto complete = std::count_if(record.modules.begin(), record.modules.end(),
                                            [](const ModuleState& m) { return m.complete != 0; });
        out.push_back({pid, record.serviceId, record.componentTag, static_cast<uint32_t>(record.modules.size()),
                       static_cast<uint32_t>(complete)});
    }
    return out;
}

}  // namespace torvex
