/*
 * Writes a broadcast time as text for export: it is split into calendar and clock fields, then
 * printed through the pattern each public function supplies.
 */
#include "ui/JstTime.h"

#include <cstdio>

namespace torvex {

namespace {

struct Civil {
    int year, month, day, hour, minute, second;
};

Civil ToCivil(const MjdTime& t)
{
    Civil c{};
    MJDtoYMD(t.mjd, &c.year, &c.month, &c.day);
    SecToHMS(t.seconds, &c.hour, &c.minute, &c.second);
    return c;
}

// The pattern must take six ints, year down to second, in that order.
std::string Format(const char* pattern, const MjdTime& t)
{
    const Civil c = ToCivil(t);
    char s[64];
    std::snprintf(s, sizeof s, pattern, c.year, c.month, c.day, c.hour, c.minute, c.second);
    return s;
}

}  // namespace

std::string IsoJst(const MjdTime& t)
{
    return Format("%04d-%02d-%02dT%02d:%02d:%02d+09:00", t);
}

std::string XmltvJst(const MjdTime& t)
{
    return Format("%04d%02d%02d%02d%02d%02d +0900", t);
}

}  // namespace torvex
