#pragma once
#include "service/ServiceConfig.h"
#include "ts/TsStats.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace torvex {

class CCatalog;
class ServiceClock;
struct MjdTime;
struct PmtEntry;
class CDTV_Base;
class CReceivePath;
class CTsProcessor;
class ProgramFilter;
class StreamQueue;

// A receiver seen from the API: who is on it and how it is doing.
struct TunerUserInfo {
    std::string id;
    std::string agent;
    uint64_t droppedPackets = 0;
    uint64_t deliveredBytes = 0;
};

struct TunerInfo {
    int index = 0;
    std::string name, types, device;
    std::string type, channel;  // empty when not tuned
    bool running = false;
    bool fault = false;
    std::vector<TunerUserInfo> users;
    TsStats stats{};
    double rate = 0;
    uint32_t receiveOverflows = 0;
};

class CTuner;

// The schedule's recording on a tuner: what the runner needs of the stream,
// called on the tuner's processing thread with no lock of the tuner held;
// from says which tuner, so that a recorder that has moved on can tell a
// call that was already under way from the tuner it left.
class TunerRecorder {
public:
    virtual ~TunerRecorder() = default;
    // The tuner took the recorder; its calls follow.
    virtual void OnAttached(const CTuner& to) = 0;
    // filterGeneration: that of the record filter that let the packet through.
    virtual void OnRecordPacket(const CTuner& from, const uint8_t* packet, uint32_t length,
                                uint32_t filterGeneration) = 0;
    virtual void OnServiceStreams(const CTuner& from, uint16_t serviceId, const PmtEntry* entries, uint32_t count) = 0;
    virtual void OnStreamChange(const CTuner& from, uint32_t tsid) = 0;
    virtual void OnStreamTime(const CTuner& from, const MjdTime& time) = 0;
};

// One tuner of the service: its device, receive path and engine (PSI and EPG
// on), feeding the catalog and the queues of its clients. A client gets the
// whole channel (tap 0) or one service through a tap narrowed by the PAT
// rewrite the recordings use. Packets go to the queues on the processing
// thread; a full queue drops its own packets and holds up nothing.
//
// Locks, in the order they may be taken (the schedule's own lock and the
// pool's come before all of them):
//   controlLock_ -> engineLock_ -> recorderLock_ -> clientLock_ -> the catalog's
// and statsLock_ alone. Stopping or retuning joins the processing thread
// while controlLock_ is held, and the processing thread calls the recorder,
// which takes the schedule's lock. So the schedule, which holds its lock
// while it tunes and sets the record filter, takes only engineLock_ and
// recorderLock_ here (never controlLock_), the processing thread calls the
// recorder with no lock of the tuner held, and a tuner whose recorder calls
// are still under way counts as having a recorder (HasRecorder), so that
// the pool neither stops nor retunes it while such a call waits for the
// schedule's lock. Nothing waits for the processing thread while holding
// engineLock_, recorderLock_ or clientLock_.
class CTuner {
public:
    CTuner(int index, TunerConfig config, CCatalog& catalog, const ServiceClock& clock);
    ~CTuner();
    CTuner(const CTuner&) = delete;
    CTuner& operator=(const CTuner&) = delete;

    const TunerConfig& Config() const { return config_; }
    int Index() const { return index_; }
    bool Receives(const std::string& type, const std::string& channel) const;

    // Opens the device (if needed) and streams the channel, restarting the
    // engine; false, with the tuner marked at fault, when it cannot.
    bool Tune(const std::string& type, const std::string& channel, std::string& error);
    // Stops streaming and ends every client's stream.
    void Stop();
    bool IsTunedTo(const std::string& type, const std::string& channel) const;
    bool Running() const;
    bool Fault() const { return fault_; }

    // Adds a client of the tuned channel: serviceId 0 for the whole stream.
    // Returns its id (never 0).
    uint64_t AddClient(std::shared_ptr<StreamQueue> queue, uint16_t serviceId, const std::string& agent);
    void RemoveClient(uint64_t id);
    size_t ClientCount() const;

    TunerInfo Info() const;
    // Blocks the receive queue dropped since the tuner was last tuned.
    uint32_t ReceiveOverflows() const;

    // The schedule's recording: fed from its own tap, whose filter the
    // schedule sets; at most one per tuner. False when not tuned or taken.
    static constexpr uint16_t kRecordTap = 0xFFFF;
    bool AttachRecorder(TunerRecorder* recorder);
    // Lets go of the recorder; with waitForCalls, returns once no call into
    // it is under way any more (never with the schedule's lock held: such a
    // call may be waiting for it).
    void DetachRecorder(bool waitForCalls);
    // A recorder attached, or calls into the last one still under way.
    bool HasRecorder() const;
    // Both lists empty: the whole stream. Returns the filter's generation
    // (CTsProcessor::SetTapFilter), 0 without an engine.
    uint32_t SetRecordFilter(int32_t mode, const uint16_t* programs, uint32_t programCount,
                             const uint16_t* pids, uint32_t pidCount);

private:
    struct Client {
        std::shared_ptr<StreamQueue> queue;
        uint16_t tap = 0;
        std::string agent;
    };
    struct ServiceTap {
        uint16_t serviceId;
        std::unique_ptr<ProgramFilter> filter;
        int users = 0;
    };

    static void OnNotify(uint32_t code, uint32_t value, const void* data, uint32_t length, void* context);
    void Notify(uint32_t code, uint32_t value, const void* data, uint32_t length);
    void OnPacket(uint16_t tap, const uint8_t* packet, uint32_t length);
    // With clientLock_ held, on the processing thread.
    void DropUnreadyBatches();
    void HandOverBatches();
    void OnPat(uint16_t tsid, const void* data, uint32_t count);
    void OnPmt(uint16_t serviceId, const void* data, uint32_t count);
    uint16_t TapFor(uint16_t serviceId);
    bool OpenDevice(std::string& error);
    void StopLocked();
    int32_t DeviceChannel(const std::string& type, const std::string& channel) const;

    const int index_;
    const TunerConfig config_;
    CCatalog& catalog_;
    const ServiceClock& clock_;

    // Tuning state, changed from HTTP and housekeeping threads.
    mutable std::mutex controlLock_;
    std::unique_ptr<CDTV_Base> device_;
    std::unique_ptr<CReceivePath> path_;
    std::unique_ptr<CTsProcessor> engine_;
    std::string type_, channel_;
    std::atomic<bool> fault_{false};

    // Clients and the stream's programme map; taken on the processing thread
    // for every packet and by the HTTP threads adding or removing clients.
    mutable std::mutex clientLock_;
    std::map<uint64_t, Client> clients_;
    std::map<uint16_t, ServiceTap> taps_;  // by tap id; 0 is the whole stream
    uint64_t nextClient_ = 1;
    uint16_t networkId_ = 0;
    uint16_t tsid_ = 0;
    std::vector<uint8_t> lastPat_;  // PatEntry array of the latest PAT
    std::map<uint16_t, std::vector<uint8_t>> pmts_;  // PmtEntry arrays by service
    // engine_ is replaced with both controlLock_ and engineLock_ held, so
    // either lock keeps it; the schedule's calls take engineLock_ only.
    mutable std::mutex engineLock_;
    // The recorder and the count of calls into it under way.
    mutable std::mutex recorderLock_;
    std::condition_variable recorderIdle_;
    TunerRecorder* recorder_ = nullptr;
    int recorderCalls_ = 0;
    void NotifyRecorder(uint32_t code, uint32_t value, const void* data, uint32_t length);
    void CallRecorder(TunerRecorder& r, uint32_t code, uint32_t value, const void* data, uint32_t length);

    mutable std::mutex statsLock_;  // the engine's figures, between processing and Info
    TsStats stats_{};
    TsStats working_{};  // processing thread only: the figures as a block is processed
    // Processing thread only: each tap's packets of the block being processed.
    std::map<uint16_t, std::vector<uint8_t>> batches_;
};

}  // namespace torvex
