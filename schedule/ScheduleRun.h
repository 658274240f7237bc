#pragma once
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/MjdTime.h"
#include "schedule/ScheduleEntry.h"

class CRecFile;

// The reservation being prepared or recorded.
struct ScheduleRun {
    ScheduleRun();
    ~ScheduleRun();

    ScheduleEntry entry;                 // copy of the pending entry, with its state
    MjdTime preStart;                    // start - 5 s: recording begins once past it
    std::unique_ptr<CRecFile> recorder;  // null until the recording begins
    std::vector<uint16_t> serviceIds;    // services the recording is limited to
    std::vector<uint16_t> excludedPids;  // PIDs dropped from tap 1, ascending
    // The same as a mask, checked again as packets are written: the engine
    // hands a packet over after releasing its lock, so the one in hand while
    // the filter changes went through the previous filter.
    std::bitset<8192> excludedMask;
    std::string path;                    // full path of the recording file
};
