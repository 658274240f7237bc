// Where the settings, the recordings and the descrambler are looked for,
// with and without the XDG variables.
#include "app/ConfigPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace torvex;

namespace fs = std::filesystem;

namespace {

using Env = std::map<std::string, std::string>;

// The lookup returns nullptr for a name that is not in the map, as getenv does, while a name
// mapped to "" yields an empty string, so unset and empty stay separate cases. The map is captured
// by value: the c_str() pointers then refer to the lambda's own copy and not to the temporary map
// most callers pass.
ConfigPaths With(const Env& env)
{
    return ConfigPaths([env](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
}

class ConfigPathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel runs and neighbouring tests out of each
        // other's folders.
        dir_ = fs::temp_directory_path() /
               ("torvex-configpaths-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids get reused, so a folder left by a killed run could otherwise supply files
        // the test expects to be missing.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // The error_code overloads do not throw on filesystem errors; most tests never create
        // "locked", and changing its permissions then simply fails.
        std::error_code ec;
        // Entries cannot be deleted from a folder without write permission, so the owner's rights
        // come back before the recursive removal.
        fs::permissions(dir_ / "locked", fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST(ConfigPaths, FoldersFollowTheVariablesAndFallBackToHome)
{
    struct Case {
        const char* what;
        Env env;
        std::string config;
        std::string recordings;
    };
    // The last row pins the failure result: with no absolute base, both folders are empty strings
    // and not paths relative to the working directory.
    const Case cases[] = {
        {"only HOME", {{"HOME", "/home/aki"}}, "/home/aki/.config/torvex", "/home/aki/Videos/Torvex"},
        {"both variables",
         {{"HOME", "/home/aki"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_VIDEOS_DIR", "/media/tv"}},
         "/cfg/torvex",
         "/media/tv/Torvex"},
        {"relative XDG values are ignored",
         {{"HOME", "/home/aki"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_VIDEOS_DIR", "tv"}},
         "/home/aki/.config/torvex",
         "/home/aki/Videos/Torvex"},
        {"empty XDG_CONFIG_HOME", {{"HOME", "/home/aki"}, {"XDG_CONFIG_HOME", ""}}, "/home/aki/.config/torvex",
         "/home/aki/Videos/Torvex"},
        {"nothing absolute at all", {{"HOME", "relative"}}, "", ""},
    };
    for (const Case& c : cases) {
        const ConfigPaths paths = With(c.env);
        EXPECT_EQ(paths.ConfigDir(), c.config) << c.what;
        EXPECT_EQ(paths.RecordingsDir(), c.recordings) << c.what;
    }
}

TEST_F(ConfigPathsTest, VideosFolderComesFromUserDirsWhenTheVariableIsNotSet)
{
    fs::create_directories(dir_ / "cfg");
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read. The value "$HOME/ビデオ" expands with the HOME given below to /home/aki/ビデオ, and
    // Torvex is then appended.
    std::ofstream(dir_ / "cfg" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                      "XDG_VIDEOS_DIR=\"$HOME/ビデオ\"\n";
    const ConfigPaths paths = With({{"HOME", "/home/aki"}, {"XDG_CONFIG_HOME", Path("cfg")}});
    EXPECT_EQ(paths.RecordingsDir(), "/home/aki/ビデオ/Torvex");
}

TEST_F(ConfigPathsTest, ConfigFolderIsChosenAndMadeOrRefused)
{
    const ConfigPaths paths = With({{"HOME", Path("home")}, {"XDG_CONFIG_HOME", Path("xdg")}});
    std::string error, notice;

    // A first start: the XDG folder, made on the spot.
    EXPECT_EQ(paths.ResolveConfigDir("", Path("start"), error, notice), Path("xdg/torvex"));
    EXPECT_TRUE(fs::is_directory(dir_ / "xdg" / "torvex"));
    EXPECT_TRUE(notice.empty());

    // Settings left in the start folder by an older version stay in use, and that is said.
    fs::create_directories(dir_ / "start");
    // The first call already made xdg/torvex, but it holds no settings, so its mere existence does
    // not outrank a start folder with schedule.ini.
    std::ofstream(dir_ / "start" / "schedule.ini") << "[Schedule]\n";
    EXPECT_EQ(paths.ResolveConfigDir("", Path("start"), error, notice), Path("start"));
    EXPECT_NE(notice.find(Path("start")), std::string::npos) << notice;

    // An explicit folder wins, and is made when missing.
    EXPECT_EQ(paths.ResolveConfigDir(Path("given/deep"), Path("start"), error, notice), Path("given/deep"));
    EXPECT_TRUE(fs::is_directory(dir_ / "given" / "deep"));

    // One that is a file, or cannot be made, is refused with the reason.
    std::ofstream(dir_ / "plain") << "x";
    EXPECT_FALSE(paths.ResolveConfigDir(Path("plain"), "", error, notice));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
    // Root bypasses permission bits and could create the folder, so this refusal can only be
    // provoked as an ordinary user.
    if (::geteuid() != 0) {
        fs::create_directories(dir_ / "locked");
        // Read and execute without write lets the path be walked but makes creating "torvex"
        // inside it fail.
        fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(paths.ResolveConfigDir(Path("locked/torvex"), "", error, notice));
        EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    }
    EXPECT_FALSE(paths.ResolveConfigDir(Path("plain/torvex"), "", error, notice));
    // The error string is reused between calls; looking for this path shows that the message
    // belongs to this refusal and not to the one before.
    EXPECT_NE(error.find(Path("plain/torvex")), std::string::npos) << error;
}

TEST_F(ConfigPathsTest, DescramblerIsTakenFromTheFirstFolderThatHasIt)
{
    for (const char* d : {"xdg/torvex", "lib", "bin"})
        fs::create_directories(dir_ / d);
    const ConfigPaths paths = With({{"XDG_CONFIG_HOME", Path("xdg")}});
    const std::vector<std::string> folders = paths.DescramblerCandidates(Path("lib"), Path("bin"));
    // The checks below depend on this exact order, so a mismatch ends the test here.
    ASSERT_EQ(folders, (std::vector<std::string>{Path("xdg/torvex"), Path("lib"), Path("bin")}));

    EXPECT_EQ(FindDescrambler(folders), Path("bin/B25Decoder.so")) << "none there: the one beside the program";
    std::ofstream(dir_ / "bin" / "B25Decoder.so") << "x";
    // Files appear from lowest to highest priority, so each lookup has to prefer a newly filled
    // earlier folder over a later one that also matches. The same list gives new answers because
    // the disk is checked on every call, and a one-byte file is enough to count as found.
    std::ofstream(dir_ / "lib" / "B25Decoder.so") << "x";
    EXPECT_EQ(FindDescrambler(folders), Path("lib/B25Decoder.so"));
    std::ofstream(dir_ / "xdg" / "torvex" / "B25Decoder.so") << "x";
    EXPECT_EQ(FindDescrambler(folders), Path("xdg/torvex/B25Decoder.so"));

    // Relative folders never become candidates: nothing is searched by bare name.
    EXPECT_EQ(With({{"XDG_CONFIG_HOME", "xdg"}}).DescramblerCandidates("lib", Path("bin")),
              (std::vector<std::string>{Path("bin")}));
}

}  // namespace
