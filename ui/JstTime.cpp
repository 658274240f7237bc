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

bool ParseJstSeconds(const std::string& text, int64_t& value)
{
    int y, mo, d, h, mi, sec;
    char tail;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &sec, &tail) != 6)
        return false;
    if (y < 2000 || y > 2100 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        sec < 0 || sec > 59)
        return false;
    value = int64_t{YMDtoMJD(y, mo, d)} * 86400 + h * 3600 + mi * 60 + sec;
    return true;
}
}  // namespace torvex
