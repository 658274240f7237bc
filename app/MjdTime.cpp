/*
 * Converts between calendar dates and day numbers, and moves a day-and-second pair along by
 * seconds. Day 0 stands for no date and turns into zeros. The local clock's date goes through the
 * same day formula, so its result can be shifted and converted back here.
 */
#include "app/MjdTime.h"

#include <ctime>

// The formulas below are the classic floating-point calendar conversions; the
// constants are kept exactly so that every day number 1..65535 round-trips.

int YMDtoMJD(int year, int month, int day)
{
    // January and February count as months 13 and 14 of the year before, so the leap day falls at
    // the end. 1970-01-01 becomes year 1969, month 13: a = -336, b = 719177, r = 719499, and the
    // result is 40587.
    if (month <= 2) {
        year -= 1;
        month += 12;
    }
    int a = static_cast<int>((month - 2) * -30.59);
    int b = static_cast<int>(year * 365.25);
    int r = b - a + year / 400 - year / 100 + day;
    int mjd = static_cast<int>(r + 0.5 - 678912.0);
    return mjd & 0xFFFF;
}

void MJDtoYMD(uint32_t mjd, int* year, int* month, int* day)
{
    if (mjd == 0) {
        *year = *month = *day = 0;
        return;
    }
    double j = static_cast<double>(mjd) + 2400000.5 + 0.5;
    int z = static_cast<int>(j);
    double f = j - z;
    int a = z;
    if (z >= 2299161) {
        int alpha = static_cast<int>((z - 1867216.25) * 2.7379070069885075e-05);
        a = z + 1 + alpha - alpha / 4;
    }
    int b = a + 1524;
    int c = static_cast<int>((b - 122.1) * 0.0027378507871321013);
    int d = static_cast<int>(c * 365.25);
    int e = static_cast<int>((b - d) * 0.03267963176590926);
    *day = static_cast<int>(b - d - static_cast<int>(30.6001 * e) + f);
    *month = e < 14 ? e - 1 : e - 13;
    *year = *month > 2 ? c - 4716 : c - 4715;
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
    // Widened to 64 bits because the product passes 32 bits from day 49711 on. The division
    // carries: day 40587 at 86390 s plus 20 s is day 40588 at 10 s.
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
