#include "schedule/CScheduleMgr.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <cstdio>

#include "device/CDTV_Base.h"
#include "platform/ManualPoster.h"
#include "support/ScriptedUiServices.h"
#include "ScheduleTestUtil.h"
#include "TsFixtures.h"

using namespace torvex;

using namespace schedtest;

namespace {

// A tuner that only records the channel commands it gets.
class ChannelDevice : public CDTV_Base {
public:
    uint32_t caps = DTVCAP_CHANNELS | DTVCAP_STRING;
    std::vector<int32_t> channels;
    std::vector<std::string> strings;

    int Open(const char*, void*, const char*) override { return 1; }
    void Close() override {}
    int IsOpen() override { return 1; }
    uint32_t GetCaps() override { return caps; }
    uint32_t GetDeviceCount() override { return 1; }
    int GetDeviceName(uint32_t, char*, uint32_t) override { return 0; }
    uint32_t GetEndpointCount(uint32_t) override { return 0; }
    int GetEndpointInfo(uint32_t, uint32_t, EndpointInfo*) override { return 0; }
    int CheckEndpoint(uint32_t, uint8_t) override { return 0; }
    int StartTransfer(uint32_t, uint16_t, uint16_t) override { return 0; }
    int StopTransfer() override { return 0; }
    int IsTransferring() override { return 0; }
    int SetChannel(int32_t channel) override
    {
        channels.push_back(channel);
        return 0;  // failures are ignored
    }
    int SendString(const char* text) override
    {
        strings.push_back(text);
        return 0;
    }
};

// The manager wired as the main window wires it, driven by explicit ticks.
struct Runner {
    ScriptedUiServices ui;
    ManualPoster poster;
    ChannelDevice device;
    FakeEngine engine;
    CScheduleMgr mgr{&device, ui, poster};
    TempDir dir;

    Runner()
    {
        mgr.SetScheduleFilterProc(&FakeEngine::FilterProc, &engine);
        mgr.SetEventByIdProc(&FakeEngine::ById, &engine);
        mgr.SetEventOnAirProc(&FakeEngine::OnAir, &engine);
        mgr.SetDefaultFolder(dir.str());
    }
    // What the status refresh does: hand over the time, read the line, and
    // let the user-interface thread handle the posted tick.
    std::string TickAt(const MjdTime& now)
    {
        mgr.PostTick(now);
        std::string status = mgr.GetScheduleStatus();
        poster.Drain();
        return status;
    }
    void Add(ScheduleEntry e)
    {
        if (e.Dir.empty())
            e.Dir = dir.str();
        ASSERT_EQ(mgr.PutEntry(e, -1), 1);
    }
    uint32_t RunState()
    {
        ScheduleEntry e;
        return mgr.GetRunEntry(&e) ? GetState(e) : 0xFF;
    }
    bool Recording() { return RunState() == SCHS_RECORDING; }
    // Bytes let through by the latest filter, or by the one of generation.
    void Feed(const std::string& bytes) { Feed(bytes, engine.Generation()); }
    void Feed(const std::string& bytes, uint32_t generation)
    {
        mgr.OnRunData(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                      generation);
    }
};

MjdTime Plus(MjdTime t, int64_t seconds)
{
    MjdTimeAdd(&t, seconds);
    return t;
}

std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const MjdTime k2100 = At(2008, 3, 20, 21, 0, 0);

TEST(ScheduleRunner, DateEntryTimelineSecondBySecond)
{
    Runner r;
    r.Add(DateEntry(k2100, 600));
    MjdTime prepared{}, begun{}, stopped{};
    for (MjdTime t = At(2008, 3, 20, 20, 58, 0); TimeSeconds(t) <= TimeSeconds(At(2008, 3, 20, 21, 10, 5));
         MjdTimeAdd(&t, 1)) {
        r.TickAt(t);
        if (!prepared.mjd && r.RunState() == SCHS_PREPARING)
            prepared = t;
        if (!begun.mjd && r.Recording())
            begun = t;
        if (r.Recording())
            r.Feed(std::string(188, static_cast<char>(t.seconds & 0xFF)));
        if (begun.mjd && !stopped.mjd && r.RunState() == 0xFF)
            stopped = t;
    }
    EXPECT_EQ(prepared, At(2008, 3, 20, 20, 59, 31));
    EXPECT_EQ(begun, At(2008, 3, 20, 20, 59, 56));
    EXPECT_EQ(stopped, At(2008, 3, 20, 21, 10, 2));

    EXPECT_TRUE(r.mgr.GetPending().empty());
    ASSERT_EQ(r.mgr.GetFinished().size(), 1u);
    EXPECT_EQ(MakeScheduleRow(r.mgr.GetFinished()[0]).type, "日付[ 終了 ]");
    // Every packet fed from the beginning to the stop is in the file, in order.
    std::string file = ReadFile(r.dir.path() / "20080320-2100.ts");
    int64_t packets = TimeSeconds(At(2008, 3, 20, 21, 10, 1)) - TimeSeconds(begun) + 1;
    ASSERT_EQ(file.size(), static_cast<size_t>(packets * 188));
    EXPECT_EQ(static_cast<uint8_t>(file[0]), begun.seconds & 0xFF);
    // Without a service limit, tap 1's filter is cleared (when prepared and
    // when the recording begins).
    ASSERT_EQ(r.engine.filters.size(), 2u);
    for (const auto& f : r.engine.filters) {
        EXPECT_TRUE(f.programs.empty());
        EXPECT_TRUE(f.pids.empty());
    }
}

TEST(ScheduleRunner, StatusLines)
{
    struct Case {
        int64_t secondsBefore;  // tick time relative to 21:00:00
        const char* expected;
    } countdown[] = {
        {120, "録画開始まであと1:30"},   {89, "録画開始まであと59秒"},
        {91, "録画開始まであと1:01"},    {90, "録画開始まであと60秒"},
        {61, "録画開始まであと31秒"},    {31, "録画開始まであと01秒"},
        {30, ""},                        {30 + 86399, "録画開始まであと1439:59"},
        {30 + 86400, "1日以内に予約はありません"},
    };
    for (const Case& c : countdown) {
        Runner r;
        r.Add(DateEntry(k2100, 600));
        EXPECT_EQ(r.TickAt(Plus(k2100, -c.secondsBefore)), c.expected) << c.secondsBefore;
    }

    Runner r;
    EXPECT_EQ(r.mgr.GetScheduleStatus(), "");  // empty schedule
    r.Add(DateEntry(k2100, 600));
    EXPECT_EQ(r.mgr.GetScheduleStatus(), "");  // no tick yet
    r.TickAt(Plus(k2100, -29));                // prepares
    EXPECT_EQ(r.TickAt(Plus(k2100, -20)), "予約録画準備中(開始まで15秒)");
    EXPECT_EQ(r.TickAt(Plus(k2100, -6)), "予約録画準備中(開始まで01秒)");
    EXPECT_EQ(r.TickAt(Plus(k2100, -5)), "");
    r.TickAt(Plus(k2100, -4));
    ASSERT_TRUE(r.Recording());
    for (int i = 0; i < 6000; ++i)  // 1.1 MB of packets: one block reaches the disk
        r.Feed(std::string(188, 'x'));
    // Written and free megabytes: at least one block written, some space left.
    unsigned long long written = 0, free = 0;
    char tail = 0;
    std::string recording = r.TickAt(k2100);
    EXPECT_EQ(std::sscanf(recording.c_str(), "予約録画中(%lluMB 残%llu MB%c", &written, &free, &tail), 3) << recording;
    EXPECT_EQ(tail, ')');
    EXPECT_GE(written, 1u);
    EXPECT_GT(free, 0u);

    Runner w;
    w.Add(EventEntry(0x0400, 0x1234, SCHF_SERVICE));
    EXPECT_EQ(w.mgr.GetScheduleStatus(), "");  // no time before the first tick
    EXPECT_EQ(w.TickAt(k2100), "イベント情報取得待ち");
}

TEST(ScheduleRunner, EventEntryFollowsItsEvent)
{
    Runner r;
    r.Add(DateEntry(At(2008, 3, 20, 23, 0, 0), 60));
    r.Add(EventEntry(0x0400, 0x1234, SCHF_SERVICE));
    r.TickAt(At(2008, 3, 20, 18, 0, 0));
    EXPECT_EQ(r.mgr.GetPending()[1].StartDateMJD, 0u);

    r.engine.events[{0x0400, 0x1234}] = FakeEngine::Event(0x0400, 0x1234, 3, 5, k2100, 1800, "ニュース");
    r.TickAt(At(2008, 3, 20, 18, 0, 1));
    auto p = r.mgr.GetPending();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].EventID, 0x1234);  // moved before the 23:00 entry
    EXPECT_EQ(p[0].StartDateMJD, k2100.mjd);
    EXPECT_EQ(p[0].StartTimeSec, k2100.seconds);
    EXPECT_EQ(p[0].RecordSec, 1800u);
    EXPECT_EQ(p[0].EventName, "ニュース");
    EXPECT_EQ(p[0].EventKind, 3);
    EXPECT_EQ(p[0].EventVersion, 5);
    EXPECT_EQ(r.TickAt(At(2008, 3, 20, 20, 58, 0)), "録画開始まであと1:30");

    // The same event now from present/following, moved by ten minutes.
    r.engine.events[{0x0400, 0x1234}] = FakeEngine::Event(0x0400, 0x1234, 1, 5, Plus(k2100, 600), -1, "ニュース");
    r.TickAt(At(2008, 3, 20, 20, 58, 1));
    p = r.mgr.GetPending();
    EXPECT_EQ(p[0].EventKind, 1);
    EXPECT_EQ(p[0].StartTimeSec, k2100.seconds + 600);
    EXPECT_EQ(p[0].RecordSec, SCH_UNDETERMINED);
    EXPECT_EQ(MakeScheduleRow(p[0]).duration, "未定");
}

TEST(ScheduleRunner, EventTimesChangingWhileRecordingMoveTheEnd)
{
    Runner r;
    r.Add(EventEntry(0x0400, 0x1234, SCHF_SERVICE));
    r.engine.events[{0x0400, 0x1234}] = FakeEngine::Event(0x0400, 0x1234, 1, 1, k2100, 600, "A");
    r.TickAt(Plus(k2100, -100));
    r.TickAt(Plus(k2100, -4));
    ASSERT_TRUE(r.Recording());
    // Lengthened by the broadcaster during the recording.
    r.engine.events[{0x0400, 0x1234}] = FakeEngine::Event(0x0400, 0x1234, 1, 2, k2100, 1200, "A");
    r.TickAt(Plus(k2100, 300));
    r.TickAt(Plus(k2100, 602));
    EXPECT_TRUE(r.Recording());
    r.TickAt(Plus(k2100, 1201));
    EXPECT_TRUE(r.Recording());
    r.TickAt(Plus(k2100, 1202));
    EXPECT_FALSE(r.Recording());
    ASSERT_EQ(r.mgr.GetFinished().size(), 1u);
    EXPECT_EQ(r.mgr.GetFinished()[0].RecordSec, 1200u);
}

TEST(ScheduleRunner, WaitsWhileThePreviousProgrammeRunsOnWithoutEnd)
{
    Runner r;
    r.Add(EventEntry(0x0400, 0x1234, SCHF_SERVICE));
    r.engine.events[{0x0400, 0x1234}] = FakeEngine::Event(0x0400, 0x1234, 1, 1, k2100, 600, "B");
    // A live programme before it, whose end is not announced.
    r.engine.onAir[0x0400] = FakeEngine::Event(0x0400, 0x1111, 1, 1, Plus(k2100, -3600), -1, "Live");
    r.TickAt(Plus(k2100, -60));
    r.TickAt(Plus(k2100, -10));
    ASSERT_EQ(r.RunState(), SCHS_PREPARING);
    for (int s = -4; s <= 700; s += 100) {
        EXPECT_EQ(r.TickAt(Plus(k2100, s + 1)), s == -4 ? "" : "終了時刻未定の為待機中") << s;
        EXPECT_FALSE(r.Recording());
    }
    EXPECT_EQ(r.RunState(), SCHS_PREPARING);  // kept, never ended meanwhile

    // The live programme ends; ours is on air 15 minutes late with new times.
    MjdTime late = Plus(k2100, 900);
    r.engine.onAir[0x0400] = FakeEngine::Event(0x0400, 0x1234, 1, 2, late, 600, "B");
    r.engine.events[{0x0400, 0x1234}] = r.engine.onAir[0x0400];
    r.TickAt(Plus(late, 1));
    EXPECT_EQ(r.RunState(), 0xFFu);  // released once
    r.TickAt(Plus(late, 2));
    EXPECT_TRUE(r.Recording());  // prepared and begun again on the next tick
    EXPECT_TRUE(r.engine.filters.size() >= 1);
    EXPECT_EQ(r.mgr.GetRunPath(), (r.dir.path() / "20080320-2115-B.ts").string());
}

TEST(ScheduleRunner, OnAirProgrammeWithAnnouncedEndDoesNotHoldUp)
{
    Runner r;
    r.Add(EventEntry(0x0400, 0x1234, SCHF_SERVICE));
    r.engine.events[{0x0400, 0x1234}] = FakeEngine::Event(0x0400, 0x1234, 1, 1, k2100, 600, "B");
    r.engine.onAir[0x0400] = FakeEngine::Event(0x0400, 0x1111, 1, 1, Plus(k2100, -3600), 3600, "Before");
    r.TickAt(Plus(k2100, -60));
    r.TickAt(Plus(k2100, -4));
    EXPECT_TRUE(r.Recording());
}

TEST(ScheduleRunner, FileNames)
{
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"ニュース", "20080320-1900-ニュース.ts"},
        {"a\\b:c/d", "20080320-1900-a_b_c_d.ts"},
    };
    for (const Case& c : cases) {
        Runner r;
        const MjdTime t = At(2008, 3, 20, 19, 0, 0);
        r.Add(EventEntry(0x0400, 0x1234));
        r.engine.events[{0x0400, 0x1234}] = FakeEngine::Event(0x0400, 0x1234, 3, 1, t, 60, c.name);
        r.TickAt(Plus(t, -100));
        r.TickAt(Plus(t, -4));
        ASSERT_TRUE(r.Recording()) << c.name;
        std::filesystem::path path = r.mgr.GetRunPath();
        EXPECT_EQ(path.parent_path(), r.dir.path()) << c.name;
        EXPECT_EQ(path.filename().string(), c.file);
        EXPECT_TRUE(std::filesystem::exists(path));
    }

    // An existing file gets a numbered neighbour.
    Runner r;
    const MjdTime t = At(2008, 3, 20, 19, 0, 0);
    std::ofstream(r.dir.path() / "20080320-1900-ニュース.ts") << "old";
    r.Add(EventEntry(0x0400, 0x1234));
    r.engine.events[{0x0400, 0x1234}] = FakeEngine::Event(0x0400, 0x1234, 3, 1, t, 60, "ニュース");
    r.TickAt(Plus(t, -10));
    EXPECT_EQ(std::filesystem::path(r.mgr.GetRunPath()).filename().string(), "20080320-1900-ニュース_1.ts");
    EXPECT_EQ(ReadFile(r.dir.path() / "20080320-1900-ニュース.ts"), "old");

    // A named file: the extension only when the name has none.
    struct Named {
        const char* file;
        const char* ext;
        const char* expected;
    } named[] = {{"show", ".ts", "show.ts"},
                 {"show.m2ts", ".ts", "show.m2ts"},
                 {"show", "", "show"},
                 {"/etc/show", ".ts", "_etc_show.ts"},
                 {"../show.ts", "", ".._show.ts"}};
    for (const Named& n : named) {
        Runner q;
        ScheduleEntry e = DateEntry(k2100, 60, SCHF_FILE);
        e.File = n.file;
        e.Ext = n.ext;
        q.Add(e);
        q.TickAt(Plus(k2100, -10));
        EXPECT_EQ(q.mgr.GetRunPath(), (q.dir.path() / n.expected).string());
    }
}

TEST(ScheduleRunner, ServiceLimitExcludesOtherServicesStreams)
{
    Runner r;
    PmtEntry s1024[] = {{0x02, 0x0111}, {0x0F, 0x0112}};
    PmtEntry s1025[] = {{0x02, 0x0112}, {0x0F, 0x0121}, {0x06, 0x0122}};
    r.mgr.OnServiceStreams(1024, s1024, 2);
    r.mgr.OnServiceStreams(1025, s1025, 3);
    ScheduleEntry e = DateEntry(k2100, 600, SCHF_SERVICE);
    e.EnableServiceID = "1024";
    r.Add(e);
    // Set when prepared, so that it is in force before the first byte is
    // recorded, and again when the recording begins.
    r.TickAt(Plus(k2100, -10));
    ASSERT_EQ(r.engine.filters.size(), 1u);
    r.TickAt(Plus(k2100, -4));
    ASSERT_TRUE(r.Recording());
    ASSERT_EQ(r.engine.filters.size(), 2u);
    for (const auto& f : r.engine.filters) {
        EXPECT_EQ(f.programs, std::vector<uint16_t>{1024});
        EXPECT_EQ(f.pids, (std::vector<uint16_t>{0x0121, 0x0122}));
    }

    // A new PMT of the other service updates the set at once.
    PmtEntry s1025b[] = {{0x02, 0x0131}, {0x0F, 0x0121}, {0x0F, 0x0111}};
    r.mgr.OnServiceStreams(1025, s1025b, 3);
    ASSERT_EQ(r.engine.filters.size(), 3u);
    EXPECT_EQ(r.engine.filters[2].programs, std::vector<uint16_t>{1024});
    EXPECT_EQ(r.engine.filters[2].pids, (std::vector<uint16_t>{0x0121, 0x0131}));

    // A new stream forgets every service: only the PAT stays narrowed.
    r.mgr.OnStreamChange(0x7FE0);
    r.mgr.OnServiceStreams(1024, s1024, 2);
    ASSERT_EQ(r.engine.filters.size(), 4u);
    EXPECT_TRUE(r.engine.filters[3].pids.empty());
    EXPECT_EQ(r.engine.filters[3].programs, std::vector<uint16_t>{1024});
}

TEST(ScheduleRunner, PacketThatPassedThePreviousFilterStaysOutOfTheFile)
{
    // The engine hands the packet in hand as the filter changes over after
    // the change: it went through the filter before. The run knows it by the
    // older generation and drops it, whatever its PID; what the current
    // filter let through is written.
    Runner r;
    PmtEntry s1024[] = {{0x02, 0x0111}};
    PmtEntry s1025[] = {{0x02, 0x0121}};
    r.mgr.OnServiceStreams(1024, s1024, 1);
    r.mgr.OnServiceStreams(1025, s1025, 1);
    ScheduleEntry e = DateEntry(k2100, 600, SCHF_SERVICE);
    e.EnableServiceID = "1024";
    r.Add(e);
    r.TickAt(Plus(k2100, -4));
    ASSERT_TRUE(r.Recording());
    const uint32_t current = r.engine.Generation();
    ASSERT_GT(current, 1u) << "the filter was set when prepared and again when the recording began";
    auto packet = [](uint16_t pid, char fill) {
        const Bytes p = Packet(pid, 0, Bytes(184, static_cast<uint8_t>(fill)));
        return std::string(p.begin(), p.end());
    };
    r.Feed(packet(0x0121, 'x'), 0);            // decided before any filter of the run
    r.Feed(packet(0x0111, 'o'), current - 1);  // the service's own, but through the filter before
    r.Feed(packet(0x0111, 'k'), current);
    r.Feed(packet(0x0000, 'p'), current + 1);  // a later change of the same tap
    r.TickAt(Plus(k2100, 700));
    std::vector<std::filesystem::path> files;
    for (const auto& f : std::filesystem::directory_iterator(r.dir.path()))
        if (f.path().extension() == ".ts")  // the error log lies beside it
            files.push_back(f.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ReadFile(files[0]), packet(0x0111, 'k') + packet(0x0000, 'p'));
}

TEST(ScheduleRunner, ChannelSelectionWhenTheDeviceCan)
{
    for (uint32_t caps : {0u, 1u, 2u, 3u}) {
        Runner r;
        r.device.caps = caps;
        ScheduleEntry e = DateEntry(k2100, 60, SCHF_CHVAL | SCHF_CHSTR);
        e.ChVal = 27;
        e.ChStr = "CH27";
        r.Add(e);
        r.TickAt(Plus(k2100, -10));
        EXPECT_EQ(r.device.channels, (caps & 1) ? std::vector<int32_t>{27} : std::vector<int32_t>{}) << caps;
        EXPECT_EQ(r.device.strings, (caps & 2) ? std::vector<std::string>{"CH27"} : std::vector<std::string>{});
    }
}

TEST(ScheduleRunner, UnopenableFolderEndsAsErrorAndTheNextRuns)
{
    Runner r;
    ScheduleEntry gone = DateEntry(k2100, 600);
    gone.Dir = (r.dir.path() / "removed").string();
    std::filesystem::create_directories(gone.Dir);
    r.Add(gone);
    r.Add(DateEntry(Plus(k2100, 700), 600));
    r.TickAt(Plus(k2100, -20));
    std::filesystem::remove_all(gone.Dir);  // vanishes before the recording
    r.TickAt(Plus(k2100, -4));
    ASSERT_EQ(r.mgr.GetFinished().size(), 1u);
    EXPECT_EQ(MakeScheduleRow(r.mgr.GetFinished()[0]).type, "日付[ エラー ]");
    ASSERT_EQ(r.mgr.GetPending().size(), 1u);
    r.TickAt(Plus(k2100, 700 - 4));
    EXPECT_TRUE(r.Recording());
}

TEST(ScheduleRunner, RepeatIsAddedWhenTheRunStops)
{
    Runner r;
    r.Add(DateEntry(k2100, 60, SCHF_DAILY));
    r.TickAt(Plus(k2100, -4));
    ASSERT_TRUE(r.Recording());
    r.TickAt(Plus(k2100, 62));
    ASSERT_EQ(r.mgr.GetFinished().size(), 1u);
    auto p = r.mgr.GetPending();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].StartDateMJD, k2100.mjd + 1);
    EXPECT_EQ(GetState(p[0]), SCHS_NONE);
}

TEST(ScheduleRunner, DeleteWhileRecordingEndsOnTheNextTick)
{
    Runner r;
    r.Add(DateEntry(k2100, 600));
    r.TickAt(Plus(k2100, -4));
    ASSERT_TRUE(r.Recording());
    EXPECT_NE(r.mgr.IsEntryBusy(0), 0);
    EXPECT_EQ(r.mgr.FinishEntry(SCH_REMOVE, 0), 0);  // the run's entry stays
    EXPECT_EQ(r.mgr.DeleteEntry(0), 1);
    // Pressed again before the tick: still the running entry, not removed.
    EXPECT_EQ(r.mgr.DeleteEntry(0), 1);
    EXPECT_EQ(r.mgr.GetPending().size(), 1u);
    r.TickAt(Plus(k2100, 1));
    EXPECT_TRUE(r.Recording());
    r.TickAt(Plus(k2100, 2));
    EXPECT_FALSE(r.Recording());
    ASSERT_EQ(r.mgr.GetFinished().size(), 1u);
    EXPECT_EQ(GetState(r.mgr.GetFinished()[0]), SCHS_ENDED);
}

TEST(ScheduleRunner, DeletingOrEditingAPreparedEntryDropsItsRun)
{
    Runner r;
    r.Add(DateEntry(k2100, 600));
    r.Add(DateEntry(Plus(k2100, 3600), 600));
    r.TickAt(Plus(k2100, -20));
    ASSERT_EQ(r.RunState(), SCHS_PREPARING);
    EXPECT_EQ(r.mgr.DeleteEntry(0), 1);
    EXPECT_EQ(r.RunState(), 0xFFu);
    // The next entry is not held up by the dropped run.
    r.TickAt(Plus(k2100, 3600 - 4));
    EXPECT_TRUE(r.Recording());

    Runner e;
    e.Add(DateEntry(k2100, 600));
    e.TickAt(Plus(k2100, -20));
    ScheduleEntry moved = e.mgr.GetPending()[0];
    SetState(moved, SCHS_NONE);
    moved.StartTimeSec += 300;
    ASSERT_EQ(e.mgr.PutEntry(moved, 0), 1);
    e.TickAt(Plus(k2100, 2));  // the old time passes unrecorded, not ended
    EXPECT_TRUE(e.mgr.GetFinished().empty());
    e.TickAt(Plus(k2100, 300 - 4));
    EXPECT_TRUE(e.Recording());
}

TEST(ScheduleRunner, EntryOfNeitherTypeDoesNotHoldUpOthers)
{
    Runner r;
    ScheduleEntry odd = DateEntry(Plus(k2100, -3600), 60);
    odd.Flag = SCHF_SERVICE;  // as a damaged schedule.ini may hold it
    r.Add(odd);
    r.Add(DateEntry(k2100, 60));
    EXPECT_EQ(r.TickAt(Plus(k2100, -120)), "録画開始まであと1:30");
    r.TickAt(Plus(k2100, -4));
    EXPECT_TRUE(r.Recording());
    EXPECT_EQ(r.mgr.GetPending().size(), 2u);  // kept and listed
}

TEST(ScheduleRunner, PassedEntryThatNeverRanGivesWay)
{
    Runner r;
    r.Add(DateEntry(k2100, 600, SCHF_WEEKLY));
    r.Add(DateEntry(Plus(k2100, 3600), 600));
    // First tick after a long disconnection.
    r.TickAt(Plus(k2100, 1800));
    ASSERT_EQ(r.mgr.GetFinished().size(), 1u);
    EXPECT_EQ(GetState(r.mgr.GetFinished()[0]), SCHS_ERROR);
    auto p = r.mgr.GetPending();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].StartDateMJD, k2100.mjd + 7);
    r.TickAt(Plus(k2100, 3600 - 4));
    EXPECT_TRUE(r.Recording());
}

// Ticks several seconds apart (a busy machine): the tick that prepares the
// run comes before its begin time, the next only after the start.
TEST(ScheduleRunner, CoarseTicksPastTheStartOfAPreparedRunBeginItLate)
{
    Runner r;
    r.Add(DateEntry(k2100, 20));
    r.TickAt(Plus(k2100, -10));
    ASSERT_EQ(r.RunState(), SCHS_PREPARING);
    r.TickAt(Plus(k2100, 3));
    ASSERT_TRUE(r.Recording());
    r.Feed(std::string(188, 'G'));
    r.TickAt(Plus(k2100, 22));
    ASSERT_EQ(r.mgr.GetFinished().size(), 1u);
    EXPECT_EQ(GetState(r.mgr.GetFinished()[0]), SCHS_ENDED);
    EXPECT_EQ(ReadFile(r.dir.path() / "20080320-2100.ts"), std::string(188, 'G'));

    // No tick at all between the start and the end: nothing was recorded,
    // and the list says so.
    Runner late;
    late.Add(DateEntry(k2100, 20));
    late.TickAt(Plus(k2100, -10));
    ASSERT_EQ(late.RunState(), SCHS_PREPARING);
    late.TickAt(Plus(k2100, 25));
    EXPECT_EQ(late.RunState(), 0xFFu);
    ASSERT_EQ(late.mgr.GetFinished().size(), 1u);
    EXPECT_EQ(GetState(late.mgr.GetFinished()[0]), SCHS_ERROR);
    EXPECT_FALSE(std::filesystem::exists(late.dir.path() / "20080320-2100.ts"));
}

TEST(ScheduleRunner, RunningEntryEndsOnTheFirstTickAfterReconnecting)
{
    Runner r;
    r.Add(DateEntry(k2100, 600));
    r.TickAt(Plus(k2100, -4));
    ASSERT_TRUE(r.Recording());
    r.TickAt(Plus(k2100, 5000));
    EXPECT_FALSE(r.Recording());
    ASSERT_EQ(r.mgr.GetFinished().size(), 1u);
    EXPECT_EQ(GetState(r.mgr.GetFinished()[0]), SCHS_ENDED);
}

TEST(ScheduleRunner, PostedCallsAfterDestructionDoNothing)
{
    ScriptedUiServices ui;
    ManualPoster poster;
    {
        CScheduleMgr mgr(nullptr, ui, poster);
        mgr.PutEntry(DateEntry(k2100, 60), -1);
        mgr.PostTick(k2100);
    }
    EXPECT_EQ(poster.Drain(), 2);
}

}  // namespace

// When each reservation recorded, ticking every second from..to and feeding a
// packet a second while something records.
struct Recorded {
    std::map<std::string, std::pair<MjdTime, MjdTime>> spans;  // run path: first and last tick recording
};

Recorded TickThrough(Runner& r, MjdTime from, MjdTime to, const std::function<void(const MjdTime&)>& at = {})
{
    Recorded out;
    for (MjdTime t = from; TimeSeconds(t) <= TimeSeconds(to); MjdTimeAdd(&t, 1)) {
        if (at)
            at(t);
        r.TickAt(t);
        if (!r.Recording())
            continue;
        r.Feed(std::string(188, 'x'));
        auto [it, fresh] = out.spans.try_emplace(std::filesystem::path(r.mgr.GetRunPath()).filename().string(), t, t);
        it->second.second = t;
    }
    return out;
}

const MjdTime k1900 = At(2008, 3, 20, 19, 0, 0);

// A programme moved later just before its recording: nothing may be lost,
// neither it nor the reservation that now comes first.
TEST(ScheduleRunnerMoves, ProgrammeMovedAfterItsRunWasPreparedRecordsInItsNewSlotAndTheNextInItsOwn)
{
    struct Case {
        const char* what;
        int64_t moveAt;  // seconds from 19:00 at which the broadcaster moves it
    } cases[] = {
        {"while prepared", -20},
        {"just after the recording began", 10},
    };
    for (const Case& c : cases) {
        Runner r;
        r.Add(EventEntry(0x0400, 0x1234, SCHF_SERVICE));
        r.Add(DateEntry(Plus(k1900, 1200), 600));
        r.engine.events[{0x0400, 0x1234}] = FakeEngine::Event(0x0400, 0x1234, 1, 1, k1900, 600, "A");
        const MjdTime moved = Plus(k1900, 2400);
        Recorded rec = TickThrough(r, Plus(k1900, -60), Plus(k1900, 3600), [&](const MjdTime& t) {
            if (TimeSeconds(t) == TimeSeconds(k1900) + c.moveAt)
                r.engine.events[{0x0400, 0x1234}] = FakeEngine::Event(0x0400, 0x1234, 1, 2, moved, 600, "A");
        });
        ASSERT_EQ(rec.spans.count("20080320-1920.ts"), 1u) << c.what;
        EXPECT_EQ(rec.spans["20080320-1920.ts"].first, Plus(k1900, 1200 - 4)) << c.what;
        EXPECT_EQ(rec.spans["20080320-1920.ts"].second, Plus(k1900, 1800 + 1)) << c.what;
        ASSERT_EQ(rec.spans.count("20080320-1940-A.ts"), 1u) << c.what;
        EXPECT_EQ(rec.spans["20080320-1940-A.ts"].first, Plus(moved, -4)) << c.what;
        EXPECT_EQ(rec.spans["20080320-1940-A.ts"].second, Plus(moved, 600 + 1)) << c.what;
        EXPECT_TRUE(r.mgr.GetPending().empty()) << c.what;
        ASSERT_EQ(r.mgr.GetFinished().size(), 2u) << c.what;
        for (const ScheduleEntry& e : r.mgr.GetFinished())
            EXPECT_EQ(GetState(e), SCHS_ENDED) << c.what << " " << MakeScheduleRow(e).type;
        // The few seconds recorded before the move stay on disk.
        EXPECT_EQ(std::filesystem::exists(r.dir.path() / "20080320-1900-A.ts"), c.moveAt > 0) << c.what;
    }
}

TEST(ScheduleRunnerMoves, RecordingUnderWayEndsAtTheMovedEndPlusItsMargin)
{
    Runner r;
    ScheduleEntry a = EventEntry(0x0400, 0x1234, SCHF_SERVICE);
    a.EndMarginSec = 120;
    r.Add(a);
    r.Add(DateEntry(Plus(k1900, 1200), 900));
    r.engine.events[{0x0400, 0x1234}] = FakeEngine::Event(0x0400, 0x1234, 1, 1, k1900, 1200, "A");
    // On air, the programme is pushed back by five minutes.
    Recorded rec = TickThrough(r, Plus(k1900, -60), Plus(k1900, 2700), [&](const MjdTime& t) {
        if (TimeSeconds(t) == TimeSeconds(k1900) + 60)
            r.engine.events[{0x0400, 0x1234}] = FakeEngine::Event(0x0400, 0x1234, 1, 2, Plus(k1900, 300), 1200, "A");
    });
    EXPECT_EQ(rec.spans["20080320-1900-A.ts"].first, Plus(k1900, -4));
    EXPECT_EQ(rec.spans["20080320-1900-A.ts"].second, Plus(k1900, 300 + 1200 + 120 + 1));
    // The next one begins late, after the margin; the list says so.
    EXPECT_EQ(rec.spans["20080320-1920.ts"].first, Plus(k1900, 300 + 1200 + 120 + 2));
    ASSERT_EQ(r.mgr.GetFinished().size(), 2u);
    EXPECT_EQ(MakeScheduleRow(r.mgr.GetFinished()[1]).type, "日付[ 終了(開始遅れ 7分) ]");
}

TEST(ScheduleRunnerWaits, OpenEndedPredecessorHoldsTheReservationNoLongerThanTheSetWait)
{
    Runner r;
    ScheduleRunOptions o;
    o.maxWaitSec = 600;
    r.mgr.SetRunOptions(o);
    r.Add(EventEntry(0x0400, 0x1234, SCHF_SERVICE));
    r.engine.events[{0x0400, 0x1234}] = FakeEngine::Event(0x0400, 0x1234, 1, 1, k2100, 1800, "B");
    // The store never learns that the live programme ended.
    r.engine.onAir[0x0400] = FakeEngine::Event(0x0400, 0x1111, 1, 1, Plus(k2100, -3600), -1, "Live");
    Recorded rec = TickThrough(r, Plus(k2100, -60), Plus(k2100, 1900));
    ASSERT_EQ(rec.spans.size(), 1u);
    EXPECT_EQ(rec.spans.begin()->second.first, Plus(k2100, 601));
    EXPECT_EQ(rec.spans.begin()->second.second, Plus(k2100, 1801));
    ASSERT_EQ(r.mgr.GetFinished().size(), 1u);
    EXPECT_EQ(MakeScheduleRow(r.mgr.GetFinished()[0]).type, "イベント[ 終了(開始遅れ 10分) ]");
}

TEST(ScheduleRunnerMargins, MarginsAcrossMidnightAndTheStatusCountdown)
{
    Runner r;
    ScheduleEntry e = DateEntry(At(2008, 3, 20, 23, 59, 50), 20);
    e.StartMarginSec = 40;
    e.EndMarginSec = 15;
    r.Add(e);
    EXPECT_EQ(r.TickAt(At(2008, 3, 20, 23, 58, 0)), "録画開始まであと45秒");
    Recorded rec = TickThrough(r, At(2008, 3, 20, 23, 58, 1), At(2008, 3, 21, 0, 1, 0));
    ASSERT_EQ(rec.spans.size(), 1u);
    EXPECT_EQ(rec.spans.begin()->second.first, At(2008, 3, 20, 23, 59, 11));
    EXPECT_EQ(rec.spans.begin()->second.second, At(2008, 3, 21, 0, 0, 26));
    ASSERT_EQ(r.mgr.GetFinished().size(), 1u);
    EXPECT_EQ(MakeScheduleRow(r.mgr.GetFinished()[0]).type, "日付[ 終了 ]");

    // Defaults from the options for entries that set none.
    Runner d;
    ScheduleRunOptions o;
    o.startMarginSec = 0;
    o.endMarginSec = 30;
    d.mgr.SetRunOptions(o);
    d.Add(DateEntry(k2100, 60));
    Recorded def = TickThrough(d, Plus(k2100, -40), Plus(k2100, 120));
    EXPECT_EQ(def.spans.begin()->second.first, Plus(k2100, 1));
    EXPECT_EQ(def.spans.begin()->second.second, Plus(k2100, 91));
}

TEST(ScheduleRunnerMargins, OverlapQuestionCountsMargins)
{
    struct Case {
        const char* what;
        int32_t startMargin, endMargin;  // of the new entry, starting 30 s after the other ends
        int32_t defaultEnd;
        bool asks;
    } cases[] = {
        {"no margins", kMarginDefault, kMarginDefault, 0, false},
        {"its start margin reaches back", 40, kMarginDefault, 0, true},
        {"the standard start margin does not", 5, kMarginDefault, 0, false},
        {"the other's default end margin reaches out", kMarginDefault, kMarginDefault, 60, true},
    };
    for (const Case& c : cases) {
        Runner r;
        ScheduleRunOptions o;
        o.endMarginSec = c.defaultEnd;
        r.mgr.SetRunOptions(o);
        r.Add(DateEntry(k2100, 600));
        ScheduleEntry e = DateEntry(Plus(k2100, 630), 600);
        e.StartMarginSec = c.startMargin;
        e.EndMarginSec = c.endMargin;
        r.ui.yesNoAnswers = {true};
        r.Add(e);
        EXPECT_EQ(r.ui.shown.size(), c.asks ? 1u : 0u) << c.what;
    }
}

TEST(ScheduleRunnerEnds, CutEndIsFlagged)
{
    Runner r;
    r.Add(DateEntry(k2100, 600));
    r.TickAt(Plus(k2100, -4));
    ASSERT_TRUE(r.Recording());
    r.TickAt(Plus(k2100, 299));
    ASSERT_EQ(r.mgr.DeleteEntry(0), 1);
    r.TickAt(Plus(k2100, 300));
    ASSERT_EQ(r.mgr.GetFinished().size(), 1u);
    EXPECT_EQ(MakeScheduleRow(r.mgr.GetFinished()[0]).type, "日付[ 終了(終了早まり 5分) ]");
}

TEST(ScheduleRunnerEnds, OpenEndedProgrammeEndsWhenTheNextOfItsServiceIsOnAir)
{
    Runner r;
    ScheduleEntry film = EventEntry(0x0400, 0x1234, SCHF_SERVICE);
    film.EndMarginSec = 30;
    r.Add(film);
    r.Add(DateEntry(Plus(k2100, 7200), 60));
    r.engine.events[{0x0400, 0x1234}] = FakeEngine::Event(0x0400, 0x1234, 1, 1, k2100, -1, "Film");
    r.engine.onAir[0x0400] = r.engine.events[{0x0400, 0x1234}];
    const MjdTime next = Plus(k2100, 6000);
    Recorded rec = TickThrough(r, Plus(k2100, -60), Plus(k2100, 7300), [&](const MjdTime& t) {
        if (TimeSeconds(t) == TimeSeconds(next))
            r.engine.onAir[0x0400] = FakeEngine::Event(0x0400, 0x1235, 1, 1, next, 1800, "News");
    });
    EXPECT_EQ(rec.spans["20080320-2100-Film.ts"].first, Plus(k2100, -4));
    EXPECT_EQ(rec.spans["20080320-2100-Film.ts"].second, Plus(next, 30 + 1));
    EXPECT_EQ(rec.spans["20080320-2300.ts"].first, Plus(k2100, 7200 - 4));  // and the next one has its turn
}

TEST(ScheduleRunner, DeviceStopEndsARecordingAsErrorAndReleasesAPreparedRun)
{
    // Recording: the entry ends as an error and what was recorded is on disk,
    // the file closed (its buffered block written out).
    Runner r;
    r.Add(DateEntry(k2100, 600));
    r.TickAt(Plus(k2100, -4));
    ASSERT_TRUE(r.Recording());
    r.Feed(std::string(188, 'x'));
    r.mgr.AbortRun();
    r.poster.Drain();
    EXPECT_EQ(r.RunState(), 0xFFu);
    ASSERT_EQ(r.mgr.GetFinished().size(), 1u);
    EXPECT_EQ(GetState(r.mgr.GetFinished()[0]), SCHS_ERROR);
    EXPECT_EQ(ReadFile(r.dir.path() / "20080320-2100.ts"), std::string(188, 'x'));
    // Later ticks do not bring it back.
    r.TickAt(Plus(k2100, 10));
    EXPECT_TRUE(r.mgr.GetPending().empty());

    // Only prepared: nothing was recorded, so the entry waits again and is
    // prepared anew once data flows before its start.
    Runner p;
    p.Add(DateEntry(k2100, 600));
    p.TickAt(Plus(k2100, -20));
    ASSERT_EQ(p.RunState(), SCHS_PREPARING);
    p.mgr.AbortRun();
    EXPECT_EQ(p.RunState(), 0xFFu);
    ASSERT_EQ(p.mgr.GetPending().size(), 1u);
    EXPECT_EQ(GetState(p.mgr.GetPending()[0]), SCHS_NONE);
    p.TickAt(Plus(k2100, -4));
    EXPECT_TRUE(p.Recording());
}
