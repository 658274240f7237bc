#pragma once
#include "device/sim/SimChannel.h"
#include "device/sim/TsPacketizer.h"

#include <cstdint>
#include <vector>

namespace torvex {

// Where a data carousel plugs into the simulated broadcast: asked every
// 100 ms of stream time for the sections due on a service's data PID.
class SimDataSource {
public:
    virtual ~SimDataSource() = default;
    virtual void Sections(const SimChannel& channel, size_t service, JstSeconds now,
                          std::vector<std::vector<uint8_t>>& out) = 0;
};

// The transport stream of one simulated channel at 16 Mbit/s: PAT, PMT, NIT,
// SDT, EIT present/following and 8-day schedule, TOT, PCR, and video and
// audio PES on every service. Stream time runs with the bytes produced: it
// starts at the given JST time and advances 1 s per 2,000,000 bytes, so the
// same arguments always give the same bytes.
class SimStream {
public:
    static constexpr uint32_t kByteRate = 2000000;

    // The programme (and its move, moveAfter seconds on) counts from
    // clockStart, the stream's own start when 0: a tuner that changes
    // channels keeps one programme clock for all its streams.
    SimStream(const SimChannel& channel, JstSeconds start, SimDataSource* data = nullptr,
              JstSeconds moveAfter = SimProgramme::kMoveAfter, JstSeconds clockStart = 0);

    // The next length bytes of the stream (packets may be cut anywhere).
    void Read(uint8_t* out, size_t length);

    JstSeconds Start() const { return start_; }
    // Stream time of the next packet.
    JstSeconds Now() const { return start_ + static_cast<JstSeconds>(NowMs() / 1000); }
    uint64_t NowMs() const { return packet_ * kTsPacketSize * 1000 / kByteRate; }
    bool Moved() const { return Now() >= programme_.MoveTime(); }
    const SimChannel& Channel() const { return channel_; }
    const SimProgramme& Programme() const { return programme_; }

    static constexpr uint16_t kNitPid = 0x0010;
    static constexpr uint16_t kSdtPid = 0x0011;
    static constexpr uint16_t kEitPid = 0x0012;
    static constexpr uint16_t kTotPid = 0x0014;

private:
    struct Timer {
        uint64_t nextMs;
        uint32_t intervalMs;
        void (SimStream::*queue)();
    };

    void NextPacket(uint8_t* out);
    void RunDueTimers();
    void PayloadPacket(uint8_t* out);
    void Queue(uint16_t pid, const std::vector<uint8_t>& section) { packetizer_.PutSection(pid, section, queue_); }

    void QueuePat();
    void QueuePmts();
    void QueueNit();
    void QueueSdt();
    void QueueEitPresentFollowing();
    void QueueEitSchedule();
    void QueueTot();
    void QueueData();
    std::vector<uint8_t> EitScheduleSection(size_t service, uint32_t segment) const;

    const SimChannel& channel_;
    const JstSeconds start_;
    SimDataSource* data_;
    SimProgramme programme_;
    TsPacketizer packetizer_;
    std::vector<Timer> timers_;
    uint64_t packet_ = 0;
    std::vector<uint8_t> queue_;  // whole table packets waiting to go out
    size_t queueAt_ = 0;
    uint8_t partial_[kTsPacketSize];
    uint32_t partialAt_ = kTsPacketSize;  // nothing left over
    uint32_t payloadSlot_ = 0;
    std::vector<uint32_t> videoPesLeft_;
    std::vector<uint64_t> nextPcrMs_;
    uint32_t scheduleCursor_ = 0;
};

}  // namespace torvex
