#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/MjdTime.h"
#include "schedule/ScheduleEntry.h"

namespace torvex {

class CRecFile;
class CRecErrorLog;

// How early a recording begins unless told otherwise.
constexpr int32_t kStandardStartMargin = 5;

// The runner's settings, from the options.
struct ScheduleRunOptions {
    int32_t startMarginSec = kStandardStartMargin;  // margins of entries that set none
    int32_t endMarginSec = 0;
    // The longest a reservation waits past its start for an overrunning
    // programme without an announced end before it records anyway.
    int32_t maxWaitSec = 3 * 3600;
    // A recording stops as an error once its volume has no more than this free.
    uint64_t lowFreeBytes = 209715200;
    bool errorLog = true;         // NAME.ts.err beside each recording
};

// The reservation being prepared or recorded.
struct ScheduleRun {
    ScheduleRun();
    ~ScheduleRun();

    ScheduleEntry entry;                 // copy of the pending entry, with its state
    MjdTime preStart;                    // start - start margin: recording begins once past it
    MjdTime plannedStart;                // the entry's start when it was prepared
    MjdTime begunAt;                     // when the recording began
    std::unique_ptr<CRecFile> recorder;  // null until the recording begins
    std::unique_ptr<CRecErrorLog> log;   // null without a recording or with the log turned off
    bool writeFailed = false;            // a write of the recording did not reach the disk
    std::vector<uint16_t> serviceIds;    // services the recording is limited to
    std::vector<uint16_t> excludedPids;  // PIDs dropped from tap 1, ascending
    // The generation of the run's latest filter: the packet the engine had in
    // hand as the filter changed went through the one before and is older.
    uint32_t filterGeneration = 0;
    std::string path;                    // full path of the recording file
};

}  // namespace torvex
