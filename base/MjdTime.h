#pragma once
#include <cstdint>

namespace torvex {

// A Modified Julian Date day number and the seconds of that day. Day 0 means
// that no time is known. Broadcast times are JST as broadcast, local times are
// the local clock; both use this form.
struct MjdTime {
    uint32_t mjd = 0;
    uint32_t seconds = 0;
};

inline bool operator==(const MjdTime& a, const MjdTime& b) { return a.mjd == b.mjd && a.seconds == b.seconds; }

int YMDtoMJD(int year, int month, int day);
void MJDtoYMD(uint32_t mjd, int* year, int* month, int* day);
void SecToHMS(uint32_t seconds, int* hours, int* minutes, int* secs);
int64_t MjdTimeAdd(MjdTime* time, int64_t deltaSeconds);
MjdTime GetLocalMjdTime();
// The same packed as one 64-bit word: day number low, seconds high.
inline uint64_t PackMjdTime(const MjdTime& t) { return (uint64_t{t.seconds} << 32) | t.mjd; }

// Weekday kanji by day number (MJD) modulo 7: day 0 was a Wednesday.
extern const char* const WeekdayNames[7];

}  // namespace torvex
