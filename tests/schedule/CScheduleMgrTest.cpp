/*
 * Drives CScheduleMgr through its public calls: entries are put in, finished, saved and loaded,
 * and the outcome is read back from the two lists, the ini text or the recorded dialogs. The Mgr
 * fixture supplies scripted answers to questions and a poster whose queued work waits for Drain,
 * so a test can look at the state before and after that work has run. Indexes passed to PutEntry
 * and FinishEntry count along the sorted pending list, and -1 tells PutEntry to add. The ini tests
 * mostly load into a second manager, so that what they see must have come through the file.
 */
#include "schedule/CScheduleMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/ManualPoster.h"
#include "support/ScriptedUiServices.h"
#include "ScheduleTestUtil.h"

using namespace torvex;

using namespace schedtest;

namespace {

const char kOverlapText[] = "録画予約時間が重複しています。\n重複予約を強行しますか？";

// Binary mode leaves \r\n as it is, so the ini tests can compare line endings too. A file that
// can't be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& p, const std::string& text)
{
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// The order of the members matters: ui and poster must exist before mgr's constructor receives
// them, and must still exist while mgr is destroyed.
struct Mgr {
    ScriptedUiServices ui;
    ManualPoster poster;
    CScheduleMgr mgr{nullptr, ui, poster};
    int refreshes = 0;

    Mgr()
    {
        // The lambda captures nothing and finds its fixture through the user pointer, so a Mgr has
        // to stay at its address for as long as a refresh may run.
        mgr.SetRefreshProc([](void* user) { ++static_cast<Mgr*>(user)->refreshes; }, this);
    }
    // The same record also holds plain messages, such as the one for a failed save, so only the
    // yes/no kind is counted.
    int Questions() const
    {
        int n = 0;
        for (const auto& s : ui.shown)
            n += s.kind == "yesno";
        return n;
    }
};

// In stored form this is day 54545 and second 75600 (21 * 3600), the numbers the ini tests expect.
const MjdTime k2100 = At(2008, 3, 20, 21, 0, 0);

TEST(ScheduleOrder, KnownStartsFirstThenWaitingEventsByIds)
{
    Mgr m;
    ScheduleEntry late = DateEntry(k2100, 60);
    ScheduleEntry early = DateEntry(At(2008, 3, 20, 20, 0, 0), 60);
    ScheduleEntry ev1 = EventEntry(0x0401, 0x0010);
    ScheduleEntry ev2 = EventEntry(0x0400, 0x0020);
    // Put in by neither time nor id, so the order checked below has to come from the manager.
    for (const ScheduleEntry& e : {ev1, late, ev2, early})
        ASSERT_EQ(m.mgr.PutEntry(e, -1), 1);
    auto p = m.mgr.GetPending();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0], early);
    EXPECT_EQ(p[1], late);
    // The service id decides before the event id: 0x0400 goes ahead of 0x0401 although its event
    // id, 0x0020, is the larger one.
    EXPECT_EQ(p[2], ev2);
    EXPECT_EQ(p[3], ev1);

    // An event-type entry with a known start sorts by its start.
    ScheduleEntry known = ev1;
    known.StartDateMJD = k2100.mjd;
    // One second before the late entry, 75599 against 75600, so the start alone must put it first.
    known.StartTimeSec = k2100.seconds - 1;
    EXPECT_TRUE(EntryLess(known, late));
    EXPECT_TRUE(EntryLess(known, ev2));
    // An entry is never less than itself; sorting needs such a strict order.
    EXPECT_FALSE(EntryLess(ev2, ev2));
}

TEST(ScheduleOverlap, DateEntriesAskAtSharedSecondsOnly)
{
    // The stored entry runs from 21:00:00 to 22:00:00, and both end points count as shared. A
    // minute from 20:59:00 ends at 21:00:00 and asks, while one from 20:58:59 ends at 20:59:59 and
    // does not.
    struct Case {
        const char* what;
        ScheduleEntry entry;
        bool asks;
    } cases[] = {
        {"inside", DateEntry(At(2008, 3, 20, 21, 30, 0), 900), true},
        {"starts at the end", DateEntry(At(2008, 3, 20, 22, 0, 0), 60), true},
        {"starts after the end", DateEntry(At(2008, 3, 20, 22, 0, 1), 60), false},
        {"ends at the start", DateEntry(At(2008, 3, 20, 20, 59, 0), 60), true},
        {"ends before the start", DateEntry(At(2008, 3, 20, 20, 58, 59), 60), false},
        {"event type, same time", [] {
             // Lies wholly inside the stored hour, from 21:00 to 21:10, so only its event type can
             // keep the question away.
             ScheduleEntry e = EventEntry(1, 2);
             e.StartDateMJD = k2100.mjd;
             e.StartTimeSec = k2100.seconds;
             e.RecordSec = 600;
             return e;
         }(), false},
    };
    for (const Case& c : cases) {
        Mgr m;
        ASSERT_EQ(m.mgr.PutEntry(DateEntry(k2100, 3600), -1), 1);
        m.ui.yesNoAnswers = {true};
        // The result is 1 whether or not a question came, since the scripted answer is yes; the
        // count on the next line tells the cases apart.
        EXPECT_EQ(m.mgr.PutEntry(c.entry, -1), 1) << c.what;
        EXPECT_EQ(m.Questions(), c.asks ? 1 : 0) << c.what;
        if (c.asks) {
            EXPECT_EQ(m.ui.shown.back().text, kOverlapText);
            EXPECT_EQ(m.ui.shown.back().caption, "録画予約");
        }
    }
}

TEST(ScheduleOverlap, RefusalStoresNothingAndReplacementSkipsItself)
{
    Mgr m;
    ASSERT_EQ(m.mgr.PutEntry(DateEntry(k2100, 3600), -1), 1);
    m.ui.yesNoAnswers = {false};
    EXPECT_EQ(m.mgr.PutEntry(DateEntry(At(2008, 3, 20, 21, 30, 0), 60), -1), 0);
    EXPECT_EQ(m.mgr.GetPending().size(), 1u);

    // Waiting event entries (unknown start) take no part in the check.
    ASSERT_EQ(m.mgr.PutEntry(EventEntry(5, 6), -1), 1);
    // Runs from 21:10 to 22:00, inside the very entry it replaces at index 0. The count stays at
    // the one question refused above, which shows that the replaced entry is left out of the
    // check.
    ScheduleEntry edited = DateEntry(At(2008, 3, 20, 21, 10, 0), 3000);
    EXPECT_EQ(m.mgr.PutEntry(edited, 0), 1);
    EXPECT_EQ(m.Questions(), 1);
    EXPECT_EQ(m.mgr.GetPending()[0], edited);

    // Two entries are pending, so index 2 is just past the end, and -2 is not the value that adds.
    // Both are turned down with 0.
    EXPECT_EQ(m.mgr.PutEntry(edited, 2), 0);
    EXPECT_EQ(m.mgr.PutEntry(edited, -2), 0);
}

// The processing thread takes the lock for every packet of a recording; the
// question must be open with the lock free.
class LockProbingUi : public ScriptedUiServices {
public:
    // Set after construction, because the manager needs this object before it exists itself.
    CScheduleMgr* mgr = nullptr;
    std::atomic<bool> otherThreadGotLock{false};
    bool AskYesNo(const std::string& text, const std::string& caption) override
    {
        // The probe runs on its own thread and is not joined: if the lock were held during the
        // question, a join here would wait for ever and the test would hang instead of failing.
        std::thread([this] {
            uint8_t packet[188] = {0x47};
            mgr->OnRunData(packet, sizeof packet, 0);
            otherThreadGotLock = true;
        }).detach();
        // Gives the probe up to 200 * 10 ms, about two seconds, and goes on as soon as it has come
        // through.
        for (int i = 0; i < 200 && !otherThreadGotLock; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ScriptedUiServices::AskYesNo(text, caption);
    }
};

TEST(ScheduleOverlap, QuestionIsAskedWithoutTheLock)
{
    LockProbingUi ui;
    ManualPoster poster;
    CScheduleMgr mgr(nullptr, ui, poster);
    ui.mgr = &mgr;
    ASSERT_EQ(mgr.PutEntry(DateEntry(k2100, 3600), -1), 1);
    // Same start, so the question is asked. No answer is scripted, and the expected 1 relies on
    // the scripted services saying yes by themselves.
    EXPECT_EQ(mgr.PutEntry(DateEntry(k2100, 60), -1), 1);
    EXPECT_TRUE(ui.otherThreadGotLock);
}

TEST(ScheduleFinish, RepeatsAndOutcomes)
{
    Mgr m;
    ASSERT_EQ(m.mgr.PutEntry(DateEntry(k2100, 3600, SCHF_DAILY), -1), 1);
    // Removal leaves nothing in the finished list, yet a daily entry still gets its successor one
    // day later.
    EXPECT_EQ(m.mgr.FinishEntry(SCH_REMOVE, 0), 1);
    EXPECT_TRUE(m.mgr.GetFinished().empty());
    auto p = m.mgr.GetPending();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].StartDateMJD, k2100.mjd + 1);
    EXPECT_EQ(p[0].StartTimeSec, k2100.seconds);
    EXPECT_EQ(GetState(p[0]), SCHS_NONE);

    Mgr w;
    // Ends at 00:09:50 on the following day, so a successor counted from the end instead of the
    // start would land on the wrong date.
    ScheduleEntry weekly = DateEntry(At(2008, 3, 20, 23, 59, 50), 600, SCHF_WEEKLY);
    // Begins as recording to show that the finished copy takes the outcome and the successor goes
    // back to no state.
    SetState(weekly, SCHS_RECORDING);
    ASSERT_EQ(w.mgr.PutEntry(weekly, -1), 1);
    EXPECT_EQ(w.mgr.FinishEntry(SCHS_ENDED, 0), 1);
    auto f = w.mgr.GetFinished();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(GetState(f[0]), SCHS_ENDED);
    EXPECT_EQ(f[0].StartDateMJD, weekly.StartDateMJD);
    p = w.mgr.GetPending();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].StartDateMJD, weekly.StartDateMJD + 7);
    EXPECT_EQ(p[0].StartTimeSec, weekly.StartTimeSec);
    EXPECT_EQ(GetState(p[0]), SCHS_NONE);

    // A single entry leaves no successor; an error outcome is recorded.
    Mgr s;
    ASSERT_EQ(s.mgr.PutEntry(DateEntry(k2100, 60), -1), 1);
    EXPECT_EQ(s.mgr.FinishEntry(SCHS_ERROR, 0), 1);
    EXPECT_TRUE(s.mgr.GetPending().empty());
    ASSERT_EQ(s.mgr.GetFinished().size(), 1u);
    EXPECT_EQ(GetState(s.mgr.GetFinished()[0]), SCHS_ERROR);
    // The pending list is empty by now, so index 0 is out of range just as -1 is, and neither call
    // adds to the finished list.
    EXPECT_EQ(s.mgr.FinishEntry(SCHS_ENDED, 0), 0);
    EXPECT_EQ(s.mgr.FinishEntry(SCHS_ENDED, -1), 0);

    s.mgr.ClearFinished();
    EXPECT_TRUE(s.mgr.GetFinished().empty());
}

TEST(ScheduleFinish, OverlappingRepeatIsAskedLaterAndDroppedOnNo)
{
    for (bool answer : {false, true}) {
        Mgr m;
        ASSERT_EQ(m.mgr.PutEntry(DateEntry(k2100, 3600, SCHF_DAILY), -1), 1);
        // The daily repeat will run from 21:00 to 22:00 on the 21st, and this minute at 21:30
        // falls inside it.
        ScheduleEntry tomorrow = DateEntry(At(2008, 3, 21, 21, 30, 0), 60);
        ASSERT_EQ(m.mgr.PutEntry(tomorrow, -1), 1);
        m.ui.yesNoAnswers = {answer};
        EXPECT_EQ(m.mgr.FinishEntry(SCHS_ENDED, 0), 1);
        EXPECT_EQ(m.Questions(), 0);  // not while FinishEntry holds the lock
        // Runs the posted question, after FinishEntry has returned.
        m.poster.Drain();
        EXPECT_EQ(m.Questions(), 1);
        // No drops only the repeat and leaves the entry already stored; yes keeps both.
        EXPECT_EQ(m.mgr.GetPending().size(), answer ? 2u : 1u);
    }
}

TEST(ScheduleLists, ChangesPostOneRefreshEach)
{
    Mgr m;
    m.mgr.PutEntry(DateEntry(k2100, 60), -1);
    // Touches both lists, taking the entry from pending to finished, but still counts as one
    // change and one refresh.
    m.mgr.FinishEntry(SCHS_ENDED, 0);
    m.mgr.ClearFinished();
    EXPECT_EQ(m.refreshes, 0);  // only on the user-interface thread's turn
    m.poster.Drain();
    EXPECT_EQ(m.refreshes, 3);
}

TEST(ScheduleIni, WritesTheDocumentedLines)
{
    TempDir dir;
    Mgr m;
    ScheduleEntry e = DateEntry(k2100, 3600, SCHF_DAILY);
    e.Dir = "C:\\rec";
    e.File = "20080320-2100";
    SetState(e, SCHS_RECORDING);  // states are never stored
    ASSERT_EQ(m.mgr.PutEntry(e, -1), 1);
    auto path = dir.path() / "schedule.ini";
    ASSERT_NE(m.mgr.SaveSchedule(path.c_str()), 0);
    // The lines with a semicolon show the next value in readable form. Flag 0x00180000 is 1572864,
    // the date flag 524288 plus the daily flag 1048576, and 3600 seconds become "01:00: 0", with
    // the seconds padded by a space, not a zero.
    EXPECT_EQ(ReadFile(path),
              "[Torvex_Schedule]\r\nScheduleNum=1\r\n\r\n"
              "[Schedule_1]\r\n"
              ";0x00180000\r\n"
              "Flag=1572864\r\n"
              ";Start=2008/03/20 21:00\r\n"
              "StartDateMJD=54545\r\n"
              "StartTimeSec=75600\r\n"
              ";Rec=01:00: 0\r\n"
              "RecordSec=3600\r\n"
              "NetworkID=0\r\n"
              "StreamID=0\r\n"
              "ServiceID=0\r\n"
              "EventID=0\r\n"
              "Dir=C:\\rec\r\n"
              "File=20080320-2100\r\n"
              "Ext=.ts\r\n"
              "ChVal=0\r\n"
              "ChStr=\r\n"
              "EnableServiceID=\r\n"
              "\r\n");
}

// Writes to a fixed name inside dir, so a caller can load the same file again afterwards.
std::string SavedLines(CScheduleMgr& mgr, const TempDir& dir)
{
    auto path = dir.path() / "schedule.ini";
    EXPECT_NE(mgr.SaveSchedule(path.c_str()), 0);
    return ReadFile(path);
}

TEST(ScheduleIni, CommentsAndEventEntriesWithoutTimes)
{
    TempDir dir;
    Mgr m;
    ScheduleEntry ev = EventEntry(0x0400, 0x1234, SCHF_SERVICE);
    // These times put the event entry first in memory, but they are saved as zeros. After loading
    // it has no known start and sorts last, which is why it is looked up at index 3 below.
    ev.StartDateMJD = k2100.mjd;
    ev.StartTimeSec = k2100.seconds;
    ev.RecordSec = 1800;
    ev.EventKind = 3;
    ev.EventName = "ニュース";
    ASSERT_EQ(m.mgr.PutEntry(ev, -1), 1);
    ASSERT_EQ(m.mgr.PutEntry(DateEntry(At(2008, 3, 21, 0, 0, 0), 45), -1), 1);
    ASSERT_EQ(m.mgr.PutEntry(DateEntry(At(2008, 3, 21, 1, 0, 0), 5), -1), 1);
    ScheduleEntry open = DateEntry(At(2008, 3, 21, 2, 0, 0), SCH_UNDETERMINED);
    ASSERT_EQ(m.mgr.PutEntry(open, -1), 1);
    std::string text = SavedLines(m.mgr, dir);
    EXPECT_NE(text.find(";Start=0000/00/00 00:00\r\nStartDateMJD=0\r\nStartTimeSec=0\r\n;Rec=00:00: 0\r\nRecordSec=0\r\n"),
              std::string::npos);
    EXPECT_NE(text.find(";Rec=00:00:45\r\nRecordSec=45\r\n"), std::string::npos);
    EXPECT_NE(text.find(";Rec=00:00: 5\r\nRecordSec=5\r\n"), std::string::npos);
    EXPECT_NE(text.find("RecordSec=-1\r\n"), std::string::npos);

    // Loaded back: the event entry waits for its event again, the open
    // duration survives as all bits set.
    Mgr back;
    back.mgr.LoadSchedule((dir.path() / "schedule.ini").c_str());
    auto p = back.mgr.GetPending();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[3].Flag, SCHF_EVENT | SCHF_SERVICE);
    EXPECT_EQ(p[3].StartDateMJD, 0u);
    EXPECT_EQ(p[3].RecordSec, 0u);
    EXPECT_EQ(p[3].ServiceID, 0x0400);
    EXPECT_EQ(p[3].EventID, 0x1234);
    EXPECT_EQ(p[3].EnableServiceID, "1024");
    EXPECT_EQ(p[2].RecordSec, SCH_UNDETERMINED);
}

TEST(ScheduleIni, RoundTripKeepsEveryStoredField)
{
    TempDir dir;
    Mgr m;
    ScheduleEntry e = DateEntry(k2100, 5400, SCHF_WEEKLY | SCHF_CHVAL | SCHF_CHSTR | SCHF_SERVICE | SCHF_FILE);
    // The ids and channel value sit near the top of their ranges: 0x8000 and 0xFFFF would come
    // back negative through a signed 16-bit number.
    e.NetworkID = 0x7FE0;
    e.StreamID = 0x7FE1;
    e.ServiceID = 0xFFFF;
    e.EventID = 0x8000;
    e.Dir = "/srv/録画";
    e.File = "名前";
    e.Ext = ".m2ts";
    e.ChVal = 255;
    e.ChStr = "CH 27";
    e.EnableServiceID = "1024";
    ASSERT_EQ(m.mgr.PutEntry(e, -1), 1);
    m.mgr.SaveSchedule((dir.path() / "schedule.ini").c_str());

    Mgr back;
    back.mgr.LoadSchedule((dir.path() / "schedule.ini").c_str());
    ASSERT_EQ(back.mgr.GetPending().size(), 1u);
    EXPECT_EQ(back.mgr.GetPending()[0], e);
    // The remembered path serves a later save without one.
    EXPECT_NE(back.mgr.SaveSchedule(nullptr), 0);
    // Never given a path by a load or a save, so it has nowhere to write and returns 0.
    Mgr none;
    EXPECT_EQ(none.mgr.SaveSchedule(nullptr), 0);
}

TEST(ScheduleIni, LoadsDamagedFiles)
{
    TempDir dir;
    auto path = dir.path() / "schedule.ini";
    WriteFile(path,
              "[Torvex_Schedule]\nScheduleNum=4\n"
              "[Schedule_1]\nFlag=524288\nStartDateMJD=54545x\nStartTimeSec=abc\nRecordSec=-1\nServiceID=70000\n"
              "ChVal=258\nDir=" + std::string(400, 'd') + "\n"
              // Schedule_2 missing
              "[schedule_3]\nFlag=8\nStartDateMJD=54540\n"  // neither type: kept
              "[Schedule_4]\nFlag=0\n"                      // skipped
              "[Schedule_5]\nFlag=524288\n"                 // beyond ScheduleNum
              "[Schedule_04]\nFlag=524288\n");              // not the name %d writes
    // This entry must be gone after the load, which replaces the pending list instead of adding to
    // it.
    Mgr m;
    m.mgr.PutEntry(DateEntry(k2100, 60), -1);
    m.mgr.LoadSchedule(path.c_str());
    auto p = m.mgr.GetPending();
    // Schedule_1 and schedule_3 are left, so section names match without regard to case. The
    // latter comes first because day 54540 is before 54545.
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].Flag, 8u);
    EXPECT_EQ(p[1].Flag, SCHF_DATE);
    // Digits count up to the first other character, so "54545x" still gives the day, while "abc"
    // has none and gives 0.
    EXPECT_EQ(p[1].StartDateMJD, 54545u);
    EXPECT_EQ(p[1].StartTimeSec, 0u);
    EXPECT_EQ(p[1].RecordSec, SCH_UNDETERMINED);
    // Ids beyond their bits are refused, not cut to some other service's.
    EXPECT_EQ(p[1].ServiceID, 0);
    // Cut to their low bits, 70000 would have become service 4464 and 258 channel value 2.
    EXPECT_EQ(p[1].ChVal, 0);
    // The 400 characters in the file are shortened to 259, and the entry is kept.
    EXPECT_EQ(p[1].Dir.size(), 259u);

    // A count far beyond the sections there costs nothing.
    WriteFile(path, "[Torvex_Schedule]\nScheduleNum=2147483647\n[Schedule_2147483647]\nFlag=524288\n");
    // Without a path the one from the earlier load is used. The only section carries the highest
    // number the count allows, so it has to be found without trying every number below it.
    m.mgr.LoadSchedule(nullptr);
    EXPECT_EQ(m.mgr.GetPending().size(), 1u);

    // No file: an empty schedule.
    m.mgr.LoadSchedule((dir.path() / "missing.ini").c_str());
    EXPECT_TRUE(m.mgr.GetPending().empty());
}

TEST(ScheduleIni, TextWithLineBreaksCannotForgeEntries)
{
    TempDir dir;
    Mgr m;
    ScheduleEntry e = DateEntry(k2100, 60);
    // Written as it stands, this name would end its own line and open a second section with the
    // date flag set.
    e.File = "x\r\n[Schedule_2]\r\nFlag=524288";
    ASSERT_EQ(m.mgr.PutEntry(e, -1), 1);
    m.mgr.SaveSchedule((dir.path() / "schedule.ini").c_str());
    Mgr back;
    back.mgr.LoadSchedule((dir.path() / "schedule.ini").c_str());
    EXPECT_EQ(back.mgr.GetPending().size(), 1u);
}

// A save that fails is shown, with the file and the system's reason: the
// user would otherwise lose the session's reservations without a word.
TEST(ScheduleIni, UnwritablePathFailsWithAMessage)
{
    Mgr m;
    EXPECT_EQ(m.mgr.SaveSchedule("/nonexistent-dir/schedule.ini"), 0);
    ASSERT_EQ(m.ui.shown.size(), 1u);
    EXPECT_EQ(m.ui.shown[0].kind, "message");
    EXPECT_NE(m.ui.shown[0].text.find("/nonexistent-dir/schedule.ini"), std::string::npos);
    EXPECT_NE(m.ui.shown[0].text.find("No such file or directory"), std::string::npos) << m.ui.shown[0].text;
    // The reason stays available on its own after the message, without the path.
    EXPECT_EQ(m.mgr.GetFileError(), "No such file or directory");
}

}  // namespace

// Margins are keys of their own: written only when an entry sets them, read
// into their range, and a file without them reads as it always did.
TEST(ScheduleIni, MarginsAreExtraKeysOfTheirEntry)
{
    TempDir dir;
    const auto path = dir.path() / "schedule.ini";
    {
        // The inner block closes the stream, so the whole text is in the file before it is loaded.
        std::ofstream out(path, std::ios::binary);
        out << "[Torvex_Schedule]\r\nScheduleNum=4\r\n"
               "[Schedule_1]\r\nFlag=524288\r\nStartDateMJD=54545\r\nStartTimeSec=75600\r\nRecordSec=600\r\n"
               "StartMarginSec=60\r\nEndMarginSec=120\r\nSomeFutureKey=7\r\n"
               "[Schedule_2]\r\nFlag=524288\r\nStartDateMJD=54546\r\nStartTimeSec=0\r\nRecordSec=60\r\n"
               "[Schedule_3]\r\nFlag=524288\r\nStartDateMJD=54547\r\nStartTimeSec=0\r\nRecordSec=60\r\n"
               "StartMarginSec=-5\r\nEndMarginSec=999999\r\n"
               "[Schedule_4]\r\nFlag=524288\r\nStartDateMJD=54548\r\nStartTimeSec=0\r\nRecordSec=60\r\n"
               "StartMarginSec=0\r\n";
    }
    Mgr m;
    m.mgr.LoadSchedule(path.c_str());
    auto p = m.mgr.GetPending();
    ASSERT_EQ(p.size(), 4u);
    // The start days rise with the section numbers, so row i belongs to section i + 1. A negative
    // margin falls back to the default, one that is too large is held at the maximum, and 0 is a
    // real margin, distinct from the default.
    struct Want {
        int32_t start, end;
    } want[] = {{60, 120}, {kMarginDefault, kMarginDefault}, {kMarginDefault, kMarginMax}, {0, kMarginDefault}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(p[i].StartMarginSec, want[i].start) << i;
        EXPECT_EQ(p[i].EndMarginSec, want[i].end) << i;
    }

    ASSERT_NE(m.mgr.SaveSchedule(nullptr), 0);
    const std::string text = ReadFile(path);
    // Margins do not come between the older keys; they follow EnableServiceID at the end of the
    // section.
    EXPECT_NE(text.find("RecordSec=600\r\nNetworkID="), std::string::npos);
    EXPECT_NE(text.find("EnableServiceID=\r\nStartMarginSec=60\r\nEndMarginSec=120\r\n\r\n"), std::string::npos) << text;
    // The file is written anew from the entries, so a key the loader does not know is lost on
    // saving.
    EXPECT_EQ(text.find("SomeFutureKey"), std::string::npos);
    Mgr back;
    back.mgr.LoadSchedule(path.c_str());
    // Compares whole entries, so default margins must also come back as the default after being
    // left out of the file.
    EXPECT_EQ(back.mgr.GetPending(), p);
}
