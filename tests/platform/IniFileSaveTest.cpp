// Saving settings when the disk will not take them: the old file survives.
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace torvex;

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class IniFileSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("torvex-inisave-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = dir / "torvex.ini";
        // The old settings, as a hand edit left them: LF endings, a comment.
        std::ofstream(path, std::ios::binary) << "; kept by hand\n[Torvex_M]\nNETWORK_PORT=1234\n";
        old = ReadAll(path);
        ASSERT_EQ(ini.Load(path.string()), IniFile::LoadResult::Loaded);
        ini.WriteInt("Torvex_M", "NETWORK_PORT", 5678);
    }
    void TearDown() override { fs::remove_all(dir); }

    size_t EntriesInDir() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }

    fs::path dir, path;
    std::string old;
    IniFile ini;
};

TEST_F(IniFileSave, FailedSaveLeavesTheOldFileByteForByte)
{
    // The temporary file's name is taken by a folder: the save cannot write
    // anything, as on a full disk (a read-only folder would not stop root).
    const fs::path blocker = path.string() + ".tmp";
    fs::create_directory(blocker);
    std::ofstream(blocker / "inside") << "x";

    EXPECT_FALSE(ini.Save(path.string()));
    EXPECT_EQ(ReadAll(path), old);
    // What stood in the way was not ours to remove.
    EXPECT_TRUE(fs::is_directory(blocker));
    EXPECT_TRUE(fs::exists(blocker / "inside"));
}

TEST_F(IniFileSave, SaveThatCannotReplaceTheTargetLeavesNoTemporaryFile)
{
    // A folder under the settings' name: the temporary file is written, the
    // rename over the folder fails, and the half-way file goes again.
    const fs::path target = dir / "folder.ini";
    fs::create_directory(target);
    std::ofstream(target / "inside") << "x";
    const size_t before = EntriesInDir();
    EXPECT_FALSE(ini.Save(target.string()));
    EXPECT_TRUE(fs::exists(target / "inside"));
    EXPECT_EQ(EntriesInDir(), before);
}

TEST_F(IniFileSave, SuccessfulSaveReplacesTheFileAndKeepsItsPermissions)
{
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(ini.Save(path.string()));
    EXPECT_EQ(ReadAll(path), "; kept by hand\r\n[Torvex_M]\r\nNETWORK_PORT=5678\r\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(EntriesInDir(), 1u);  // no temporary file left beside it
}

TEST_F(IniFileSave, SettingsBehindALinkAreWrittenThroughIt)
{
    const fs::path real = dir / "real.ini";
    fs::rename(path, real);
    fs::create_symlink(real, path);
    ASSERT_TRUE(ini.Save(path.string()));
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(ReadAll(real), "; kept by hand\r\n[Torvex_M]\r\nNETWORK_PORT=5678\r\n");
}

}  // namespace
