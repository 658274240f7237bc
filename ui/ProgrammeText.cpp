#include "ui/ProgrammeText.h"

#include "platform/TextCodec.h"
#include "ts/EventRecord.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

const char* const WeekdayNames[7] = {"水", "木", "金", "土", "日", "月", "火"};

namespace {

constexpr uint32_t kUndefinedSeconds = 0xFFFFFFFF;

// printf-style append; pieces are short, so a fixed buffer is enough.
void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Append(std::string& out, const char* format, ...)
{
    char piece[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n > 0)
        out.append(piece, std::min<size_t>(static_cast<size_t>(n), sizeof piece - 1));
}

void AppendText(std::string& out, const char* prefix, const char* text, const char* suffix = "")
{
    out += prefix;
    if (text)
        out += text;
    out += suffix;
}

void AppendDate(std::string& out, uint32_t mjd)
{
    int year = 0, month = 0, day = 0;
    MJDtoYMD(mjd, &year, &month, &day);
    Append(out, "%04d/%02d/%02d(%s) ", year, month, day, WeekdayNames[mjd % 7]);
}

void AppendTime(std::string& out, uint32_t seconds)
{
    Append(out, "%02u:%02u", seconds / 3600, (seconds % 3600) / 60);
}

const char* ResolutionText(uint8_t videoType)
{
    switch (videoType >> 4) {
    case 0x0: return "D1 480i";
    case 0xA: return "D2 480p";
    case 0xB: return "D3 1080i";
    default: return "?";
    }
}

const char* AspectText(uint8_t videoType)
{
    switch (videoType & 0x0F) {
    case 0x1: return "4:3";
    case 0x3: return "16:9";
    default: return "?:?";
    }
}

const char* AudioText(uint8_t audioType)
{
    switch (audioType) {
    case 1: return "モノラル";
    case 2: return "モノラルx2";
    case 3: return "ステレオ";
    case 9: return "5.1ch";
    default: return "?";
    }
}

void AppendName(std::string& out, uint32_t flags, const char* name)
{
    const bool multiline = flags & PF_MULTILINE;
    const bool marks = flags & PF_NAME_MARKS;
    if (multiline && marks)
        AppendText(out, "\n<< ", name, " >>");
    else if (multiline)
        AppendText(out, "\n", name);
    else if (marks)
        AppendText(out, " << ", name, " >>");
    else
        AppendText(out, " ", name);
}

void Store(const std::string& text, char* buffer, size_t capacity)
{
    if (buffer && capacity > 0)
        CopyUtf8(text.c_str(), buffer, capacity);
}

}  // namespace

void FormatProgramme(uint32_t flags, char* buffer, size_t capacity, const MjdTime* start, const MjdTime* end,
                     const char* name, const char* description, uint8_t videoType, uint8_t audioType)
{
    const MjdTime none{};
    const MjdTime& from = start ? *start : none;
    const MjdTime& to = end ? *end : none;
    std::string out;
    if (flags & PF_DATE)
        AppendDate(out, from.mjd);
    if (flags & PF_START)
        AppendTime(out, from.seconds);
    if (flags & (PF_START | PF_END)) {
        out += " - ";
        if (to.seconds == kUndefinedSeconds) {
            out += "未定 ";
        } else {
            if (flags & PF_END_DATE)
                AppendDate(out, to.mjd);
            AppendTime(out, to.seconds);
        }
    }
    if (flags & PF_COMPONENTS) {
        if (videoType != 0)
            Append(out, " 映像(%s,%s)", ResolutionText(videoType), AspectText(videoType));
        if (audioType != 0)
            Append(out, " 音声(%s)", AudioText(audioType));
    }
    if (flags & PF_NAME)
        AppendName(out, flags, name);
    if (flags & PF_TEXT)
        AppendText(out, (flags & PF_MULTILINE) && (flags & PF_NAME) ? "\n" : " ", description);
    Store(out, buffer, capacity);
}

void FormatProgrammeTip(char* buffer, size_t capacity, const EventRecord* event)
{
    if (!event) {
        Store("", buffer, capacity);
        return;
    }
    FormatProgramme(kProgrammeTipFlags, buffer, capacity, &event->start, &event->end, event->name, event->text,
                    event->videoComponentType, event->audioComponentType);
}

void FormatServiceTip(uint16_t serviceId, const char* serviceName, const char* currentText, const char* nextText,
                      char* buffer, size_t capacity)
{
    std::string out = serviceName ? serviceName : "";
    if (serviceId != 0xFFFF)
        Append(out, "(%d)", serviceId);
    if (currentText && *currentText) {
        AppendText(out, "\n\n現在の番組>> ", currentText);
        if (nextText && *nextText)
            AppendText(out, "\n\n次の番組>> ", nextText);
    }
    Store(out, buffer, capacity);
}
