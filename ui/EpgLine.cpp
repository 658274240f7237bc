/*
 * Builds the line piece by piece, reusing one stack buffer, so each piece is appended to the
 * string before the next overwrites it.
 */
#include "ui/EpgLine.h"

#include "base/MjdTime.h"
#include "ts/EventRecord.h"
#include "ui/ProgrammeText.h"

#include <cstdio>

namespace torvex {

std::string FormatEpgLine(const EventRecord& e)
{
    int year, month, day;
    MJDtoYMD(e.start.mjd, &year, &month, &day);
    char line[256];
    int n = std::snprintf(line, sizeof line, "%04d/%02d/%02d(%s) %02u:%02u-", year, month, day,
                          WeekdayNames[e.start.mjd % 7], e.start.seconds / 3600, (e.start.seconds % 3600) / 60);
    std::string text(line, static_cast<size_t>(n));
    // ParseEitEvent marks an undefined duration with -1 and stores kUnknownEndSeconds as the end,
    // which is no clock time to print.
    if (e.durationSeconds == -1) {
        text += "未定 ";
    } else {
        std::snprintf(line, sizeof line, "%02u:%02u", e.end.seconds / 3600, (e.end.seconds % 3600) / 60);
        text += line;
    }
    std::snprintf(line, sizeof line, " [0x%04X] ", e.eventId);
    text += line;
    text += e.name;
    return text;
}

}  // namespace torvex
