#include "base/MjdTime.h"

#include <algorithm>
#include <ctime>

namespace torvex {

const char* const WeekdayNames[7] = {"水", "木", "金", "土", "日", "月", "火"};

// The formulas below are the classic floating-point calendar conversions; the
// constants are kept exactly so that every day number 1..65535 round-trips.
// They run in 64 bits: a date read from a file or a broadcast may lie
// anywhere, and a 32-bit intermediate would overflow long before a day number
// or a year does. Within the calendar the results are the 32-bit ones.

int YMDtoMJD(int year, int month, int day)
{
    int64_t y = year, m = month;
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    const int64_t a = static_cast<int64_t>(static_cast<double>(m - 2) * -30.59);
    const int64_t b = static_cast<int64_t>(static_cast<double>(y) * 365.25);
    const int64_t r = b - a + y / 400 - y / 100 + day;
    const int64_t mjd = static_cast<int64_t>(static_cast<double>(r) + 0.5 - 678912.0);
    return static_cast<int>(mjd & 0xFFFF);
}

void MJDtoYMD(uint32_t mjd, int* year, int* month, int* day)
{
    if (mjd == 0) {
        *year = *month = *day = 0;
        return;
    }
    const double j = static_cast<double>(mjd) + 2400000.5 + 0.5;
    const int64_t z = static_cast<int64_t>(j);
    const double f = j - static_cast<double>(z);
    int64_t a = z;
    if (z >= 2299161) {
        const int64_t alpha = static_cast<int64_t>((static_cast<double>(z) - 1867216.25) * 2.7379070069885075e-05);
        a = z + 1 + alpha - alpha / 4;
    }
    const int64_t b = a + 1524;
    const int64_t c = static_cast<int64_t>((static_cast<double>(b) - 122.1) * 0.0027378507871321013);
    const int64_t d = static_cast<int64_t>(static_cast<double>(c) * 365.25);
    const int64_t e = static_cast<int64_t>(static_cast<double>(b - d) * 0.03267963176590926);
    *day = static_cast<int>(static_cast<double>(b - d - static_cast<int64_t>(30.6001 * static_cast<double>(e))) + f);
    *month = static_cast<int>(e < 14 ? e - 1 : e - 13);
    *year = static_cast<int>(*month > 2 ? c - 4716 : c - 4715);
}

void SecToHMS(uint32_t seconds, int* hours, int* minutes, int* secs)
{
    uint32_t h = seconds / 3600;
    uint32_t m = (seconds % 3600) / 60;
    *hours = static_cast<int>(h);
    *minutes = static_cast<int>(m);
    *secs = static_cast<int>(seconds - h * 3600 - m * 60);
}

int64_t MjdTimeAdd(MjdTime* time, int64_t deltaSeconds)
{
    // Far beyond any 32-bit day number in seconds, and far from overflowing.
    constexpr int64_t kLimit = int64_t{1} << 50;
    deltaSeconds = std::clamp(deltaSeconds, -kLimit, kLimit);
    int64_t total = int64_t{time->mjd} * 86400 + time->seconds + deltaSeconds;
    time->mjd = static_cast<uint32_t>(total / 86400);
    time->seconds = static_cast<uint32_t>(total % 86400);
    return static_cast<int64_t>(time->mjd);
}

MjdTime GetLocalMjdTime()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    MjdTime t;
    t.mjd = static_cast<uint32_t>(YMDtoMJD(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
    t.seconds = static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    return t;
}

}  // namespace torvex
