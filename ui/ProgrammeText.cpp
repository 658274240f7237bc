/*
 * Builds the descriptions of programmes and services as single strings. For a programme, flags
 * choose the parts, which are appended in a fixed order to a growing string: date, times,
 * components, name, description. Only at the end is the whole copied to the caller's buffer, so
 * the steps before it need no capacity checks. FormatProgrammeTip takes the same path with a fixed
 * flag set.
 */
#include "ui/ProgrammeText.h"

#include "base/StrPrintf.h"
#include "base/TextCodec.h"
#include "ts/EventRecord.h"

#include <algorithm>
#include <string>

namespace torvex {

namespace {

constexpr uint32_t kUndefinedSeconds = 0xFFFFFFFF;

// Pieces are short; one longer than the old fixed buffer is cut as it was.
constexpr size_t kPieceSize = 512;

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
    out += StrPrintfCut(kPieceSize, "%04d/%02d/%02d(%s) ", year, month, day, WeekdayNames[mjd % 7]);
}

void AppendTime(std::string& out, uint32_t seconds)
{
    out += StrPrintfCut(kPieceSize, "%02u:%02u", seconds / 3600, (seconds % 3600) / 60);
}

const char* ResolutionText(uint8_t videoType)
{
    // The high four bits give the format and the low four the aspect ratio: 0xB3 reads as "D3
    // 1080i" here and "16:9" in AspectText.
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
    // With a null buffer or zero capacity nothing is written.
    if (buffer && capacity > 0)
        CopyUtf8(text.c_str(), buffer, capacity);
}

}  // namespace

void FormatProgramme(uint32_t flags, char* buffer, size_t capacity, const MjdTime* start, const MjdTime* end,
                     const char* name, const char* description, uint8_t videoType, uint8_t audioType)
{
    const MjdTime none{};
    // A missing time is replaced by a default one, so the parts below can read it without testing
    // for null.
    const MjdTime& from = start ? *start : none;
    const MjdTime& to = end ? *end : none;
    std::string out;
    if (flags & PF_DATE)
        AppendDate(out, from.mjd);
    if (flags & PF_START)
        AppendTime(out, from.seconds);
    // Asking for the start alone also brings the separator and the end.
    if (flags & (PF_START | PF_END)) {
        out += " - ";
        // An undefined end prints the word for undecided in place of both date and time, even with
        // PF_END_DATE set.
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
            out += StrPrintfCut(kPieceSize, " 映像(%s,%s)", ResolutionText(videoType), AspectText(videoType));
        if (audioType != 0)
            out += StrPrintfCut(kPieceSize, " 音声(%s)", AudioText(audioType));
    }
    if (flags & PF_NAME)
        AppendName(out, flags, name);
    // The description gets its own line only if a name was asked for in multiline layout;
    // otherwise a space parts it from what precedes.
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
        out += StrPrintfCut(kPieceSize, "(%d)", serviceId);
    // The next programme is shown only along with a current one; without current text it is left
    // out even when given.
    if (currentText && *currentText) {
        AppendText(out, "\n\n現在の番組>> ", currentText);
        if (nextText && *nextText)
            AppendText(out, "\n\n次の番組>> ", nextText);
    }
    Store(out, buffer, capacity);
}

}  // namespace torvex
