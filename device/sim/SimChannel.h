#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

// Broadcast times in the simulated tuner are JST seconds counted from MJD 0
// (so day = t / 86400 is the MJD, t % 86400 the second of the day).
using JstSeconds = int64_t;

// JST now from the system clock.
JstSeconds JstNow();

struct SimService {
    uint16_t serviceId;
    std::string name;  // UTF-8
    uint16_t pmtPid;
    uint16_t videoPid;
    uint16_t audioPid;
    uint16_t dataPid;
    uint8_t dataComponentTag;
};

struct SimChannel {
    int32_t id;        // the physical channel number, as SetChannel takes it
    std::string name;  // UTF-8; also the network name
    uint16_t transportStreamId;
    uint16_t networkId;  // also the original_network_id
    std::vector<SimService> services;
};

// The simulated tuner's channels: three broadcasters, each its own stream.
const std::vector<SimChannel>& SimChannels();

struct SimEvent {
    uint16_t eventId;
    JstSeconds start;
    int32_t duration;  // seconds; -1 when not announced
    std::string name;
    std::string text;
};

// The programme of every simulated service: a daily grid of events on whole
// minutes, the same every day apart from the episode numbers. On the first
// service of a channel one programme (the first to start an hour or more
// after the clock's start) is moved five minutes later once the broadcaster's
// change is out (moved): the one before it runs over by as much, and the one
// after it starts later by as much and ends as planned. The second service closes each day with a late film whose end
// is not announced.
class SimProgramme {
public:
    // moveAfter: seconds from the clock's start until the move is announced.
    SimProgramme(const SimChannel& channel, JstSeconds clockStart, JstSeconds moveAfter = kMoveAfter);

    // Events of service index s that start in [from, to), in start order.
    std::vector<SimEvent> Events(size_t s, JstSeconds from, JstSeconds to, bool moved) const;
    // The event on air at t (or the next one when none is), and the one after.
    std::vector<SimEvent> PresentFollowing(size_t s, JstSeconds t, bool moved) const;

    // When the move is announced, and what moves (service 0's event id).
    static constexpr JstSeconds kMoveAfter = 10 * 60;
    static constexpr int32_t kMoveBy = 5 * 60;
    JstSeconds MoveTime() const { return clockStart_ + moveAfter_; }
    uint16_t MovedEventId() const { return movedEventId_; }

private:
    std::vector<SimEvent> DayEvents(size_t s, int64_t mjd) const;
    void ApplyMove(std::vector<SimEvent>& day) const;

    const SimChannel& channel_;
    JstSeconds clockStart_;
    JstSeconds moveAfter_;
    uint16_t movedEventId_ = 0;
    JstSeconds movedStart_ = 0;
};

}  // namespace torvex
