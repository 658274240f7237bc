/*
 * Checks two path helpers against real entries in a scratch folder. MakeUniqueFileName changes the
 * path in place: a free name stays as it is, a taken one gets _1, _2 and so on before its
 * extension until nothing has that name. CreateDirectoryTree returns 1 when the folder is there
 * afterwards, and 0 when a file is in the way, the name has no separator or the system refuses the
 * creation.
 */
#include "output/FileHelpers.h"
#include "ScratchDirTest.h"

using namespace torvex;

namespace {

class FileHelpersTest : public ScratchDirTest {};

TEST_F(FileHelpersTest, UniqueNameTakesTheFirstFreeNumber)
{
    Touch(Path("a.ts"));
    Touch(Path("a_1.ts"));
    std::string path = Path("a.ts");
    MakeUniqueFileName(path);
    EXPECT_EQ(path, Path("a_2.ts"));
}

TEST_F(FileHelpersTest, UniqueNameLeavesAFreeNameAlone)
{
    std::string path = Path("free.ts");
    MakeUniqueFileName(path);
    EXPECT_EQ(path, Path("free.ts"));
}

TEST_F(FileHelpersTest, UniqueNameCases)
{
    struct Case {
        // Slots a row does not name are null, and the first null ends the list; the n.ts row fills
        // all three, so there the array's end stops the loop.
        const char* existing[3];
        const char* given;
        const char* expected;
    };
    const Case cases[] = {
        {{"rec", nullptr}, "rec", "rec_1"},                             // no extension
        {{"x.y.ts", nullptr}, "x.y.ts", "x.y_1.ts"},                    // only the last dot starts the extension
        {{"n.ts", "n_1.ts", "n_2.ts"}, "n.ts", "n_3.ts"},
        {{"dir.ts", nullptr}, "dir.ts", "dir_1.ts"},                    // a folder takes the name as well
    };
    // The cases share one folder and nothing is removed in between, so no row may use names that
    // another row creates.
    for (const Case& c : cases) {
        for (const char* e : c.existing) {
            if (!e)
                break;
            if (std::string(e) == "dir.ts")
                std::filesystem::create_directory(Path(e));
            else
                Touch(Path(e));
        }
        std::string path = Path(c.given);
        MakeUniqueFileName(path);
        EXPECT_EQ(path, Path(c.expected)) << c.given;
    }
}

TEST_F(FileHelpersTest, UniqueNameCountsADanglingLinkAsTaken)
{
    // Opening the link for writing would create its target somewhere else.
    std::filesystem::create_symlink(Path("nowhere/target.ts"), Path("link.ts"));
    std::string path = Path("link.ts");
    MakeUniqueFileName(path);
    EXPECT_EQ(path, Path("link_1.ts"));
}

TEST_F(FileHelpersTest, UniqueNameWithoutFolderStaysRelative)
{
    // The working directory belongs to the whole process: left changed, it would send the relative
    // paths of later tests into the scratch folder.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    Touch("cap.ts");
    std::string path = "cap.ts";
    MakeUniqueFileName(path);
    std::filesystem::current_path(previous);
    EXPECT_EQ(path, "cap_1.ts");
}

TEST_F(FileHelpersTest, DirectoryTreeCreatesEveryMissingLevel)
{
    const std::string deep = Path("one/two/three");
    EXPECT_EQ(CreateDirectoryTree(deep), 1);
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_EQ(CreateDirectoryTree(deep), 1);  // existing folder
    EXPECT_EQ(CreateDirectoryTree(Path("four/five/")), 1);
    EXPECT_TRUE(std::filesystem::is_directory(Path("four/five")));
}

TEST_F(FileHelpersTest, DirectoryTreeRefusesFilesAndBareNames)
{
    Touch(Path("file"));
    EXPECT_EQ(CreateDirectoryTree(Path("file")), 0);
    EXPECT_EQ(CreateDirectoryTree(Path("file/below")), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("file/below")));
    EXPECT_EQ(CreateDirectoryTree("no-separator-here-" + std::to_string(::getpid())), 0);
    EXPECT_EQ(CreateDirectoryTree(""), 0);
}

TEST_F(FileHelpersTest, DirectoryTreeReportsAFolderThatCannotBeCreated)
{
    std::filesystem::create_directory(Path("locked"));
    // Read and execute without write: the folder can be listed and entered, but nothing can be
    // created in it.
    std::filesystem::permissions(Path("locked"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const bool root = ::geteuid() == 0;  // root writes anywhere
    const int result = CreateDirectoryTree(Path("locked/inner/deeper"));
    // Restored before GTEST_SKIP, which returns from the test at once.
    std::filesystem::permissions(Path("locked"), std::filesystem::perms::owner_all);
    if (root)
        GTEST_SKIP() << "running as root: permissions do not stop folder creation";
    EXPECT_EQ(result, 0);
}

}  // namespace
