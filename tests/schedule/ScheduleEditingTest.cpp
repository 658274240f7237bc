/*
 * Checks the helpers that turn typed durations and event IDs into numbers, judge where a recording
 * would be written, and match entries against a list. The two parsers return success and hand the
 * value back through a pointer, which a refused text must leave unchanged. The path check returns
 * null for a usable target and otherwise a message. The matching tests cover entries that differ
 * in some fields yet count as the same reservation.
 */
#include "schedule/ScheduleEditing.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ScheduleTestUtil.h"

using namespace torvex;

using namespace schedtest;

namespace {

// Each row is formatted and parsed back, so both directions must agree on one spelling. Hours do
// not wrap at a day: 86461 s is 24 hours, 1 minute and 1 second.
TEST(ScheduleEditing, DurationTextsBothWays)
{
    const struct {
        uint32_t seconds;
        const char* text;
    } cases[] = {
        {0, "00時間00分00秒"},
        {5400, "01時間30分00秒"},
        {45, "00時間00分45秒"},
        {86400 + 61, "24時間01分01秒"},  // past what a time of day can show
        {100 * 3600, "100時間00分00秒"},
        {SCH_UNDETERMINED, "未定"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDurationText(c.seconds), c.text);
        // No row holds 12345, so a parser that reports success without writing is caught.
        uint32_t back = 12345;
        EXPECT_TRUE(ParseDurationText(c.text, &back)) << c.text;
        EXPECT_EQ(back, c.seconds) << c.text;
    }
    uint32_t s = 0;
    EXPECT_TRUE(ParseDurationText(" 2時間5分3秒 ", &s));
    EXPECT_EQ(s, 2u * 3600 + 5 * 60 + 3);
    // Minutes and seconds stop at 59, all three units are required and nothing may follow them.
    // Hours are bounded too: 100 passes above, 10000 does not.
    for (const char* bad : {"", "01時間60分00秒", "01時間00分60秒", "01時間30分", "01:30:00", "10000時間00分00秒",
                            "01時間30分00秒x", "時間00分00秒", "-1時間00分00秒"}) {
        s = 777;
        EXPECT_FALSE(ParseDurationText(bad, &s)) << bad;
        EXPECT_EQ(s, 777u) << bad;
    }
}

// Digits are hexadecimal even without 0x, so 1234 means 4660 in decimal. The value is limited, not
// the digit count: 0x00001234 passes, 0x10000 is one past 16 bits.
TEST(ScheduleEditing, EventIdIsHexadecimalWithOrWithoutPrefix)
{
    const struct {
        const char* text;
        uint16_t id;
    } good[] = {{"0x1234", 0x1234}, {"1234", 0x1234}, {" 0XabCd ", 0xABCD}, {"ffff", 0xFFFF}, {"0x0000", 0},
                {"0x00001234", 0x1234}};
    for (const auto& c : good) {
        uint16_t id = 0;
        EXPECT_TRUE(ParseEventIdText(c.text, &id)) << c.text;
        EXPECT_EQ(id, c.id) << c.text;
    }
    // A value that does not fit would reserve another programme.
    for (const char* bad : {"", "0x", "0x10000", "12g4", "-1", "0x 12", "12 34"}) {
        uint16_t id = 0x5555;
        EXPECT_FALSE(ParseEventIdText(bad, &id)) << bad;
        EXPECT_EQ(id, 0x5555) << bad;
    }
}

TEST(ScheduleEditing, PathCheck)
{
    TempDir dir;
    ScheduleEntry e;
    e.Dir = dir.str();
    e.File = "20080320-2100";
    e.Ext = ".ts";
    EXPECT_EQ(CheckReservationPath(e), nullptr);

    // 258 bytes together are allowed, 259 are not; the length is checked
    // before the folder.
    e.File = std::string(258 - e.Dir.size() - e.Ext.size(), 'f');
    EXPECT_EQ(CheckReservationPath(e), nullptr);
    e.File += "f";
    EXPECT_STREQ(CheckReservationPath(e), "パス名が長すぎます");
    ScheduleEntry longOne;
    longOne.Dir = std::string(200, 'd');
    longOne.File = std::string(60, 'f');
    EXPECT_STREQ(CheckReservationPath(longOne), "パス名が長すぎます");
    // Bytes count: a character of three bytes is three.
    longOne.Dir = "/";
    for (int i = 0; i < 86; ++i)
        longOne.Dir += "あ";  // 87 characters, 259 bytes
    longOne.File = "";
    longOne.Ext = "";
    EXPECT_STREQ(CheckReservationPath(longOne), "パス名が長すぎます");

    const std::string file = dir.str() + "/plain";
    std::ofstream(file) << "x";
    for (const std::string& bad : {dir.str() + "/missing", file, std::string()}) {
        ScheduleEntry b = e;
        b.Dir = bad;
        // e.File still has the length that makes 259 bytes; without a short name the length
        // message would come first.
        b.File = "a";
        EXPECT_STREQ(CheckReservationPath(b), "無効なパスです。") << bad;
    }
}

// A match needs the same day and second and one of the two running states. Duration is ignored: 0
// against 600 still matches.
TEST(ScheduleEditing, RunEntryIsThePreparedOrRecordingOneWithTheSameStart)
{
    const ScheduleEntry e = DateEntry(At(2008, 3, 20, 21, 0, 0), 600);
    ScheduleEntry run = e;
    run.RecordSec = 0;  // as the runner keeps it while preparing
    for (uint32_t state : {SCHS_PREPARING, SCHS_RECORDING}) {
        SetState(run, state);
        EXPECT_TRUE(IsRunEntry(run, e)) << state;
    }
    SetState(run, SCHS_NONE);
    EXPECT_FALSE(IsRunEntry(run, e));
    SetState(run, SCHS_RECORDING);
    EXPECT_FALSE(IsRunEntry(run, DateEntry(At(2008, 3, 20, 21, 0, 1), 600)));
    EXPECT_FALSE(IsRunEntry(run, DateEntry(At(2008, 3, 21, 21, 0, 0), 600)));
}

TEST(ScheduleEditing, SameReservationFoundAfterTheRunnerChangedIt)
{
    ScheduleEntry date = DateEntry(At(2008, 3, 20, 21, 0, 0), 600, SCHF_DAILY);
    ScheduleEntry event = EventEntry(0x0400, 0x1234, SCHF_SERVICE);
    ScheduleEntry other = EventEntry(0x0400, 0x1235, SCHF_SERVICE);

    // The runner found the event (times, kind, name) and prepared the date
    // entry; both moved in the list.
    ScheduleEntry found = event;
    // The start is ignored for an event entry but counts for a date entry, as the later case below
    // shows.
    found.StartDateMJD = date.StartDateMJD;
    found.StartTimeSec = 3600;
    found.RecordSec = 1800;
    found.EventKind = 3;
    found.EventVersion = 5;
    found.EventName = "ニュース";
    ScheduleEntry prepared = date;
    SetState(prepared, SCHS_PREPARING);
    // Results are indexes into this list, or -1 when nothing matches.
    const std::vector<ScheduleEntry> list = {found, other, prepared};
    EXPECT_EQ(FindSameReservation(list, event), 0);
    EXPECT_EQ(FindSameReservation(list, date), 2);
    EXPECT_EQ(FindSameReservation(list, other), 1);

    // What the user sets tells entries apart: another time of a date entry,
    // another folder or another event is another reservation.
    ScheduleEntry later = date;
    later.StartTimeSec += 60;
    EXPECT_EQ(FindSameReservation(list, later), -1);
    ScheduleEntry elsewhere = event;
    elsewhere.Dir = "/elsewhere";
    EXPECT_EQ(FindSameReservation(list, elsewhere), -1);
    EXPECT_EQ(FindSameReservation({}, date), -1);
}

}  // namespace
