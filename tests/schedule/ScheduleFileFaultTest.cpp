// schedule.ini under faults: a save that cannot finish, and a file cut off in
// the middle of a line.
#include "schedule/CScheduleMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/Poster.h"
#include "platform/UiServices.h"
#include "ScheduleTestUtil.h"

using namespace schedtest;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

struct Mgr {
    ScriptedUiServices ui;
    ManualPoster poster;
    CScheduleMgr mgr{nullptr, ui, poster};
};

// Three reservations whose every stored field differs, the last with a
// folder in Japanese so that a cut can split a character.
std::vector<ScheduleEntry> ThreeEntries()
{
    ScheduleEntry a = DateEntry(At(2008, 3, 20, 19, 0, 0), 1800, SCHF_FILE | SCHF_CHVAL);
    a.Dir = "/srv/rec";
    a.File = "news";
    a.ChVal = 13;
    ScheduleEntry b = DateEntry(At(2008, 3, 20, 20, 0, 0), 3600, SCHF_SERVICE | SCHF_WEEKLY);
    b.Dir = "/srv/rec/b";
    b.NetworkID = 0x7FE0;
    b.StreamID = 0x7FE1;
    b.EnableServiceID = "1024";
    ScheduleEntry c = DateEntry(At(2008, 3, 21, 1, 30, 0), 5400, SCHF_CHSTR);
    c.Dir = "/録画/深夜";
    c.ChStr = "CH 27";
    c.EnableServiceID = "1025,1026";
    return {a, b, c};
}

std::vector<ScheduleEntry> Saved(const fs::path& path)
{
    Mgr m;
    for (const ScheduleEntry& e : ThreeEntries())
        EXPECT_EQ(m.mgr.PutEntry(e, -1), 1);
    EXPECT_NE(m.mgr.SaveSchedule(path.c_str()), 0);
    return m.mgr.GetPending();
}

// Offset of the n-th (1-based) occurrence of needle.
size_t Nth(const std::string& text, const std::string& needle, int n)
{
    size_t pos = std::string::npos;
    for (int i = 0; i < n; ++i)
        pos = text.find(needle, pos == std::string::npos ? 0 : pos + 1);
    EXPECT_NE(pos, std::string::npos) << needle << " #" << n;
    return pos;
}

TEST(ScheduleFileFault, FailedSaveLeavesTheOldFileByteForByte)
{
    TempDir dir;
    const fs::path path = dir.path() / "schedule.ini";
    Saved(path);
    const std::string before = ReadFile(path);

    Mgr m;
    m.mgr.LoadSchedule(path.c_str());
    ASSERT_EQ(m.mgr.DeleteEntry(0), 1);
    // The temporary file cannot be made where it must go: the save fails as
    // on a full or read-only disk, and must not have touched the old list.
    fs::create_directory(path.string() + ".tmp");
    EXPECT_EQ(m.mgr.SaveSchedule(nullptr), 0);
    EXPECT_EQ(ReadFile(path), before);

    // Once the obstacle is gone the same save goes through, and nothing is
    // left beside the list.
    fs::remove(path.string() + ".tmp");
    EXPECT_NE(m.mgr.SaveSchedule(nullptr), 0);
    EXPECT_NE(ReadFile(path), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ScheduleFileFault, FileCutInTheMiddleOfALineKeepsEveryCompleteEntry)
{
    TempDir dir;
    const fs::path full = dir.path() / "full.ini";
    const std::vector<ScheduleEntry> entries = Saved(full);
    ASSERT_EQ(entries.size(), 3u);
    const std::string text = ReadFile(full);

    struct Cut {
        const char* where;
        std::string needle;
        int occurrence;
        long offset;
        size_t complete;  // entries wholly before the cut
    };
    const Cut cuts[] = {
        {"inside the count key", "ScheduleNum=", 1, 6, 0},
        {"inside the count value", "ScheduleNum=", 1, 12, 0},
        {"inside the second section name", "[Schedule_2]", 1, 5, 1},
        {"inside the second flag", "Flag=", 2, 7, 1},
        {"inside the second duration", "RecordSec=", 2, 12, 1},
        {"between CR and LF of the second entry's last line", "[Schedule_3]", 1, -3, 2},
        {"inside a character of the third folder", "Dir=", 3, 6, 2},
        {"inside the third entry's last value", "EnableServiceID=", 3, 20, 2},
        {"at the end of the last value, before its line ending", "EnableServiceID=", 3, 27, 3},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.where);
        const size_t at = Nth(text, cut.needle, cut.occurrence) + cut.offset;
        ASSERT_LT(at, text.size());
        const fs::path path = dir.path() / "schedule.ini";
        WriteFile(path, text.substr(0, at));

        Mgr m;
        m.mgr.LoadSchedule(path.c_str());
        const std::vector<ScheduleEntry> loaded = m.mgr.GetPending();
        for (size_t i = 0; i < cut.complete; ++i)
            EXPECT_NE(std::find(loaded.begin(), loaded.end(), entries[i]), loaded.end()) << "entry " << i + 1;
        // What follows the cut may come back as one entry with the values
        // that survived, never as more.
        EXPECT_LE(loaded.size(), cut.complete + 1);

        // The list as loaded saves and loads back unchanged: the cut leaves
        // nothing that grows or shifts on the next run.
        ASSERT_NE(m.mgr.SaveSchedule(nullptr), 0);
        Mgr again;
        again.mgr.LoadSchedule(path.c_str());
        EXPECT_EQ(again.mgr.GetPending(), loaded);
    }
}

}  // namespace
