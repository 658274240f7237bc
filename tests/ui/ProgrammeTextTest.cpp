/*
 * Pins the exact text of the programme and service tips: which piece a flag adds, which separators
 * and line breaks stand between pieces, and where a text is cut when the buffer is small. Most
 * tables run through Format, which calls FormatProgramme on a buffer with a guard byte behind it.
 * The two tip functions get plain buffers of their own. Whole strings are compared, so trailing
 * and doubled spaces count as well.
 */
#include "ui/ProgrammeText.h"

#include "ts/EventRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace torvex;

namespace {

constexpr uint32_t kDay = 54545;  // 2008-03-20, a Thursday
constexpr uint32_t kUndefined = 0xFFFFFFFF;

std::string Format(uint32_t flags, MjdTime start, MjdTime end, const char* name = "N", const char* text = "T",
                   uint8_t video = 0, uint8_t audio = 0, size_t capacity = 1024)
{
    // The buffer is longer than the capacity told to the function and filled with a known byte.
    // The byte just behind the capacity must still be there after the call.
    std::string buffer(capacity + 4, '\x55');
    FormatProgramme(flags, buffer.data(), capacity, &start, &end, name, text, video, audio);
    EXPECT_EQ(buffer[capacity], '\x55');
    // The result is read up to the first zero byte, so the function has to terminate its text
    // within the capacity.
    return buffer.c_str();
}

TEST(WeekdayNames, ByDayNumberModuloSeven)
{
    // 54545 is 7 * 7792 + 1, so Thursday has index 1. The table starts with Wednesday, the weekday
    // of day 0.
    EXPECT_STREQ(WeekdayNames[54545 % 7], "木");
    EXPECT_STREQ(WeekdayNames[54544 % 7], "水");
    EXPECT_STREQ(WeekdayNames[0], "水");
    EXPECT_STREQ(WeekdayNames[4], "日");
    EXPECT_STREQ(WeekdayNames[6], "火");
}

TEST(FormatProgramme, PiecesByFlags)
{
    const MjdTime start{kDay, 21 * 3600 + 59};      // 21:00:59 prints as 21:00
    const MjdTime end{kDay, 21 * 3600 + 54 * 60};
    const MjdTime nextDay{kDay + 1, 30 * 60};
    // Only the seconds mark an end as undecided; the day is still filled in.
    const MjdTime open{kDay, kUndefined};
    // An undecided end is written with a space behind it, so a name after it follows two spaces.
    // PF_END_DATE prints nothing alone and puts the date before the end time when joined with
    // PF_START. PF_MULTILINE breaks the line before a name, but before the text only if a name was
    // written.
    struct {
        uint32_t flags;
        MjdTime end;
        std::string expected;
    } cases[] = {
        {0x1C, end, "21:00 - 21:54 N"},
        {0x1C, open, "21:00 - 未定  N"},
        {PF_DATE, end, "2008/03/20(木) "},
        {PF_START, end, "21:00 - 21:54"},
        {PF_END, end, " - 21:54"},
        {PF_START | PF_END_DATE, nextDay, "21:00 - 2008/03/21(金) 00:30"},
        {PF_START | PF_END_DATE, open, "21:00 - 未定 "},
        {PF_END_DATE, nextDay, ""},
        {PF_NAME, end, " N"},
        {PF_NAME | PF_NAME_MARKS, end, " << N >>"},
        {PF_NAME | PF_MULTILINE, end, "\nN"},
        {PF_NAME | PF_MULTILINE | PF_NAME_MARKS, end, "\n<< N >>"},
        {PF_TEXT, end, " T"},
        {PF_TEXT | PF_MULTILINE, end, " T"},
        {PF_NAME | PF_TEXT | PF_MULTILINE, end, "\nN\nT"},
        {PF_NAME | PF_TEXT, end, " N T"},
        {kProgrammeTipFlags, end, "2008/03/20(木) 21:00 - 21:54\nN\nT"},
        {0, end, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(c.flags, start, c.end), c.expected) << std::hex << c.flags;
}

TEST(FormatProgramme, ComponentTexts)
{
    const MjdTime t{kDay, 0};
    // In these cases the upper half of the video byte selects the line format and the lower half
    // the aspect ratio: 0xB3 gives 1080i and 16:9, 0x01 gives 480i and 4:3. Zero leaves a piece
    // out, while an unknown value prints question marks.
    struct {
        uint8_t video, audio;
        std::string expected;
    } cases[] = {
        {0xB3, 0, " 映像(D3 1080i,16:9)"},
        {0x01, 0, " 映像(D1 480i,4:3)"},
        {0xA3, 0, " 映像(D2 480p,16:9)"},
        {0xC4, 0, " 映像(?,?:?)"},
        {0, 3, " 音声(ステレオ)"},
        {0, 1, " 音声(モノラル)"},
        {0, 2, " 音声(モノラルx2)"},
        {0, 9, " 音声(5.1ch)"},
        {0, 5, " 音声(?)"},
        {0xB3, 3, " 映像(D3 1080i,16:9) 音声(ステレオ)"},
        {0, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Format(PF_COMPONENTS, t, t, "N", "T", c.video, c.audio), c.expected)
            << int(c.video) << "/" << int(c.audio);
}

TEST(FormatProgramme, EmptyOrNullTextsKeepTheirSeparators)
{
    const MjdTime t{kDay, 0};
    // A null text is treated like an empty one. Each piece still contributes its leading space,
    // which makes two.
    EXPECT_EQ(Format(PF_NAME | PF_TEXT, t, t, "", nullptr), "  ");
    EXPECT_EQ(Format(PF_NAME | PF_TEXT | PF_MULTILINE | PF_NAME_MARKS, t, t, nullptr, ""), "\n<<  >>\n");
}

TEST(FormatProgramme, CutAtCapacityOnACharacterBoundary)
{
    const MjdTime start{kDay, 21 * 3600};
    const MjdTime end{kDay, 22 * 3600};
    // "21:00 - 22:00 " is 14 bytes, then three-byte characters.
    EXPECT_EQ(Format(0x1C, start, end, "番組名", "", 0, 0, 16), "21:00 - 22:00 ");
    // 14 bytes, one character of three and the terminator make exactly 18. With 16 the character
    // does not fit and is left out whole. A capacity of 1 has room for the terminator alone.
    EXPECT_EQ(Format(0x1C, start, end, "番組名", "", 0, 0, 18), "21:00 - 22:00 番");
    EXPECT_EQ(Format(0x1C, start, end, "番組名", "", 0, 0, 1), "");
}

TEST(FormatProgrammeTip, UsesTheRecord)
{
    EventRecord e{};
    e.start = {kDay, 19 * 3600 + 30 * 60};
    e.end = {kDay, 20 * 3600};
    std::strcpy(e.name, "ニュース");
    std::strcpy(e.text, "全国の天気");
    e.videoComponentType = 0xB3;
    e.audioComponentType = 3;
    char buffer[1024];
    FormatProgrammeTip(buffer, sizeof buffer, &e);
    EXPECT_STREQ(buffer, "2008/03/20(木) 19:30 - 20:00 映像(D3 1080i,16:9) 音声(ステレオ)\nニュース\n全国の天気");
    e.end.seconds = kUndefined;
    e.videoComponentType = 0;
    e.audioComponentType = 0;
    FormatProgrammeTip(buffer, sizeof buffer, &e);
    // Component types of zero drop both pieces, but the space behind the undecided end remains
    // before the line break.
    EXPECT_STREQ(buffer, "2008/03/20(木) 19:30 - 未定 \nニュース\n全国の天気");
}

TEST(FormatServiceTip, NameIdAndProgrammes)
{
    // The number 0xFFFF suppresses the brackets. The next programme is shown only together with a
    // current one, so a next without a current prints neither, and null counts as empty.
    struct {
        uint16_t id;
        const char *current, *next;
        std::string expected;
    } cases[] = {
        {1024, "", "", "ＮＨＫ総合(1024)"},
        {0xFFFF, "", "", "ＮＨＫ総合"},
        {1024, "A", "", "ＮＨＫ総合(1024)\n\n現在の番組>> A"},
        {1024, "A", "B", "ＮＨＫ総合(1024)\n\n現在の番組>> A\n\n次の番組>> B"},
        {1024, "", "B", "ＮＨＫ総合(1024)"},
        {1024, nullptr, nullptr, "ＮＨＫ総合(1024)"},
    };
    for (const auto& c : cases) {
        char buffer[2048];
        FormatServiceTip(c.id, "ＮＨＫ総合", c.current, c.next, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), c.expected);
    }
}

}  // namespace
