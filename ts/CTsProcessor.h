#pragma once
#include "base/CBuffer.h"
#include "ts/TsNotify.h"
#include "ts/TsStats.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace torvex {

class CB25Host;
class CEventStore;
class CDataCarousel;

struct TsPacketHeader {
    uint8_t sync;
    uint8_t transportError;
    uint8_t unitStart;
    uint8_t priority;
    uint16_t pid;
    uint8_t scrambling;
    uint8_t adaptation;
    uint8_t cc;
};

struct SectionHeader {
    uint8_t tableId;
    uint8_t syntax;
    uint32_t sectionLength;
    uint16_t tableIdExtension;
    uint8_t version;
    uint8_t currentNext;
    uint8_t sectionNumber;
    uint8_t lastSectionNumber;
};

enum PidKind : uint16_t {
    PIDKIND_NONE = 0,
    PIDKIND_PMT = 2,
    PIDKIND_NIT = 0x40,
    PIDKIND_OTHER = 0x7F,
    PIDKIND_CAROUSEL = 0xF0,
};

struct TapFilter {
    int32_t programMode = 0;
    std::set<uint16_t> programs;
    int32_t pidMode = 0;
    std::set<uint16_t> pids;
    // Which change of the engine's tap filters this one is (see
    // CTsProcessor::DeliveryGeneration).
    uint32_t generation = 0;
    // Passes nothing until a filter is set (CTsProcessor::AddTap).
    bool closed = false;
};

struct ServiceNameEntry {
    uint16_t serviceId;
    char name[kServiceNameSize];
};

constexpr uint32_t kSectionScratchSize = 4096;
constexpr uint32_t kSectionQueueSize = 4096;
constexpr uint16_t kMaxPacketSize = 204;

class CTsProcessor {
public:
    using SectionProc = int (CTsProcessor::*)(const TsPacketHeader&, const SectionHeader&, CBuffer&);

    explicit CTsProcessor(CB25Host* b25 = nullptr);
    ~CTsProcessor();
    CTsProcessor(const CTsProcessor&) = delete;
    CTsProcessor& operator=(const CTsProcessor&) = delete;

    void SetDecodePsi(int on) { decodePsi_ = on; }
    void SetProcessEpg(int on) { processEpg_ = on; }
    void SetPassNullPackets(int on) { passNullPackets_ = on; }
    void SetNotify(NotifyProc notify, void* context);

    void ProcessBlock(const uint8_t* data, uint32_t length, TsStats* stats);
    void Finish(TsStats* stats);

    // Tap filters. Each packet is decided on for every tap under one lock,
    // so a change holds from one packet on for all taps. A change returns
    // the filter's generation (0 for a tap that is not there); generations
    // only grow, across engines too, so that a consumer's generation from an
    // engine gone never holds back the packets of the next one. The packet in hand while the filter changes was decided under
    // the old one and is still handed over after the change returned: the
    // engine cannot hold it back without waiting for a lock its consumer may
    // hold while it makes the change. A consumer that changes a tap's filter
    // under a lock its packet callback also takes keeps the generation it got
    // under that lock and, in the callback under the same lock, drops a
    // packet whose DeliveryGeneration is older.
    // A closed tap passes nothing until its filter is first set or cleared,
    // so that a tap made for a narrowed consumer never lets a packet of the
    // whole stream through before its filter holds. 0 when the tap exists.
    int AddTap(uint16_t tapId, bool closed = false);
    uint32_t SetTapFilter(uint16_t tapId, int32_t programMode, const uint16_t* programs, int programCount,
                          int32_t pidMode, const uint16_t* pids, int pidCount);
    uint32_t ClearTapFilter(uint16_t tapId, int all);
    // Within a TSN_PACKET notification: the generation of the filter that let
    // the packet through to the notified tap.
    uint32_t DeliveryGeneration() const { return deliveryGeneration_; }

    // Copies the service's name (UTF-8, cut at a character boundary to fit
    // size - 1 bytes) and returns 1 when the service is known.
    int GetServiceName(uint16_t serviceId, char* out, uint32_t size);
    std::vector<ServiceNameEntry> GetServiceNames();
    // Three-digit channel numbers by service id, from the remote-control key
    // of the NIT's TS information descriptors.
    std::map<uint16_t, uint16_t> GetChannelNumbers();
    int SaveCarouselFiles(const std::string& folder, uint16_t pid);

    CEventStore& Events() { return *events_; }
    CDataCarousel& Carousel() { return *carousel_; }
    uint16_t CurrentTsid() const { return currentTsid_; }

    int CheckVersion(uint16_t tableIdExtension, uint8_t tableId, uint8_t sectionNumber, uint16_t version);

private:
    struct PidState {
        uint16_t kind = 0;
        uint8_t lastCc = 0xFF;
        int32_t collecting = 0;
        // Kept for the engine's whole life and emptied by Reset, so that a
        // handler resetting the engine never leaves a caller holding a dead queue.
        CBuffer sections{kSectionQueueSize};
        uint8_t componentTag = 0;
        uint16_t programNumber = 0;
    };

    enum class SectionResult { Incomplete, BadCrc, Delivered };

    void Reset(int allocate);
    void SearchSync(TsStats* stats);
    void ProcessSyncedPacket(const uint8_t* packet, TsStats* stats);
    void ProcessPackets(const uint8_t* data, uint32_t length, TsStats* stats);
    // Handles what the descrambler handed back, of any length.
    void ProcessDecoderOutput(const uint8_t* out, uint32_t outLength, TsStats* stats);
    void HandlePacket(const uint8_t* packet, TsStats* stats);
    SectionProc ChooseHandler(uint16_t pid) const;
    void AssembleSection(const TsPacketHeader& packet, SectionHeader& section, const uint8_t* payload, int len,
                         SectionProc handler);
    SectionResult CompleteSection(const TsPacketHeader& packet, SectionHeader& section, CBuffer& queue,
                                  SectionProc handler);
    void DeliverToTaps(const TsPacketHeader& header, const uint8_t* packet, uint16_t packetSize);
    bool TapPasses(const TapFilter& filter, uint16_t pid) const;
    void RewritePat(const TapFilter& filter, const TsPacketHeader& header, uint8_t* packet) const;
    void Notify(uint32_t code, uint32_t value, const void* data, uint32_t length);
    // Removes the whole section (sectionLength + 3 bytes) from the queue into
    // the scratch block; false when fewer bytes are queued.
    bool TakeSection(const SectionHeader& section, CBuffer& queue);

    // PSI tables.
    int OnPat(const TsPacketHeader& packet, const SectionHeader& section, CBuffer& queue);
    int OnPmt(const TsPacketHeader& packet, const SectionHeader& section, CBuffer& queue);
    // SI tables.
    int OnNit(const TsPacketHeader& packet, const SectionHeader& section, CBuffer& queue);
    int OnSdt(const TsPacketHeader& packet, const SectionHeader& section, CBuffer& queue);
    int OnEit(const TsPacketHeader& packet, const SectionHeader& section, CBuffer& queue);
    int OnTot(const TsPacketHeader& packet, const SectionHeader& section, CBuffer& queue);
    int OnCarousel(const TsPacketHeader& packet, const SectionHeader& section, CBuffer& queue);

    std::map<uint16_t, TapFilter> taps_;
    uint32_t deliveryGeneration_ = 0;  // the packet being notified; processing thread only
    static std::atomic<uint32_t> filterGenerations_;  // the last generation handed out
    CBuffer inputQueue_{0xA00000};
    CBuffer packetQueue_{0x100000};
    int32_t decodePsi_ = 0;
    int32_t processEpg_ = 0;
    int32_t passNullPackets_ = 0;
    CB25Host* b25_ = nullptr;
    NotifyProc notify_ = nullptr;
    void* notifyContext_ = nullptr;
    std::unique_ptr<uint8_t[]> sectionScratch_;
    std::unique_ptr<PidState[]> pids_;
    std::map<uint32_t, uint16_t> versions_;
    uint16_t currentTsid_ = 0;
    std::vector<PatEntry> patPrograms_;
    std::vector<uint8_t> decoderCopy_;  // the descrambler's last output, ours to work through
    std::unique_ptr<CEventStore> events_;
    std::unique_ptr<CDataCarousel> carousel_;
    std::map<uint16_t, ServiceNameEntry> serviceNames_;
    std::map<uint16_t, uint16_t> channelNumbers_;

    // Per-packet scratch of the tap walk, reused to keep the hot path free of
    // allocations: which taps get the packet and their PAT copies.
    struct TapOutput {
        uint16_t tapId;
        uint32_t generation;
        const uint8_t* data;
    };
    std::vector<TapOutput> tapOutputs_;
    std::vector<std::array<uint8_t, kMaxPacketSize>> patCopies_;

    // Guards taps_, serviceNames_ and channelNumbers_; never held while notifying.
    std::mutex lock_;
};

}  // namespace torvex
