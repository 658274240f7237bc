/*
 * Feeds the watcher hand-made snapshots of the scheduler and checks the notices that come out. A
 * snapshot holds the current run, if there is one, and the list of finished reservations. Notices
 * come from what changed since earlier snapshots, so the order of updates within a test matters.
 */
#include "app/ScheduleWatcher.h"

#include <gtest/gtest.h>

using namespace torvex;

namespace {

ScheduleEntry Entry(uint32_t state, const std::string& file = "20080320-2100")
{
    ScheduleEntry e;
    e.Flag = SCHF_DATE;
    SetState(e, state);
    e.File = file;
    e.Ext = ".ts";
    return e;
}

ScheduleWatcher::State Running(uint32_t state, const std::string& path, std::vector<ScheduleEntry> finished = {})
{
    ScheduleWatcher::State s;
    s.running = true;
    s.run = Entry(state);
    s.runPath = path;
    s.finished = std::move(finished);
    return s;
}

ScheduleWatcher::State Idle(std::vector<ScheduleEntry> finished)
{
    ScheduleWatcher::State s;
    s.finished = std::move(finished);
    return s;
}

// Joins title, text and failure mark into one string per notice, so that a single comparison also
// covers how many notices came and in which order.
std::vector<std::string> Texts(const std::vector<ScheduleNotice>& notices)
{
    std::vector<std::string> out;
    for (const ScheduleNotice& n : notices)
        out.push_back(n.title + "|" + n.text + (n.failure ? "|failed" : ""));
    return out;
}

TEST(ScheduleWatcher, StartAndEndAreToldOnceWithTheFileName)
{
    ScheduleWatcher w;
    const std::vector<ScheduleEntry> old = {Entry(SCHS_ENDED, "old")};
    EXPECT_TRUE(w.Update(Idle(old)).empty());  // history, not news
    EXPECT_TRUE(w.Update(Running(SCHS_PREPARING, "/rec/a.ts", old)).empty());
    EXPECT_EQ(Texts(w.Update(Running(SCHS_RECORDING, "/rec/a.ts", old))),
              std::vector<std::string>{"予約録画を開始しました|a.ts"});
    EXPECT_TRUE(w.Update(Running(SCHS_RECORDING, "/rec/a.ts", old)).empty());
    // The finished entry is named 20080320-2100, yet the notice says a.ts: the name comes from the
    // path of the run seen earlier, without its directory.
    EXPECT_EQ(Texts(w.Update(Idle({old[0], Entry(SCHS_ENDED)}))),
              std::vector<std::string>{"予約録画が終了しました|a.ts"});
    EXPECT_TRUE(w.Update(Idle({old[0], Entry(SCHS_ENDED)})).empty());
}

TEST(ScheduleWatcher, FailuresSayWhy)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> seen;  // run states looked at before it finished
        std::string stopReason;
        std::string expected;
    } const cases[] = {
        {"tuner gone while recording", {SCHS_RECORDING}, "チューナーとの接続が切れました",
         "予約録画に失敗しました|b.ts\nチューナーとの接続が切れました|failed"},
        {"file lost while recording", {SCHS_RECORDING}, "", "予約録画に失敗しました|b.ts\n録画ファイルが失われました|failed"},
        {"file could not be made", {SCHS_PREPARING}, "",
         "予約録画に失敗しました|b.ts\n録画ファイルを作成できませんでした|failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScheduleWatcher w;
        std::vector<std::string> told;
        for (uint32_t s : c.seen)
            for (const std::string& t : Texts(w.Update(Running(s, "/rec/b.ts"))))
                told.push_back(t);
        // With no stop reason given, the last state seen decides the text: after recording the
        // file counts as lost, after mere preparing it could not be made.
        const auto last = Texts(w.Update(Idle({Entry(SCHS_ERROR)}), c.stopReason));
        ASSERT_EQ(last.size(), 1u);
        EXPECT_EQ(last[0], c.expected);
    }

    // Never prepared (no data at its time): named by its reservation.
    ScheduleWatcher w;
    w.Update(Idle({}));
    EXPECT_EQ(Texts(w.Update(Idle({Entry(SCHS_ERROR, "20080320-2200")}))),
              std::vector<std::string>{"予約録画に失敗しました|20080320-2200.ts\n開始時刻に受信していませんでした|failed"});
    // A cleared finished list starts the count again.
    EXPECT_TRUE(w.Update(Idle({})).empty());
    // One entry, as many as before the clearing: only the empty update in between makes it news.
    EXPECT_EQ(w.Update(Idle({Entry(SCHS_ENDED)})).size(), 1u);
}

}  // namespace
