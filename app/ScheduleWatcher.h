#pragma once
#include "schedule/ScheduleEntry.h"

#include <string>
#include <vector>

namespace torvex {

// What the user is told about a scheduled recording: it started, ended or
// failed, with the file's name and, for a failure, the reason.
struct ScheduleNotice {
    std::string title;
    std::string text;
    bool failure = false;
};

// Turns the schedule's state, looked at after each tick, into notices. The
// schedule itself keeps no history: the watcher remembers the run it saw
// last, so that a finished entry can be told with its file and with what
// went wrong.
class ScheduleWatcher {
public:
    struct State {
        bool running = false;
        ScheduleEntry run;
        std::string runPath;
        std::vector<ScheduleEntry> finished;
    };

    // stopReason names a cause the caller knows (the tuner went away); empty
    // otherwise.
    std::vector<ScheduleNotice> Update(const State& state, const std::string& stopReason = {});

private:
    ScheduleNotice Finished(const ScheduleEntry& e, const std::string& stopReason) const;

    size_t finishedSeen_ = 0;
    bool primed_ = false;
    bool sawRecording_ = false;
    bool sawPrepared_ = false;
    std::string lastPath_;
};

}  // namespace torvex
