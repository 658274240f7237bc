/*
 * Checks the texts the schedule list shows and the helpers that fill in new reservations. Entries
 * are built by hand or by the reservation makers, turned into rows by MakeScheduleRow, and
 * compared with the exact Japanese strings. One test goes through a CScheduleMgr instead, so that
 * the pending and finished views come from entries it has really moved between its lists. No tick
 * is posted, so nothing here depends on a recording running.
 */
#include "schedule/ScheduleRows.h"

#include <gtest/gtest.h>

#include "platform/ManualPoster.h"
#include "support/ScriptedUiServices.h"
#include "schedule/CScheduleMgr.h"
#include "schedule/ScheduleReservation.h"
#include "ScheduleTestUtil.h"

using namespace torvex;

using namespace schedtest;

namespace {

const MjdTime k2100 = At(2008, 3, 20, 21, 0, 0);  // a Thursday

TEST(ScheduleRows, ColumnTexts)
{
    ScheduleEntry daily = DateEntry(k2100, 5400, SCHF_DAILY | SCHF_SERVICE);
    daily.EnableServiceID = "1024";
    // The event's start stays unset here, so the row falls back to the four IDs in hex; the
    // service limit is shown in decimal, 0x0400 becoming 1024.
    ScheduleEntry waiting = EventEntry(0x0400, 0x1234, SCHF_SERVICE);
    ScheduleEntry open = waiting;
    open.StartDateMJD = k2100.mjd;
    open.StartTimeSec = 3 * 3600 + 4 * 60 + 5;
    open.RecordSec = SCH_UNDETERMINED;
    // 90000 seconds is 25 hours, and the hours are not carried into days. The detail parts come in
    // a fixed order, daily before weekly, whatever the order of the flags.
    ScheduleEntry all = DateEntry(At(2008, 3, 23, 0, 0, 0), 90000,
                                  SCHF_WEEKLY | SCHF_DAILY | SCHF_CHVAL | SCHF_CHSTR | SCHF_SERVICE | SCHF_FILE);
    all.ChVal = 27;
    all.ChStr = "CH 27";
    all.EnableServiceID = "1025";
    // With neither the date nor the event flag the type text is empty, leaving only the state
    // label.
    ScheduleEntry typeless;
    typeless.StartDateMJD = k2100.mjd;
    SetState(typeless, SCHS_CANCELLED);

    struct Case {
        ScheduleEntry entry;
        ScheduleRow row;
    } cases[] = {
        {daily, {"日付", "2008年03月20日(木) 21時00分00秒", "01 時間 30 分 00 秒", "[毎日][サービスID=1024]"}},
        {waiting, {"イベント", "不明(ID=0000:0000:0400:1234)", "不明", "[サービスID=1024]"}},
        {open, {"イベント", "2008年03月20日(木) 03時04分05秒", "未定", "[サービスID=1024]"}},
        {all,
         {"日付", "2008年03月23日(日) 00時00分00秒", "25 時間 00 分 00 秒",
          "[毎日][毎週][チャンネル設定=27][チャンネル文字列=CH 27][サービスID=1025][ファイル名指定]"}},
        {typeless, {"[ キャンセル ]", "2008年03月20日(木) 00時00分00秒", "00 時間 00 分 00 秒", ""}},
    };
    for (const Case& c : cases) {
        ScheduleRow row = MakeScheduleRow(c.entry);
        EXPECT_EQ(row.type, c.row.type);
        EXPECT_EQ(row.start, c.row.start);
        EXPECT_EQ(row.duration, c.row.duration);
        EXPECT_EQ(row.detail, c.row.detail);
    }

    // State labels are appended to the type in brackets. SCHS_NONE adds none, and neither does the
    // value 5, so an unexpected state still gives a readable row.
    struct Label {
        uint32_t state;
        const char* type;
    } labels[] = {{SCHS_NONE, "日付"},           {SCHS_PREPARING, "日付[ 録画準備中 ]"},
                  {SCHS_RECORDING, "日付[ 録画中 ]"}, {SCHS_ENDED, "日付[ 終了 ]"},
                  {SCHS_ERROR, "日付[ エラー ]"},   {SCHS_INVALID, "日付[ 無効 ]"},
                  {SCHS_CANCELLED, "日付[ キャンセル ]"}, {5, "日付"}};
    for (const Label& l : labels) {
        ScheduleEntry e = daily;
        SetState(e, l.state);
        EXPECT_EQ(MakeScheduleRow(e).type, l.type) << l.state;
    }
}

TEST(ScheduleRows, ListViewsWithCounts)
{
    ScriptedUiServices ui;
    ManualPoster poster;
    CScheduleMgr mgr(nullptr, ui, poster);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(mgr.PutEntry(DateEntry(At(2008, 3, 20 + i, 21, 0, 0), 60), -1), 1);
    // Finishing index 0 takes the entry out of the pending list and the rest move up, so the
    // second call hits the 21 March entry and 22 March is left in front.
    mgr.FinishEntry(SCHS_ENDED, 0);
    mgr.FinishEntry(SCHS_ERROR, 0);

    ScheduleListView pending = mgr.BuildList(false);
    // Both counts are filled in whichever list is asked for; only the rows differ.
    EXPECT_EQ(pending.pendingRadio, "録画予約(3件)");
    EXPECT_EQ(pending.finishedRadio, "録画終了(2件)");
    // Stops the test on a wrong count, since the next check indexes the rows.
    ASSERT_EQ(pending.rows.size(), 3u);
    EXPECT_EQ(pending.rows[0].start, "2008年03月22日(土) 21時00分00秒");

    ScheduleListView finished = mgr.BuildList(true);
    ASSERT_EQ(finished.rows.size(), 2u);
    EXPECT_EQ(finished.rows[0].type, "日付[ 終了 ]");
    EXPECT_EQ(finished.rows[1].type, "日付[ エラー ]");
}

TEST(ScheduleReservations, ByTimeAndByEvent)
{
    const MjdTime now = At(2026, 12, 24, 20, 59, 58);
    // A null start means now, with a length of 1800 seconds. The file name takes hours and minutes
    // only: 20:59:58 gives 2059, cut and not rounded.
    ScheduleEntry plain = MakeTimeReservation("/rec", 0, 0, nullptr, 0, nullptr, now);
    EXPECT_EQ(plain.Flag, SCHF_DATE);
    EXPECT_EQ(plain.StartDateMJD, now.mjd);
    EXPECT_EQ(plain.StartTimeSec, now.seconds);
    EXPECT_EQ(plain.RecordSec, 1800u);
    EXPECT_EQ(plain.File, "20261224-2059");
    EXPECT_EQ(plain.Ext, ".ts");
    EXPECT_EQ(plain.Dir, "/rec");
    EXPECT_TRUE(plain.EnableServiceID.empty());

    ScheduleEntry given = MakeTimeReservation("/rec", 1, 1024, &k2100, 5400, "映画: 前/後編", now);
    EXPECT_EQ(given.Flag, SCHF_DATE | SCHF_SERVICE | SCHF_FILE);
    EXPECT_EQ(given.EnableServiceID, "1024");
    EXPECT_EQ(given.StartDateMJD, k2100.mjd);
    EXPECT_EQ(given.RecordSec, 5400u);
    // The stamp comes from the given start, not from now, and the colon and slash in the title
    // each become an underscore while the space stays.
    EXPECT_EQ(given.File, "20080320-2100-映画_ 前_後編");

    // Without a start the given values do not apply.
    ScheduleEntry noStart = MakeTimeReservation("/rec", 1, 1024, nullptr, 5400, nullptr, now);
    EXPECT_EQ(noStart.Flag, SCHF_DATE);
    EXPECT_EQ(noStart.RecordSec, 1800u);

    ScheduleEntry ev = MakeEventReservation("/rec", 0, 0, 0x0400, 0x1234, nullptr, now);
    EXPECT_EQ(ev.Flag, SCHF_EVENT | SCHF_SERVICE);
    EXPECT_EQ(ev.ServiceID, 0x0400);
    EXPECT_EQ(ev.EventID, 0x1234);
    EXPECT_EQ(ev.EnableServiceID, "1024");
    // A zero date marks a start not yet known, so the file name below is stamped with now instead.
    EXPECT_EQ(ev.StartDateMJD, 0u);
    EXPECT_EQ(ev.File, "20261224-2059");
    EXPECT_EQ(MakeScheduleRow(ev).start, "不明(ID=0000:0000:0400:1234)");
    // A named event uses the name alone, without the date stamp that a time reservation puts
    // before it.
    EXPECT_EQ(MakeEventReservation("/rec", 1, 2, 3, 4, "ニュース", now).File, "ニュース");
}

TEST(ScheduleEntryNames, SafeFileNameComponent)
{
    // Each forbidden or control character becomes one underscore, so the length is kept. Only the
    // exact names "." and "..", which mean directories, get an underscore in front; three dots are
    // an ordinary name, and an empty name stays empty.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"ニュース７", "ニュース７"}, {"a\\b/c:d", "a_b_c_d"}, {"*?\"<>|", "______"},
        {"tab\there\n", "tab_here_"}, {".", "_."},               {"..", "_.."},
        {"...", "..."},               {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeFileNameComponent(c.in), c.out) << c.in;
}

}  // namespace
