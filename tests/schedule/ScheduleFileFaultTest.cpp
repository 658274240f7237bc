// schedule.ini under faults: a save that cannot finish, a file cut off in
// the middle of a line, line ends and marks of other editors, a file that
// cannot be read, and starts outside the calendar.
#include "CliRunner.h"
#include "schedule/CScheduleMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/ManualPoster.h"
#include "support/ScriptedUiServices.h"
#include "ScheduleTestUtil.h"

using namespace torvex;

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

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Three reservations once became none: the mark hid [Torvex_Schedule] and
// its count, and CR-only text read as a single line.
TEST(ScheduleFileFault, OtherEditorsLineEndsAndMarkLoseNoEntry)
{
    TempDir dir;
    const fs::path saved = dir.path() / "saved.ini";
    const std::vector<ScheduleEntry> entries = Saved(saved);
    const std::string text = ReadFile(saved);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + text},
        {"CR alone", Replaced(text, "\r\n", "\r")},
        {"LF alone", Replaced(text, "\r\n", "\n")},
        {"byte-order mark and CR alone", "\xEF\xBB\xBF" + Replaced(text, "\r\n", "\r")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir.path() / "schedule.ini";
        WriteFile(path, c.bytes);
        Mgr m;
        EXPECT_NE(m.mgr.LoadSchedule(path.c_str()), 0);
        EXPECT_EQ(m.mgr.GetPending(), entries);
        EXPECT_TRUE(m.ui.shown.empty());
        // Saved again, it is the program's own file.
        ASSERT_NE(m.mgr.SaveSchedule(nullptr), 0);
        EXPECT_EQ(ReadFile(path), text);
    }
}

// A file that is there but cannot be read, or whose entries cannot be
// found, is reported, kept byte for byte, and never replaced by the empty
// list the program works on; a save elsewhere still goes through.
TEST(ScheduleFileFault, UnreadableFileIsReportedAndNeverWrittenOver)
{
    TempDir dir;
    const fs::path saved = dir.path() / "saved.ini";
    Saved(saved);
    const std::string text = ReadFile(saved);
    std::string utf16 = "\xFF\xFE";
    for (char c : text)
        utf16 += std::string(1, c) + '\0';
    struct Case {
        const char* what;
        std::string bytes;  // empty: a folder in place of the file
        const char* reason;
        bool needsNonRoot;
    } cases[] = {
        {"a folder under the name", "", "Is a directory", false},
        {"UTF-16 text", utf16, "NUL", false},
        {"entries without their count", text.substr(text.find("[Schedule_1]")), "ScheduleNum", false},
        {"no read permission", text, "Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && ::geteuid() == 0)
            continue;  // root reads what it likes
        const fs::path path = dir.path() / "schedule.ini";
        fs::remove_all(path);
        if (c.bytes.empty()) {
            fs::create_directory(path);
        } else {
            WriteFile(path, c.bytes);
            if (c.needsNonRoot) {
                ASSERT_EQ(::chmod(path.c_str(), 0), 0);
            }
        }

        Mgr m;
        EXPECT_EQ(m.mgr.LoadSchedule(path.c_str()), 0);
        EXPECT_TRUE(m.mgr.GetPending().empty());
        ASSERT_EQ(m.ui.Messages().size(), 1u);
        EXPECT_NE(m.ui.Messages()[0].find(path.string()), std::string::npos) << m.ui.Messages()[0];
        EXPECT_NE(m.ui.Messages()[0].find(c.reason), std::string::npos) << m.ui.Messages()[0];

        // The exit's save with an empty list writes nothing and says nothing
        // more; with a reservation made since, it says that it is not saved.
        EXPECT_EQ(m.mgr.SaveSchedule(nullptr), 0);
        EXPECT_EQ(m.ui.Messages().size(), 1u);
        ASSERT_EQ(m.mgr.PutEntry(DateEntry(At(2008, 3, 22, 1, 0, 0), 60), -1), 1);
        EXPECT_EQ(m.mgr.SaveSchedule(nullptr), 0);
        EXPECT_EQ(m.ui.Messages().size(), 2u);
        if (c.bytes.empty()) {
            EXPECT_TRUE(fs::is_directory(path));
        } else {
            EXPECT_EQ(ReadFile(path), c.bytes);
        }
        EXPECT_FALSE(fs::exists(path.string() + ".tmp"));

        EXPECT_NE(m.mgr.SaveSchedule((dir.path() / "elsewhere.ini").c_str()), 0);
        ::chmod(path.c_str(), 0644);
    }
}

// "StartDateMJD=-1" once showed as -5884200年-8月-2147483648日 after an
// overflowing conversion. A start outside what the calendar helpers hold is
// skipped and counted where it is read; the edges of the range stay.
TEST(ScheduleFileFault, StartsOutsideTheCalendarAreSkippedWhereRead)
{
    struct Case {
        const char* key;
        const char* value;
        bool kept;
    } cases[] = {
        {"StartDateMJD", "-1", false},         {"StartDateMJD", "65536", false},
        {"StartDateMJD", "4294967295", false}, {"StartDateMJD", "65535", true},
        {"StartDateMJD", "1", true},           {"StartTimeSec", "86400", false},
        {"StartTimeSec", "-1", false},         {"StartTimeSec", "86399", true},
    };
    TempDir dir;
    const fs::path path = dir.path() / "schedule.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        std::string date = "StartDateMJD=54545\r\n", time = "StartTimeSec=75600\r\n";
        (std::string(c.key) == "StartDateMJD" ? date : time) = std::string(c.key) + "=" + c.value + "\r\n";
        WriteFile(path,
                  "[Torvex_Schedule]\r\nScheduleNum=2\r\n"
                  "[Schedule_1]\r\nFlag=524288\r\nStartDateMJD=54546\r\nStartTimeSec=0\r\nRecordSec=60\r\n"
                  "[Schedule_2]\r\nFlag=524288\r\n" +
                      date + time + "RecordSec=60\r\n");
        Mgr m;
        EXPECT_NE(m.mgr.LoadSchedule(path.c_str()), 0);
        EXPECT_EQ(m.mgr.GetPending().size(), c.kept ? 2u : 1u);
        EXPECT_EQ(m.mgr.GetSkippedOnLoad(), c.kept ? 0u : 1u);
        EXPECT_EQ(m.ui.Messages().size(), c.kept ? 0u : 1u);
        for (const ScheduleRow& row : m.mgr.BuildList(false).rows)
            EXPECT_EQ(row.start.find('-'), std::string::npos) << row.start;
    }
}

std::string Cli() { return TorvexCli(); }

// The command line's actions on a file they cannot read end with an error
// on stderr and status 2, and leave the file as it was.
TEST(ScheduleFileFault, CommandLineRefusesAFileItCannotRead)
{
    if (!fs::exists(Cli()))
        GTEST_SKIP() << "torvex-cli not built";
    TempDir dir;
    const fs::path path = dir.path() / "schedule.ini";
    const std::string bytes = std::string("\xFF\xFE[\0T\0]\0", 8);
    WriteFile(path, bytes);
    const std::string ini = " --ini '" + path.string() + "'";
    const std::string err = (dir.path() / "err.txt").string();
    for (const std::string action : {"list", "add --date '2037-12-24 21:00' --duration 30m --dir /tmp", "remove 1"}) {
        SCOPED_TRACE(action);
        const int status = std::system((Cli() + " schedule " + action + ini + " > /dev/null 2> '" + err + "'").c_str());
        EXPECT_EQ(ExitCodeOf(status), 2);
        EXPECT_NE(ReadFile(err).find(path.string()), std::string::npos) << ReadFile(err);
        EXPECT_EQ(ReadFile(path), bytes);
    }
}

}  // namespace
