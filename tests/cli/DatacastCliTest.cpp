// torvex-cli datacast on a generated broadcast and on the simulated tuner.
#include "StreamCliFixture.h"
#include "cli/CliCommand.h"

#include <nlohmann/json.hpp>

#include <cctype>

using namespace torvex;

namespace {

namespace fs = std::filesystem;

class DatacastCliTest : public StreamCliTest {
protected:
    // A generated stream of channel 20, whose first service (1024) carries
    // the simulated carousel.
    std::string Stream()
    {
        const std::string ts = Path("in.ts");
        const CliResult gen = Run("gen --seconds 1 --channel 20 --start 2026-12-22T21:00:00 -o " + ts);
        EXPECT_EQ(gen.exitCode, 0) << gen.err;
        return ts;
    }
};

TEST_F(DatacastCliTest, SavesEveryResourceOfTheServiceIntoItsTimeNamedFolder)
{
    const std::string ts = Stream();
    const CliResult r = Run("datacast " + ts + " --out " + Path("out") + " --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    std::map<std::string, uint64_t> files;
    // "1024-YYYYMMDD-hhmmss"
    auto isFolderName = [](const std::string& name) {
        if (name.size() != 20 || name.compare(0, 5, "1024-") != 0 || name[13] != '-')
            return false;
        for (size_t i = 5; i < name.size(); ++i)
            if (i != 13 && !std::isdigit(static_cast<unsigned char>(name[i])))
                return false;
        return true;
    };
    std::string serviceFolder;
    for (const auto& f : json.at("files")) {
        const fs::path path = f.at("path").get<std::string>();
        const fs::path relative = fs::relative(path, Path("out"));
        serviceFolder = relative.begin()->string();
        EXPECT_TRUE(isFolderName(serviceFolder)) << relative;
        EXPECT_EQ(fs::file_size(path), f.at("bytes").get<uint64_t>());
        EXPECT_FALSE(f.at("type").get<std::string>().empty());
        files[fs::relative(path, fs::path(Path("out")) / serviceFolder).string()] = f.at("bytes");
    }
    ASSERT_EQ(files.size(), 4u) << r.out;
    EXPECT_TRUE(files.count("40/0000/startup.bml"));
    EXPECT_TRUE(files.count("40/0000/logo.png"));
    EXPECT_TRUE(files.count("40/0001.bml"));
    EXPECT_EQ(files["40/0002.bta"], 6000u);
    const std::string bml = ReadText(fs::path(Path("out")) / serviceFolder / "40/0000/startup.bml");
    EXPECT_NE(bml.find("logo.png"), std::string::npos);
}

TEST_F(DatacastCliTest, ServiceChoiceAndPlainListing)
{
    const std::string ts = Stream();
    const CliResult none = Run("datacast " + ts + " --out " + Path("none") + " --service 1025");
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_NE(none.err.find("no data carousel found"), std::string::npos);
    EXPECT_NE(none.out.find("0 files, 0 bytes"), std::string::npos);
    EXPECT_FALSE(fs::exists(Path("none")));

    const CliResult one = Run("datacast " + ts + " --out " + Path("one") + " --service 0x400");
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_NE(one.out.find("/40/0002.bta\t6000\tapplication/X-arib-btable\n"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("4 files, "), std::string::npos);
}

TEST_F(DatacastCliTest, ReceivesFromTheSimulatedTuner)
{
    const CliResult r =
        Run("datacast --device sim --sim-speed 0 --seconds 1 --no-status --out " + Path("live") + " --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out).at("files").size(), 4u) << r.out;
}

// --out dc from the folder the user is in saves into ./dc; a folder that
// cannot be made is an output error with the system's reason, and leaves no
// report of files saved.
TEST_F(DatacastCliTest, RelativeAndUnusableOutputFolders)
{
    const std::string ts = Stream();
    const std::string command = "cd " + Path("") + " && " + cli_.string() + " datacast " + ts + " --out dc >" +
                                Path("rel.out") + " 2>" + Path("rel.err");
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(Path("rel.err"));
    EXPECT_NE(ReadText(Path("rel.out")).find("4 files, "), std::string::npos) << ReadText(Path("rel.out"));
    size_t saved = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Path("dc")))
        saved += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(saved, 4u);

    WriteBytes(Path("file"), {'x'});
    const CliResult blocked = Run("datacast " + ts + " --out " + Path("file") + "/dc");
    EXPECT_EQ(blocked.exitCode, 3);
    EXPECT_NE(blocked.err.find("cannot write to '" + Path("file") + "/dc': Not a directory"), std::string::npos)
        << blocked.err;
    EXPECT_EQ(blocked.out.find("files"), std::string::npos) << blocked.out;
}

TEST_F(DatacastCliTest, RefusesIncompleteCommands)
{
    for (const char* args : {"datacast", "datacast in.ts", "datacast --out x", "datacast in.ts --out",
                             "datacast in.ts --out x --service 70000", "datacast in.ts --device sim --out x",
                             "datacast in.ts --out x --module-limit 0", "datacast in.ts --out x --module-limit 2048"})
        EXPECT_EQ(Run(args).exitCode, kExitUsage) << args;
    EXPECT_EQ(Run("datacast " + Path("missing.ts") + " --out " + Path("x")).exitCode, kExitInput);
}

}  // namespace

namespace {

// A resource that does not fit (here: larger than the file-size limit, which
// fails its write as a full disk does) is reported and leaves no cut-off
// file under its name; the ones that fit are saved whole.
TEST_F(DatacastCliTest, AResourceThatCannotBeWrittenWholeLeavesNoFileBehind)
{
    const std::string ts = Stream();
    // ulimit -f counts KiB: logo.png (1797 bytes) fits, 0002.bta (6000) does not.
    // The limit's signal is ignored so that the write fails with EFBIG instead.
    const std::string command = "bash -c \"trap '' XFSZ; ulimit -f 2; exec " + cli_.string() + " datacast " + ts +
                                " --out " + Path("out") + " --json\" >" + Path("stdout") + " 2>" + Path("stderr");
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kExitOutput);
    const std::string err = ReadText(Path("stderr"));
    EXPECT_NE(err.find("0002.bta': File too large"), std::string::npos) << err;
    std::map<std::string, uintmax_t> found;
    for (const auto& e : fs::recursive_directory_iterator(Path("out")))
        if (e.is_regular_file())
            found[e.path().filename().string()] = e.file_size();
    EXPECT_FALSE(found.count("0002.bta")) << "a cut-off 0002.bta of " << found["0002.bta"] << " bytes";
    EXPECT_EQ(found["logo.png"], 1797u);
    EXPECT_EQ(found.size(), 3u);
}

}  // namespace
