#include "StreamCliFixture.h"

#include <algorithm>
#include <regex>

#include <sys/stat.h>

using namespace torvex;

namespace {

using Pids = std::set<uint16_t>;

TEST_F(StreamCliTest, RecordWithoutServiceWritesTheWholeStream)
{
    const Bytes in = TwoProgrammeStream(50);
    WriteBytes(Path("in.ts"), in);
    const CliResult r = Run("record " + Path("in.ts") + " -o " + Path("out.ts"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadText(Path("out.ts")), std::string(in.begin(), in.end()));
    EXPECT_NE(r.out.find(std::to_string(in.size()) + " bytes"), std::string::npos) << r.out;
}

TEST_F(StreamCliTest, RecordOneServiceKeepsOnlyItsPidsAndSharedTables)
{
    WriteBytes(Path("in.ts"), TwoProgrammeStream(50));
    const CliResult r = Run("record " + Path("in.ts") + " -o " + Path("out.ts") + " --service 0x0400");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string text = ReadText(Path("out.ts"));
    const Bytes out(text.begin(), text.end());
    ASSERT_EQ(out.size() % 188, 0u);
    // Not even the other video packet in front of the first PMT got through.
    EXPECT_EQ(PidsOf(out), (Pids{0x0000, 0x0011, 0x0111, 0x0112, 0x1FC8}));

    // Scanned again, every PAT lists the one programme, with a valid CRC.
    int pats = 0;
    for (size_t at = 0; at < out.size(); at += 188) {
        const uint8_t* p = out.data() + at;
        if (((p[1] & 0x1F) << 8 | p[2]) != 0)
            continue;
        ++pats;
        ASSERT_EQ(p[4], 0) << "pointer_field";
        const uint8_t* s = p + 5;
        const int sectionLength = (s[1] & 0x0F) << 8 | s[2];
        ASSERT_EQ(sectionLength, 13);
        EXPECT_EQ(s[8] << 8 | s[9], 0x0400);
        EXPECT_EQ((s[10] & 0x1F) << 8 | s[11], 0x1FC8);
        EXPECT_EQ(ReferenceCrc32(s, 3 + sectionLength), 0u);
    }
    EXPECT_EQ(pats, 50);
}

// Progress is rewritten in place on a terminal (played by script(1)); a log
// gets none of it, only the summary.
TEST_F(StreamCliTest, RecordShowsProgressOnlyOnATerminalForLargeInputs)
{
    WriteBytes(Path("small.ts"), TwoProgrammeStream(50));
    const Bytes big = TwoProgrammeStream(7000);  // 9.2 MB
    WriteBytes(Path("big.ts"), big);
    const CliResult quiet = Run("record " + Path("small.ts") + " -o " + Path("a.ts"));
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    const CliResult logged = Run("record " + Path("big.ts") + " -o " + Path("b.ts"));
    ASSERT_EQ(logged.exitCode, 0) << logged.err;
    EXPECT_EQ(logged.err, "") << "no progress in a log";
    EXPECT_EQ(std::count(logged.out.begin(), logged.out.end(), '\n'), 1) << "one summary line: " << logged.out;

    if (std::system("command -v script >/dev/null") != 0)
        GTEST_SKIP() << "script(1) is missing";
    const std::string typescript = Path("typescript");
    const std::string inner = cli_.string() + " record " + Path("big.ts") + " -o " + Path("c.ts") + " >" + Path("c.out");
    ASSERT_EQ(std::system(("script -qec '" + inner + "' " + typescript + " >/dev/null").c_str()), 0);
    const std::string terminal = ReadText(typescript);
    const std::string total = std::to_string(big.size());
    EXPECT_NE(terminal.find("\rtorvex-cli record: " + total + " of " + total + " bytes (100%)"), std::string::npos)
        << terminal;
    EXPECT_NE(terminal.find("MB/s"), std::string::npos) << terminal;
}

TEST_F(StreamCliTest, RecordFailuresSayWhyAndExitNonZero)
{
    WriteBytes(Path("in.ts"), TwoProgrammeStream(5));
    struct Case {
        std::string args;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"record " + Path("in.ts") + " -o " + Path("no/such/folder/out.ts"), 3, "cannot create"},
        {"record " + Path("missing.ts") + " -o " + Path("out.ts"), 2, "cannot open"},
        {"record " + Path("in.ts") + " -o " + Path("out.ts") + " --service 0x0999", 2, "not in the stream"},
        {"record " + Path("in.ts") + " -o " + Path("in.ts"), 1, "overwrite the input"},
        {"record " + Path("in.ts") + " -o " + Path("out.ts") + " --service 70000", 1, "bad service id"},
        {"record " + Path("in.ts"), 1, "-o OUTPUT"},
        {"record " + Path("in.ts") + " -o /dev/full", 3, "bytes lost"},
    };
    for (const Case& c : cases) {
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    // The input survived the attempt to record over it.
    EXPECT_EQ(std::filesystem::file_size(Path("in.ts")), TwoProgrammeStream(5).size());
}

}  // namespace

namespace {

// A damaged copy of a clean stream: every scrambling bit set on two packets
// and three packets taken out; the log beside the recording counts exactly
// that damage, and says when the log is turned off.
TEST_F(StreamCliTest, RecordWritesAnErrorLogThatCountsTheDamage)
{
    const Bytes clean = TwoProgrammeStream(50);
    ASSERT_GT(clean.size(), 188u * 40);
    std::vector<Bytes> packets;
    for (size_t i = 0; i + 188 <= clean.size(); i += 188)
        packets.emplace_back(clean.begin() + static_cast<long>(i), clean.begin() + static_cast<long>(i + 188));
    // Damage only packets with payload on PIDs that come back later, so that
    // each taken-out packet is one lost counter step, and no table the
    // recording needs is touched.
    auto payloadPid = [](const Bytes& p) { return (p[3] & 0x10) ? ((p[1] & 0x1F) << 8 | p[2]) : -1; };
    std::vector<size_t> candidates;
    for (size_t i = 5; i + 5 < packets.size(); ++i)
        if (payloadPid(packets[i]) == 0x0111 || payloadPid(packets[i]) == 0x0211)
            candidates.push_back(i);
    ASSERT_GE(candidates.size(), 12u);
    const std::set<size_t> lost = {candidates[2], candidates[6], candidates[10]};
    const std::set<size_t> scrambled = {candidates[4], candidates[8]};
    Bytes damaged;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (lost.count(i))
            continue;
        Bytes p = packets[i];
        if (scrambled.count(i))
            p[3] |= 0xC0;
        damaged.insert(damaged.end(), p.begin(), p.end());
    }
    WriteBytes(Path("in.ts"), damaged);
    const CliResult r = Run("record " + Path("in.ts") + " -o " + Path("out.ts"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = ReadText(Path("out.ts.err"));
    EXPECT_NE(log.find("status: 終了\n"), std::string::npos) << log;
    EXPECT_NE(log.find("errors: 5\n"), std::string::npos) << log;
    EXPECT_NE(ReadText(Path("out.ts.err.json")).find("\"errors\": 5,"), std::string::npos);

    const CliResult off = Run("record " + Path("in.ts") + " -o " + Path("quiet.ts") + " --no-error-log");
    ASSERT_EQ(off.exitCode, 0) << off.err;
    EXPECT_FALSE(std::filesystem::exists(Path("quiet.ts.err")));
}

}  // namespace

namespace {

// A live recording onto a full disk ends at the first refused write, naming
// the system's reason, instead of receiving on for nobody until the user
// notices. /dev/full refuses every write with ENOSPC; without the stop the
// run would last its whole bound, and the summary says how long it ran.
TEST_F(StreamCliTest, LiveRecordOntoAFullDiskEndsAtTheFirstRefusedWrite)
{
    constexpr int kBound = 300;
    const CliResult r = Run("record --device sim --sim-speed 0 --no-status --no-error-log --seconds " +
                            std::to_string(kBound) + " -o /dev/full");
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("'/dev/full'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    std::smatch ran;
    ASSERT_TRUE(std::regex_search(r.out, ran, std::regex(" in ([0-9.]+) s;"))) << r.out;
    EXPECT_LT(std::stod(ran[1]), kBound) << r.out;
}

}  // namespace

namespace {

// A recording into a FIFO (or a device) has no folder of its own: no error
// log is made beside it, and what the reader gets is the whole stream.
TEST_F(StreamCliTest, RecordIntoAFifoMakesNoErrorLogBesideIt)
{
    const Bytes in = TwoProgrammeStream(20);
    WriteBytes(Path("in.ts"), in);
    const std::string fifo = Path("pipe.ts");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string command = "bash -c 'cat " + fifo + " > " + Path("copy.ts") + " & " + cli_.string() +
                                " record " + Path("in.ts") + " -o " + fifo + " >/dev/null && wait'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadText(Path("copy.ts")), std::string(in.begin(), in.end()));
    EXPECT_FALSE(std::filesystem::exists(fifo + ".err"));
    EXPECT_FALSE(std::filesystem::exists(fifo + ".err.json"));
}

}  // namespace
