#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace torvex;

namespace {

std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(IniFile, ReadsSectionsKeysWithoutCaseFirstMatchWinning)
{
    IniFile ini;
    ini.Parse(
        "; a comment\r\n"
        "orphan=1\r\n"
        "[Torvex_M]\r\n"
        "  REC_AUTOPATH = /srv/rec  \r\n"
        "rec_autopath=/second\r\n"
        "NETWORK_PORT=1234\n"
        "[torvex_m]\n"
        "NETWORK_PORT=9\n"
        "[Other]\n"
        "NETWORK_PORT=7\n");
    EXPECT_EQ(ini.GetString("torvex_m", "Rec_AutoPath", "x"), "/srv/rec");
    EXPECT_EQ(ini.GetInt("TORVEX_M", "network_port", 0), 1234);
    EXPECT_EQ(ini.GetInt("Other", "NETWORK_PORT", 0), 7);
    // A key before any section belongs to none.
    EXPECT_EQ(ini.GetString("", "orphan", "none"), "none");
    EXPECT_EQ(ini.GetString("Missing", "k", "def"), "def");
    EXPECT_TRUE(ini.HasSection("OTHER"));
    EXPECT_FALSE(ini.HasKey("Other", "REC_AUTOPATH"));
}

TEST(IniFile, IntegerRule)
{
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"12", 12},        {"12abc", 12},      {"  -7", -7},     {"+5", 5},
        {"abc", 0},        {"-", 0},           {"-1", -1},       {"4294967295", -1},
        {"2147483648", INT32_MIN}, {"99999999999999999999", static_cast<int32_t>(1661992959u)},
    };
    for (const Case& c : cases) {
        IniFile ini;
        ini.Parse(std::string("[s]\nk=") + c.text + "\n");
        EXPECT_EQ(ini.GetInt("s", "k", 42), c.expected) << c.text;
    }
    IniFile ini;
    ini.Parse("[s]\nempty=\nblank=   \n");
    EXPECT_EQ(ini.GetInt("s", "empty", 42), 42);
    EXPECT_EQ(ini.GetInt("s", "blank", 42), 42);
    EXPECT_EQ(ini.GetInt("s", "absent", 42), 42);
}

TEST(IniFile, CutsAtCharacterBoundary)
{
    IniFile ini;
    ini.Parse("[s]\nname=aニュース\n");  // 'a' then three 3-byte characters
    EXPECT_EQ(ini.GetString("s", "name", "", 3), "a");
    EXPECT_EQ(ini.GetString("s", "name", "", 6), "aニ");
    EXPECT_EQ(ini.GetString("s", "name", "", 7), "aニュ");
    EXPECT_EQ(ini.GetString("s", "name", "", 100), "aニュース");
}

TEST(IniFile, WritingKeepsUnknownLinesAndPlacesNewKeys)
{
    IniFile ini;
    ini.Parse("; keep me\n[A]\nx=1\n\n; end of A\n[B]\ny=2\n");
    ini.WriteString("a", "X", "10");   // replaces, keeps the stored name's place
    ini.WriteInt("A", "z", -3);        // after A's last key, before its trailer
    ini.WriteString("C", "w", "new");  // new section at the end
    EXPECT_EQ(ini.Text(),
              "; keep me\r\n[A]\r\nX=10\r\nz=-3\r\n\r\n; end of A\r\n[B]\r\ny=2\r\n[C]\r\nw=new\r\n");
}

TEST(IniFile, LineBreakInValueCannotAddKeys)
{
    IniFile ini;
    ini.WriteString("S", "Dir", "/rec\r\n[Evil]\nFlag=1");
    IniFile back;
    back.Parse(ini.Text());
    EXPECT_FALSE(back.HasSection("Evil"));
    EXPECT_FALSE(back.HasKey("S", "Flag"));
    EXPECT_EQ(back.GetString("S", "Dir", ""), "/rec  [Evil] Flag=1");
}

TEST(IniFile, SaveAndLoadRoundTripOnDisk)
{
    auto dir = std::filesystem::temp_directory_path() / ("torvex-ini-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto path = (dir / "torvex.ini").string();

    IniFile ini;
    EXPECT_EQ(ini.Load(path), IniFile::LoadResult::Missing);  // empty, not an error to the reader
    EXPECT_EQ(ini.GetInt("Torvex_M", "POS_X", -30000), -30000);
    ini.WriteString("Torvex_M", "NETWORK_ADDRESS", "localhost");
    ini.WriteInt("Torvex_M_PSI", "DECODE_PSI", 1);
    ASSERT_TRUE(ini.Save(path));
    EXPECT_EQ(ReadAll(path), "[Torvex_M]\r\nNETWORK_ADDRESS=localhost\r\n[Torvex_M_PSI]\r\nDECODE_PSI=1\r\n");

    IniFile back;
    ASSERT_EQ(back.Load(path), IniFile::LoadResult::Loaded);
    EXPECT_EQ(back.GetString("Torvex_M", "NETWORK_ADDRESS", ""), "localhost");
    EXPECT_EQ(back.GetInt("Torvex_M_PSI", "DECODE_PSI", 0), 1);

    EXPECT_FALSE(ini.Save((dir / "no" / "such" / "dir.ini").string()));
    std::filesystem::remove_all(dir);
}

TEST(IniFile, ToleratesJunk)
{
    IniFile ini;
    using namespace std::string_literals;
    std::string junk = "[unclosed\n=novalue\n[]\nk\n\0\xff=\x01\n[s]\nk=v"s;
    ini.Parse(junk);
    EXPECT_EQ(ini.GetString("s", "k", ""), "v");
    EXPECT_EQ(ini.GetString("", "k", "d"), "d");
}

// The same settings as editors save them: every line ending, with and
// without a byte-order mark. The mark once hid the first section (its name
// read as "\xEF\xBB\xBF[Torvex_M]"), and CR-only text read as one long line.
TEST(IniFile, ReadsEveryLineEndingAndAByteOrderMark)
{
    const char* lines[] = {"[Torvex_M]", "NETWORK_PORT=5000", "REC_AUTOPATH=/srv/録画", "[Torvex_M_PSI]",
                           "DECODE_PSI=1"};
    struct Case {
        const char* what;
        const char* bom;
        const char* ending;
    } cases[] = {
        {"CR LF", "", "\r\n"},
        {"LF", "", "\n"},
        {"CR alone", "", "\r"},
        {"BOM and CR LF", "\xEF\xBB\xBF", "\r\n"},
        {"BOM and CR alone", "\xEF\xBB\xBF", "\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.bom;
        for (const char* line : lines)
            text += std::string(line) + c.ending;
        IniFile ini;
        ini.Parse(text);
        EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"Torvex_M", "Torvex_M_PSI"}));
        EXPECT_EQ(ini.GetInt("Torvex_M", "NETWORK_PORT", 0), 5000);
        EXPECT_EQ(ini.GetString("Torvex_M", "REC_AUTOPATH", ""), "/srv/録画");
        EXPECT_EQ(ini.GetInt("Torvex_M_PSI", "DECODE_PSI", 0), 1);
        // Written back with CR LF and without the mark.
        EXPECT_EQ(ini.Text(),
                  "[Torvex_M]\r\nNETWORK_PORT=5000\r\nREC_AUTOPATH=/srv/録画\r\n[Torvex_M_PSI]\r\nDECODE_PSI=1\r\n");
    }
    // Mixed endings: each break is one, an empty line between CR and CR LF stays.
    IniFile mixed;
    mixed.Parse("[s]\ra=1\r\n\rb=2\nc=3");
    EXPECT_EQ(mixed.Text(), "[s]\r\na=1\r\n\r\nb=2\r\nc=3\r\n");
}

// A later section of the same name, and keys written into a file that was
// read, keep the rules the index must not change: first match wins, names
// without case, new keys after the section's last key.
TEST(IniFile, IndexKeepsFirstMatchAcrossWrites)
{
    IniFile ini;
    ini.Parse("[A]\nk=1\n[B]\nk=2\n[a]\nk=3\nj=4\n");
    ini.WriteString("B", "new", "x");
    ini.WriteString("A", "K", "10");
    ini.WriteString("C", "k", "5");
    ini.WriteString("c", "m", "6");
    EXPECT_EQ(ini.GetString("a", "k", ""), "10");
    EXPECT_FALSE(ini.HasKey("A", "j"));  // in the second [a], which is never seen
    EXPECT_EQ(ini.GetString("b", "NEW", ""), "x");
    EXPECT_EQ(ini.Text(), "[A]\r\nK=10\r\n[B]\r\nk=2\r\nnew=x\r\n[a]\r\nk=3\r\nj=4\r\n[C]\r\nk=5\r\nm=6\r\n");
}

// Only a missing file reads as empty without complaint; one that is there
// but cannot be taken as text is a failure with a reason, and holds nothing,
// so that no caller mistakes it for an empty file it may save over.
TEST(IniFile, LoadTellsMissingFromUnreadable)
{
    const auto dir = std::filesystem::temp_directory_path() / ("torvex-iniload-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "folder.ini");
    {
        // "[Torvex_M]\r\nPOS_X=1\r\n" in UTF-16LE with its mark, as a Windows
        // editor saves "Unicode" text.
        std::string utf16 = "\xFF\xFE";
        for (char c : std::string("[Torvex_M]\r\nPOS_X=1\r\n"))
            utf16 += std::string(1, c) + '\0';
        std::ofstream(dir / "utf16.ini", std::ios::binary) << utf16;
        std::ofstream(dir / "closed.ini", std::ios::binary) << "[Torvex_M]\r\nPOS_X=1\r\n";
        ASSERT_EQ(::chmod((dir / "closed.ini").c_str(), 0), 0);
    }
    struct Case {
        const char* name;
        IniFile::LoadResult result;
        const char* reason;
    } cases[] = {
        {"absent.ini", IniFile::LoadResult::Missing, ""},
        {"folder.ini", IniFile::LoadResult::Failed, "Is a directory"},
        {"utf16.ini", IniFile::LoadResult::Failed, "NUL"},
        {"closed.ini", IniFile::LoadResult::Failed, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "closed.ini" && ::geteuid() == 0)
            continue;  // root reads a file without permissions
        IniFile ini;
        ini.Parse("[Torvex_M]\nPOS_X=7\n");  // what the object held before goes
        EXPECT_EQ(ini.Load((dir / c.name).string()), c.result);
        EXPECT_NE(ini.LoadError().find(c.reason), std::string::npos) << ini.LoadError();
        EXPECT_TRUE(ini.SectionNames().empty());
        EXPECT_EQ(ini.GetInt("Torvex_M", "POS_X", -30000), -30000);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
