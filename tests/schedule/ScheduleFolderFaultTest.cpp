// The recording folder taken away under a scheduled recording.
#include "schedule/CScheduleMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "output/CRecFile.h"

#include "platform/ManualPoster.h"
#include "support/ScriptedUiServices.h"
#include "schedule/ScheduleRows.h"
#include "ScheduleTestUtil.h"

using namespace torvex;

using namespace schedtest;
namespace fs = std::filesystem;

namespace {

const MjdTime k2100 = At(2008, 3, 20, 21, 0, 0);

MjdTime Plus(MjdTime t, int64_t seconds)
{
    MjdTimeAdd(&t, seconds);
    return t;
}

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Runner {
    ScriptedUiServices ui;
    ManualPoster poster;
    CScheduleMgr mgr{nullptr, ui, poster};
    TempDir dir;
    std::string fed;

    std::string TickAt(const MjdTime& now)
    {
        mgr.PostTick(now);
        std::string status = mgr.GetScheduleStatus();
        poster.Drain();
        return status;
    }
    bool Recording()
    {
        ScheduleEntry e;
        return mgr.GetRunEntry(&e) && GetState(e) == SCHS_RECORDING;
    }
    // Tap-1 data in the pieces the processing thread hands over.
    void Feed(size_t bytes)
    {
        std::string piece(32768, '\0');
        for (size_t n = 0; n < bytes; n += piece.size()) {
            for (size_t i = 0; i < piece.size(); ++i)
                piece[i] = static_cast<char>((fed.size() + i) % 251);
            fed += piece;
            mgr.OnRunData(reinterpret_cast<const uint8_t*>(piece.data()), static_cast<uint32_t>(piece.size()), 0);
        }
    }
    std::string FinishedType(size_t i) { return MakeScheduleRow(mgr.GetFinished().at(i)).type; }
};

TEST(ScheduleFolderFault, FolderRemovedWhileRecordingEndsAsNotRecordedAndTheNextRuns)
{
    Runner r;
    const fs::path folder = r.dir.path() / "rec";
    fs::create_directories(folder);
    ScheduleEntry first = DateEntry(k2100, 600);
    first.Dir = folder.string();
    ScheduleEntry second = DateEntry(Plus(k2100, 700), 600);
    second.Dir = r.dir.str();
    ASSERT_EQ(r.mgr.PutEntry(first, -1), 1);
    ASSERT_EQ(r.mgr.PutEntry(second, -1), 1);

    r.TickAt(Plus(k2100, -4));
    ASSERT_TRUE(r.Recording());
    r.Feed(3 << 20);
    fs::remove_all(folder);

    // Data goes on arriving; nothing fails loudly and the run goes on, its
    // status line showing a volume it can no longer find.
    r.Feed(2 << 20);
    EXPECT_EQ(r.TickAt(Plus(k2100, 300)), "予約録画中(4MB 残0 MB)");
    EXPECT_TRUE(r.Recording());
    EXPECT_TRUE(r.ui.shown.empty());

    // At its end it is listed as not recorded: its file is gone.
    r.TickAt(Plus(k2100, 602));
    ASSERT_EQ(r.mgr.GetFinished().size(), 1u);
    EXPECT_EQ(r.FinishedType(0), "日付[ エラー ]");

    // The next reservation records as usual, whole.
    r.fed.clear();
    r.TickAt(Plus(k2100, 700 - 4));
    ASSERT_TRUE(r.Recording());
    const std::string path = r.mgr.GetRunPath();
    r.Feed(1 << 20);
    r.TickAt(Plus(k2100, 700 + 602));
    ASSERT_EQ(r.mgr.GetFinished().size(), 2u);
    EXPECT_EQ(r.FinishedType(1), "日付[ 終了 ]");
    EXPECT_TRUE(ReadFile(path) == r.fed);
}

TEST(ScheduleFolderFault, FolderMovedWhileRecordingKeepsEveryByte)
{
    // Moved, not removed: the file goes with its folder and the recording
    // is all there, before and after the move.
    Runner r;
    const fs::path folder = r.dir.path() / "rec";
    fs::create_directories(folder);
    ScheduleEntry e = DateEntry(k2100, 600);
    e.Dir = folder.string();
    ASSERT_EQ(r.mgr.PutEntry(e, -1), 1);
    r.TickAt(Plus(k2100, -4));
    ASSERT_TRUE(r.Recording());
    const fs::path name = fs::path(r.mgr.GetRunPath()).filename();
    r.Feed(3 << 20);
    const fs::path moved = r.dir.path() / "moved";
    fs::rename(folder, moved);
    r.Feed(2 << 20);
    r.TickAt(Plus(k2100, 602));
    ASSERT_EQ(r.mgr.GetFinished().size(), 1u);
    EXPECT_EQ(r.FinishedType(0), "日付[ 終了 ]");
    EXPECT_TRUE(ReadFile(moved / name) == r.fed);
}

}  // namespace

namespace {

// A disk that takes `room` bytes and then refuses with ENOSPC, and a volume
// whose free space the test sets.
struct SmallDisk {
    size_t room;
    size_t taken = 0;
    uint64_t freeBytes = uint64_t{1} << 40;

    void Attach(CScheduleMgr& mgr)
    {
        mgr.SetRecorderSetup([this](CRecFile& rec) {
            rec.SetFileWriter([this](std::FILE* f, const uint8_t* data, size_t length) {
                const size_t n = std::min(length, room - taken);
                const size_t done = n ? std::fwrite(data, 1, n, f) : 0;
                taken += done;
                if (done < length)
                    errno = ENOSPC;
                return done;
            });
            rec.SetFreeSpaceQuery([this](const std::string&, uint64_t& bytes) {
                bytes = freeBytes;
                return true;
            });
        });
    }
};

}  // namespace

TEST(ScheduleDiskFault, FullDiskOrLowSpaceEndsTheRunAsAnErrorKeepingWhatWasWritten)
{
    struct Case {
        const char* what;
        size_t room;
        uint64_t freeAfterFeed;
        const char* reason;
        size_t kept;
    } cases[] = {
        {"disk fills up", 5 << 20, uint64_t{1} << 40, "disk full", 5 << 20},
        {"free space falls to the stop threshold", 64 << 20, kLowDiskStopBytes, "disk nearly full", 7 << 20},
    };
    for (const Case& c : cases) {
        Runner r;
        SmallDisk disk{c.room};
        disk.Attach(r.mgr);
        ScheduleEntry only = DateEntry(k2100, 600);
        only.Dir = r.dir.str();
        ASSERT_EQ(r.mgr.PutEntry(only, -1), 1);
        ScheduleEntry next = DateEntry(Plus(k2100, 700), 60);
        next.Dir = r.dir.str();
        ASSERT_EQ(r.mgr.PutEntry(next, -1), 1);

        r.TickAt(Plus(k2100, -4));
        ASSERT_TRUE(r.Recording()) << c.what;
        const std::string path = r.mgr.GetRunPath();
        r.Feed(7 << 20);
        disk.freeBytes = c.freeAfterFeed;
        r.TickAt(Plus(k2100, 60));
        EXPECT_FALSE(r.Recording()) << c.what;
        ASSERT_EQ(r.mgr.GetFinished().size(), 1u) << c.what;
        const ScheduleEntry done = r.mgr.GetFinished()[0];
        EXPECT_EQ(GetState(done), SCHS_ERROR) << c.what;
        EXPECT_EQ(done.Reason.rfind(c.reason, 0), 0u) << c.what << ": " << done.Reason;
        // What reached the disk is there, byte for byte as fed.
        const std::string file = ReadFile(path);
        ASSERT_EQ(file.size(), c.kept) << c.what;
        EXPECT_EQ(file, r.fed.substr(0, c.kept)) << c.what;
        // The log says why.
        const std::string log = ReadFile(path + ".err");
        EXPECT_NE(log.find("status: エラー (" + std::string(c.reason)), std::string::npos) << log;
        // And the next reservation still has its turn.
        disk.freeBytes = uint64_t{1} << 40;
        disk.room = disk.taken + (64 << 20);
        r.TickAt(Plus(k2100, 700 - 4));
        EXPECT_TRUE(r.Recording()) << c.what;
    }
}
