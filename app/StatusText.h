#pragma once
#include "base/MjdTime.h"
#include "base/StrPrintf.h"

#include <cstdint>
#include <string>

namespace torvex {

// The texts of the main window's status display, apart from the window so
// that each rule can be checked on its own.

// Transfer time: "%d" below a minute, else "%d:%02d".
std::string FormatElapsed(uint32_t seconds);
// Minutes and seconds, "%d:%02d".
std::string FormatMinSec(uint32_t seconds);
// Bytes per second as "%.2lf Mbps".
std::string FormatRate(double bytesPerSecond);

// The stream time: the last broadcast time moved on by its age in whole
// seconds once it is more than a second old. Day 0 when no time is known.
MjdTime StreamTime(uint32_t timeMjd, uint32_t timeSeconds, uint32_t ageMs);
// "%c%04d/%02d/%02d\n%02d:%02d:%02d" with '*' for a time younger than a
// second and a space otherwise; empty when no time is known.
std::string FormatStreamTime(uint32_t timeMjd, uint32_t timeSeconds, uint32_t ageMs);

// "cap-%04d%02d%02d-%02d%02d%02d.ts" for the given local time.
std::string AutoRecordingName(const MjdTime& local);

}  // namespace torvex
