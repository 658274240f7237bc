/*
 * Formats times, rates and file names as text, leaving the day arithmetic to the MjdTime
 * functions.
 */
#include "app/StatusText.h"

#include <cstdarg>
#include <cstdio>

namespace torvex {

std::string FormatElapsed(uint32_t seconds)
{
    return seconds < 60 ? StrPrintf("%d", static_cast<int>(seconds)) : FormatMinSec(seconds);
}

std::string FormatMinSec(uint32_t seconds)
{
    // Minutes are not folded into hours: 3600 seconds gives "60:00".
    return StrPrintf("%d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
}

std::string FormatRate(double bytesPerSecond)
{
    // A megabit is 1048576 bits here, so 2097152 bytes per second shows as 16.00 Mbps.
    return StrPrintf("%.2lf Mbps", bytesPerSecond * 8 / 1048576);
}

MjdTime StreamTime(uint32_t timeMjd, uint32_t timeSeconds, uint32_t ageMs)
{
    MjdTime t{timeMjd, timeSeconds};
    if (timeMjd == 0)
        return MjdTime{};
    // The age is cut to whole seconds: 2500 ms adds 2. MjdTimeAdd carries past midnight into the
    // next day.
    if (ageMs > 1000)
        MjdTimeAdd(&t, ageMs / 1000);
    return t;
}

std::string FormatStreamTime(uint32_t timeMjd, uint32_t timeSeconds, uint32_t ageMs)
{
    // Without this test, day 0 would be printed as 0000/00/00.
    if (timeMjd == 0)
        return {};
    const MjdTime t = StreamTime(timeMjd, timeSeconds, ageMs);
    int y, mo, d, h, mi, s;
    MJDtoYMD(t.mjd, &y, &mo, &d);
    SecToHMS(t.seconds, &h, &mi, &s);
    return StrPrintf("%c%04d/%02d/%02d\n%02d:%02d:%02d", ageMs < 1000 ? '*' : ' ', y, mo, d, h, mi, s);
}

std::string AutoRecordingName(const MjdTime& local)
{
    int y, mo, d, h, mi, s;
    MJDtoYMD(local.mjd, &y, &mo, &d);
    SecToHMS(local.seconds, &h, &mi, &s);
    return StrPrintf("cap-%04d%02d%02d-%02d%02d%02d.ts", y, mo, d, h, mi, s);
}

}  // namespace torvex
