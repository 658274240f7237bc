#pragma once
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "base/MjdTime.h"

namespace torvex {

// The error log of one recording, written beside it as NAME.ts.err (plain
// text) and NAME.ts.err.json (for tools). It counts what it is handed, packet
// by packet, so the counts describe exactly the bytes that went to the file.
class CRecErrorLog {
public:
    struct PidCounts {
        uint64_t packets = 0;
        uint64_t continuity = 0;  // packets lost before a packet, as its counter shows
        uint64_t scrambled = 0;   // transport_scrambling_control set
        uint64_t sync = 0;        // packets without the sync byte
    };
    struct Stamp {
        MjdTime broadcast;     // day 0 when no broadcast time was known
        std::time_t system = 0;
    };

    explicit CRecErrorLog(std::string tsPath);

    void Begin(const Stamp& at, const std::vector<uint16_t>& services);
    // The broadcast time the following packets arrived at; drop bursts carry it.
    void SetBroadcastTime(const MjdTime& now) { now_ = now; }
    // Whole 188-byte packets; a trailing piece is counted as a sync error.
    void AddPackets(const uint8_t* data, size_t length);
    void SetDescrambler(const std::string& state) { descrambler_ = state; }
    void AddQueueOverflows(uint64_t count) { queueOverflows_ += count; }
    void End(const Stamp& at, const std::string& status, const std::string& reason);

    // Writes both files; false with errno set when either cannot be written.
    // error, when given, receives the system's reason of a failure.
    bool Write(std::string* error = nullptr) const;
    std::string Text() const;
    std::string Json() const;

    // Lost, scrambled and broken packets together: the figure of the lists.
    uint64_t ErrorCount() const;
    const std::map<uint16_t, PidCounts>& Pids() const { return pids_; }
    const std::vector<MjdTime>& Bursts() const { return bursts_; }
    const std::string& TextPath() const { return textPath_; }

    static constexpr size_t kMaxBursts = 10000;

    // Why a write failed, in the words of the logs: "disk full", "folder
    // gone" or "I/O error: ...".
    static std::string WriteErrorReason(int error);
    // The reason a recording went wrong, from its recorder (before Close:
    // the volume is asked); empty when it went well.
    static std::string RecorderFault(const class CRecFile& recorder, uint64_t lowFreeBytes);

private:
    struct Continuity {
        int last = -1;  // the last counter of a packet with payload
        bool repeated = false;
    };
    void CountPacket(const uint8_t* p);
    void NoteDrop();

    std::string tsPath_;
    std::string textPath_;
    Stamp begin_, end_;
    std::vector<uint16_t> services_;
    MjdTime now_;
    std::map<uint16_t, PidCounts> pids_;
    std::map<uint16_t, Continuity> counters_;
    std::vector<MjdTime> bursts_;
    uint64_t moreBursts_ = 0;  // bursts beyond kMaxBursts, counted only
    int64_t lastDropAt_ = -2;
    std::string descrambler_ = "none";
    uint64_t queueOverflows_ = 0;
    std::string status_, reason_;
};

}  // namespace torvex
