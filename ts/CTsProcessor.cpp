#include "ts/CTsProcessor.h"

#include "datacast/CDataCarousel.h"
#include "base/TextCodec.h"
#include "ts/CB25Host.h"
#include "ts/CEventStore.h"

#include <algorithm>
#include <cstring>

namespace torvex {

std::atomic<uint32_t> CTsProcessor::filterGenerations_{0};

namespace {

constexpr uint32_t kPidCount = 8192;
constexpr uint16_t kNullPid = 0x1FFF;
constexpr int kPayloadSize = 184;

TsPacketHeader ParseHeader(const uint8_t* p)
{
    TsPacketHeader h;
    h.sync = p[0];
    h.transportError = p[1] >> 7;
    h.unitStart = (p[1] >> 6) & 1;
    h.priority = (p[1] >> 5) & 1;
    h.pid = static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]);
    h.scrambling = p[3] >> 6;
    h.adaptation = (p[3] >> 4) & 3;
    h.cc = p[3] & 0x0F;
    return h;
}

void ParseSectionHeader(const uint8_t* b, uint32_t available, SectionHeader& s)
{
    s = SectionHeader{};
    s.tableId = b[0];
    s.syntax = b[1] >> 7;
    s.sectionLength = static_cast<uint32_t>((b[1] & 0x0F) << 8 | b[2]);
    if (available >= 8 && s.syntax) {
        s.tableIdExtension = static_cast<uint16_t>(b[3] << 8 | b[4]);
        s.version = (b[5] >> 1) & 0x1F;
        s.currentNext = b[5] & 1;
        s.sectionNumber = b[6];
        s.lastSectionNumber = b[7];
    }
}

}  // namespace

CTsProcessor::CTsProcessor(CB25Host* b25)
    : b25_(b25),
      sectionScratch_(new uint8_t[kSectionScratchSize]),
      pids_(new PidState[kPidCount]),
      events_(std::make_unique<CEventStore>()),
      carousel_(std::make_unique<CDataCarousel>())
{
    Reset(1);
    taps_[0].generation = filterGenerations_.load();
}

CTsProcessor::~CTsProcessor()
{
    // Whoever listens was usually declared after us and is gone by now:
    // tearing down says nothing to anyone.
    SetNotify(nullptr, nullptr);
    Reset(0);
}

void CTsProcessor::SetNotify(NotifyProc notify, void* context)
{
    notify_ = notify;
    notifyContext_ = context;
    carousel_->SetNotify(notify, context);
}

void CTsProcessor::Notify(uint32_t code, uint32_t value, const void* data, uint32_t length)
{
    if (notify_)
        notify_(code, value, data, length, notifyContext_);
}

void CTsProcessor::Reset(int allocate)
{
    for (uint32_t pid = 0; pid < kPidCount; ++pid) {
        PidState& p = pids_[pid];
        p.sections.Clear();
        p.kind = 0;
        p.lastCc = allocate ? 0xFF : 0;
        p.collecting = 0;
        p.componentTag = 0;
        p.programNumber = 0;
    }
    currentTsid_ = 0;
    patPrograms_.clear();
    versions_.clear();
    {
        std::lock_guard guard(lock_);
        serviceNames_.clear();
        channelNumbers_.clear();
    }
    events_->Clear();
    carousel_->ClearAll();
    if (b25_)
        b25_->Reset();
}

// ---------------------------------------------------------------------------
// Block input and packet synchronisation

void CTsProcessor::ProcessBlock(const uint8_t* data, uint32_t length, TsStats* stats)
{
    // While synchronised with nothing left over from the last block, whole
    // packets are handled straight from the caller's block; only the tail (or
    // whatever follows a lost sync byte) goes through the input queue. The
    // result is the same as queueing everything first.
    if (stats->packetSize != 0 && inputQueue_.GetDataSize() == 0 && length <= inputQueue_.GetMaxSize()) {
        const uint16_t size = stats->packetSize;
        while (length >= size && data[0] == 0x47) {
            ProcessSyncedPacket(data, stats);
            data += size;
            length -= size;
        }
    }
    if (length == 0)
        return;
    if (inputQueue_.PutData(data, length) < length)
        ++stats->syncBufferOverflows;

    for (;;) {
        if (stats->packetSize == 0) {
            SearchSync(stats);
            if (stats->packetSize == 0)
                return;
        }
        while (stats->packetSize != 0) {
            const uint16_t size = stats->packetSize;
            if (inputQueue_.GetDataSize() < size)
                return;
            if (inputQueue_.PeekFirstByte() != 0x47) {
                ++stats->syncErrors;
                stats->packetSize = 0;
                break;
            }
            uint8_t packet[kMaxPacketSize];
            inputQueue_.GetData(packet, size, 1);
            ProcessSyncedPacket(packet, stats);
        }
    }
}

void CTsProcessor::SearchSync(TsStats* stats)
{
    constexpr uint32_t kWindow = 3 * 204;
    uint8_t window[kWindow];
    if (inputQueue_.GetData(window, kWindow, 0) < kWindow)
        return;
    for (uint32_t i = 0; i < 204; ++i) {
        if (window[i] != 0x47)
            continue;
        uint16_t size = 0;
        if (window[i + 188] == 0x47 && window[i + 376] == 0x47)
            size = 188;
        else if (window[i + 192] == 0x47 && window[i + 384] == 0x47)
            size = 192;
        else if (window[i + 204] == 0x47 && window[i + 408] == 0x47)
            size = 204;
        if (size) {
            stats->packetSize = size;
            uint8_t skipped[204];
            inputQueue_.GetData(skipped, i, 1);
            return;
        }
    }
    inputQueue_.Clear();
}

void CTsProcessor::ProcessSyncedPacket(const uint8_t* packet, TsStats* stats)
{
    if (!b25_) {
        ProcessPackets(packet, stats->packetSize, stats);
        return;
    }
    uint8_t* out = nullptr;
    uint32_t outLength = 0;
    if (b25_->Decode(packet, stats->packetSize, &out, &outLength) && out && outLength > 0)
        ProcessDecoderOutput(out, outLength, stats);
}

void CTsProcessor::ProcessDecoderOutput(const uint8_t* out, uint32_t outLength, TsStats* stats)
{
    // The output belongs to the decoder until the next call on it, and a PAT
    // in it that changes the stream resets the engine and with it the
    // decoder: all of it is copied before the first packet is handled. The
    // copy, not the packet queue, holds it: a decoder that has held packets
    // back (waiting for its key) hands over more than the queue takes, and a
    // queue that overflows mid-packet would leave every later packet torn.
    decoderCopy_.assign(out, out + outLength);
    const uint32_t size = stats->packetSize;
    for (uint32_t off = 0; off < outLength; off += size)
        ProcessPackets(decoderCopy_.data() + off, std::min(size, outLength - off), stats);
}

// ---------------------------------------------------------------------------
// Packet processing

void CTsProcessor::ProcessPackets(const uint8_t* data, uint32_t length, TsStats* stats)
{
    const uint16_t size = stats->packetSize;
    if (size == 0)
        return;
    // Same shortcut as in ProcessBlock: whole packets need no queueing when
    // nothing is waiting in front of them.
    if (packetQueue_.GetDataSize() == 0 && length <= packetQueue_.GetMaxSize()) {
        while (length >= size) {
            HandlePacket(data, stats);
            data += size;
            length -= size;
        }
        if (length == 0)
            return;
    }
    if (packetQueue_.PutData(data, length) < length)
        ++stats->streamBufferOverflows;
    while (packetQueue_.GetDataSize() >= size) {
        uint8_t packet[kMaxPacketSize];
        packetQueue_.GetData(packet, size, 1);
        HandlePacket(packet, stats);
    }
}

void CTsProcessor::HandlePacket(const uint8_t* packet, TsStats* stats)
{
    const TsPacketHeader h = ParseHeader(packet);
    if (h.scrambling != 0)
        ++stats->scrambledPackets;
    if (h.sync != 0x47)
        return;
    if (h.pid == kNullPid) {
        if (!passNullPackets_)
            return;
    } else {
        PidState& p = pids_[h.pid];
        // Only unit starts are compared: that is where a gap costs a section.
        if (p.lastCc != 0xFF && h.unitStart && h.cc != ((p.lastCc + 1) & 0x0F))
            ++stats->continuityErrors;
        p.lastCc = h.cc;
    }
    if (SectionProc handler = ChooseHandler(h.pid)) {
        SectionHeader section{};
        AssembleSection(h, section, packet + 4, kPayloadSize, handler);
    }
    DeliverToTaps(h, packet, stats->packetSize);
}

CTsProcessor::SectionProc CTsProcessor::ChooseHandler(uint16_t pid) const
{
    if (!decodePsi_)
        return pid == 0x0014 ? &CTsProcessor::OnTot : nullptr;
    switch (pid) {
    case 0x0000:
        return &CTsProcessor::OnPat;
    case 0x0001:
        return nullptr;
    case 0x0011:
        return &CTsProcessor::OnSdt;
    case 0x0012:
    case 0x0026:
    case 0x0027:
        return &CTsProcessor::OnEit;
    case 0x0014:
        return &CTsProcessor::OnTot;
    default:
        break;
    }
    switch (pids_[pid].kind) {
    case PIDKIND_PMT:
        return &CTsProcessor::OnPmt;
    case PIDKIND_NIT:
    case PIDKIND_OTHER:
        return &CTsProcessor::OnNit;
    case PIDKIND_CAROUSEL:
        return &CTsProcessor::OnCarousel;
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Section assembly

void CTsProcessor::AssembleSection(const TsPacketHeader& packet, SectionHeader& section, const uint8_t* payload,
                                   int len, SectionProc handler)
{
    // pids_[pid] is looked up afresh after every handler call: a PAT handler
    // may have reset the engine in between.
    const uint16_t pid = packet.pid;
    int pos = 0;
    if (packet.adaptation & 2) {
        const int a = payload[0];
        pos = a + 1;
        len -= a + 1;
    }
    if (packet.unitStart) {
        if (len <= 0)
            return;  // the adaptation field fills the packet: no pointer_field
        const int p = payload[pos];
        ++pos;
        --len;
        if (p > 0) {
            if (pids_[pid].collecting) {
                // A pointer_field beyond the payload ends the old section
                // with what is actually there.
                const int tail = std::min(p, len);
                if (tail > 0)
                    pids_[pid].sections.PutData(payload + pos, static_cast<uint32_t>(tail));
                if (CompleteSection(packet, section, pids_[pid].sections, handler) == SectionResult::BadCrc) {
                    pids_[pid].collecting = 0;
                    pids_[pid].sections.Clear();
                }
            }
            pos += p;
            len -= p;
        }
    }
    if (len <= 0)
        return;
    PidState& state = pids_[pid];
    if (packet.unitStart) {
        state.collecting = 1;
        state.sections.Clear();
    }
    if (!state.collecting)
        return;
    state.sections.PutData(payload + pos, static_cast<uint32_t>(len));
    if (CompleteSection(packet, section, state.sections, handler) == SectionResult::BadCrc) {
        pids_[pid].collecting = 0;
        pids_[pid].sections.Clear();
    }
}

CTsProcessor::SectionResult CTsProcessor::CompleteSection(const TsPacketHeader& packet, SectionHeader& section,
                                                          CBuffer& queue, SectionProc handler)
{
    if (queue.GetDataSize() < 3)
        return SectionResult::Incomplete;
    uint8_t head[8];
    const uint32_t got = queue.GetData(head, sizeof head, 0);
    ParseSectionHeader(head, got, section);
    const uint32_t total = section.sectionLength + 3;
    if (queue.GetDataSize() < total)
        return SectionResult::Incomplete;
    if (queue.CalcCrc32(total) != 0) {
        queue.Clear();
        return SectionResult::BadCrc;
    }
    (this->*handler)(packet, section, queue);
    return SectionResult::Delivered;
}

bool CTsProcessor::TakeSection(const SectionHeader& section, CBuffer& queue)
{
    const uint32_t total = section.sectionLength + 3;
    if (total > kSectionScratchSize)
        return false;
    return queue.GetData(sectionScratch_.get(), total, 1) == total;
}

int CTsProcessor::CheckVersion(uint16_t tableIdExtension, uint8_t tableId, uint8_t sectionNumber, uint16_t version)
{
    const uint32_t key = uint32_t{tableIdExtension} << 16 | uint32_t{tableId} << 8 | sectionNumber;
    auto [it, inserted] = versions_.try_emplace(key, version);
    if (inserted)
        return 1;
    if (it->second != version) {
        it->second = version;
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Output taps

bool CTsProcessor::TapPasses(const TapFilter& filter, uint16_t pid) const
{
    if (filter.closed)
        return false;
    if (filter.pids.empty())
        return true;
    const bool listed = filter.pids.count(pid) != 0;
    return filter.pidMode == 0 ? listed : !listed;
}

void CTsProcessor::DeliverToTaps(const TsPacketHeader& header, const uint8_t* packet, uint16_t packetSize)
{
    tapOutputs_.clear();
    {
        std::lock_guard guard(lock_);
        if (header.pid == 0 && patCopies_.size() < taps_.size())
            patCopies_.resize(taps_.size());
        size_t copies = 0;
        for (const auto& [tapId, filter] : taps_) {
            if (!TapPasses(filter, header.pid))
                continue;
            if (header.pid != 0) {
                tapOutputs_.push_back({tapId, filter.generation, packet});
                continue;
            }
            uint8_t* copy = patCopies_[copies++].data();
            std::memcpy(copy, packet, packetSize);
            if (!filter.programs.empty())
                RewritePat(filter, header, copy);
            tapOutputs_.push_back({tapId, filter.generation, copy});
        }
    }
    for (const TapOutput& out : tapOutputs_) {
        deliveryGeneration_ = out.generation;
        Notify(TSN_PACKET, out.tapId, out.data, packetSize);
    }
}

// Rewrites, in place, a PAT section that begins and ends in this packet and
// whose CRC is right, keeping only the programmes the filter lets through.
// Anything else goes out as it came: a damaged section must stay damaged so
// that decoders drop it, and a section spanning packets cannot be shortened
// here without cutting programmes out of the packets that follow.
void CTsProcessor::RewritePat(const TapFilter& filter, const TsPacketHeader& header, uint8_t* packet) const
{
    constexpr uint32_t kPacketEnd = 188;
    if (!header.unitStart)
        return;
    uint32_t at = 4;
    if (header.adaptation & 2)
        at += 1u + packet[4];
    if (at >= kPacketEnd)
        return;
    at += 1u + packet[at];  // pointer_field
    if (at + 3 > kPacketEnd)
        return;
    uint8_t* section = packet + at;
    const uint32_t total = 3u + ((section[1] & 0x0Fu) << 8 | section[2]);
    if (section[0] != 0x00 || total < 12 || at + total > kPacketEnd)
        return;
    if (Crc32Mpeg2(section, total) != 0)
        return;

    // Entries are only moved towards the front, so the loop reads each one
    // before anything is written over it.
    uint8_t* out = section + 8;
    for (const uint8_t* in = section + 8; in + 4 <= section + total - 4; in += 4) {
        const uint16_t programNumber = static_cast<uint16_t>(in[0] << 8 | in[1]);
        if (programNumber == 0)
            continue;  // the NIT entry is no programme of the stream
        const bool listed = filter.programs.count(programNumber) != 0;
        if (filter.programMode == 0 ? !listed : listed)
            continue;
        std::memmove(out, in, 4);
        out += 4;
    }
    const uint32_t bodyLength = static_cast<uint32_t>(out - section);
    const uint32_t sectionLength = bodyLength + 4 - 3;
    section[1] = static_cast<uint8_t>(0xB0 | ((sectionLength >> 8) & 0x0F));
    section[2] = static_cast<uint8_t>(sectionLength);
    const uint32_t crc = Crc32Mpeg2(section, bodyLength);
    out[0] = static_cast<uint8_t>(crc >> 24);
    out[1] = static_cast<uint8_t>(crc >> 16);
    out[2] = static_cast<uint8_t>(crc >> 8);
    out[3] = static_cast<uint8_t>(crc);
    // What the shorter section freed is stuffing, not the start of another.
    std::memset(out + 4, 0xFF, total - bodyLength - 4);
}

int CTsProcessor::AddTap(uint16_t tapId, bool closed)
{
    std::lock_guard guard(lock_);
    auto [it, added] = taps_.try_emplace(tapId);
    if (!added)
        return 0;
    it->second.generation = filterGenerations_;
    it->second.closed = closed;
    return 1;
}

uint32_t CTsProcessor::SetTapFilter(uint16_t tapId, int32_t programMode, const uint16_t* programs,
                                    int programCount, int32_t pidMode, const uint16_t* pids, int pidCount)
{
    std::lock_guard guard(lock_);
    auto it = taps_.find(tapId);
    if (it == taps_.end())
        return 0;
    TapFilter& f = it->second;
    f.generation = ++filterGenerations_;
    f.closed = false;
    f.programMode = programMode;
    f.programs.clear();
    if (programs && programCount > 0)
        f.programs.insert(programs, programs + programCount);
    f.pidMode = pidMode;
    f.pids.clear();
    if (pids && pidCount > 0)
        f.pids.insert(pids, pids + pidCount);
    return f.generation;
}

uint32_t CTsProcessor::ClearTapFilter(uint16_t tapId, int all)
{
    std::lock_guard guard(lock_);
    if (all) {
        taps_.clear();
        const uint32_t generation = ++filterGenerations_;
        taps_[0].generation = generation;
        return tapId == 0 ? generation : 0;
    }
    auto it = taps_.find(tapId);
    if (it == taps_.end())
        return 0;
    it->second.programs.clear();
    it->second.pids.clear();
    it->second.closed = false;
    it->second.generation = ++filterGenerations_;
    return it->second.generation;
}

// ---------------------------------------------------------------------------
// End of stream, names, carousel

void CTsProcessor::Finish(TsStats* stats)
{
    if (b25_) {
        uint8_t* out = nullptr;
        uint32_t outLength = 0;
        if (b25_->Flush(&out, &outLength) && out && outLength > 0 && stats->packetSize != 0)
            ProcessDecoderOutput(out, outLength, stats);
    }
    Notify(TSN_STREAM_RESET, 0, nullptr, 1);
}

int CTsProcessor::GetServiceName(uint16_t serviceId, char* out, uint32_t size)
{
    std::lock_guard guard(lock_);
    auto it = serviceNames_.find(serviceId);
    if (it == serviceNames_.end() || size == 0)
        return 0;
    CopyUtf8(it->second.name, out, size);
    return 1;
}

std::vector<ServiceNameEntry> CTsProcessor::GetServiceNames()
{
    std::lock_guard guard(lock_);
    std::vector<ServiceNameEntry> names;
    names.reserve(serviceNames_.size());
    for (const auto& [id, entry] : serviceNames_)
        names.push_back(entry);
    return names;
}

int CTsProcessor::SaveCarouselFiles(const std::string& folder, uint16_t pid)
{
    return carousel_->SaveFiles(folder, pid);
}

}  // namespace torvex
