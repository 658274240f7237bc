#pragma once
#include "device/sim/SimChannel.h"
#include "schedule/ScheduleEntry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

class Poster;
class UiServices;

// The reservations of a soak run on the simulated tuner's first channel:
// three date-type ones, one per service (the first repeating daily, the
// second weekly), and, when the run is long enough to hold a whole
// programme, an event-type one that follows a programme of the guide. Each
// names its own file, so that every recording can be found and checked.
class SoakSchedule {
public:
    struct Reservation {
        std::string label;
        ScheduleEntry entry;
        uint16_t serviceId = 0;
        std::string path;  // where the runner records it
    };
    struct Outcome {
        std::string label;
        bool ok = false;
        uint64_t bytes = 0;
        uint64_t packets = 0;
        std::string detail;  // what was found, or what is wrong
    };

    // Lays the reservations out in spanSeconds of simulated time from the
    // clock start it picks (Start()); tickSeconds is how far the simulated
    // clock moves between two of the runner's ticks. False, with why, when
    // the run is too short to hold them.
    bool Plan(const std::string& folder, double spanSeconds, double tickSeconds, std::string& why);
    JstSeconds Start() const { return start_; }
    const std::vector<Reservation>& Reservations() const { return reservations_; }
    // The simulated time by which the last reservation has ended.
    JstSeconds End() const { return end_; }

    // Stores the reservations in a new schedule.ini, as the schedule window
    // would (through a manager of its own); false when it cannot be written.
    bool Write(const std::string& iniPath, UiServices& ui, Poster& poster) const;
    // Whether each reservation ended as recorded, its file scans as its
    // service alone, and a repeating one was reserved again.
    std::vector<Outcome> Check(const std::vector<ScheduleEntry>& finished,
                               const std::vector<ScheduleEntry>& pending) const;

private:
    void AddDate(const std::string& folder, const SimService& service, JstSeconds start, uint32_t seconds,
                 uint32_t repeat, int number);
    void AddEvent(const std::string& folder, const SimChannel& channel, const SimService& service,
                  const SimEvent& event, int number);
    Outcome CheckOne(const Reservation& r, const std::vector<ScheduleEntry>& finished,
                     const std::vector<ScheduleEntry>& pending) const;

    JstSeconds start_ = 0;
    JstSeconds end_ = 0;
    std::vector<Reservation> reservations_;
};

}  // namespace torvex
