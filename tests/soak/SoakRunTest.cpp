// torvex-soak, run briefly: the whole chain of the main window on the
// simulated tuner, with its checks at the end.
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace torvex;

namespace {

namespace fs = std::filesystem;

using SoakRun = CliResult;

// Under the thread sanitizer the run leaves out the main window's known races
// (the suppressions that make test-tsan uses); any other race fails the run.
std::string Environment()
{
#if defined(__SANITIZE_THREAD__)
    const char* options = std::getenv("TSAN_OPTIONS");
    return std::string("TSAN_OPTIONS='") + (options ? options : "") + " suppressions=" TORVEX_TEST_DATA
           "/../../scripts/tsan.supp' ";
#else
    return {};
#endif
}

// Slow builds (the thread sanitizer's) process the stream several times more
// slowly: they get a slower clock, so that the receive queue is not what is
// being measured.
#if defined(__SANITIZE_THREAD__)
constexpr const char* kBriefRun = "--seconds 20 --speed 5";
constexpr const char* kHalfRateLink = " --udp-mbps 40";
#else
constexpr const char* kBriefRun = "--seconds 10 --speed 10";
constexpr const char* kHalfRateLink = " --udp-mbps 80";
#endif

class SoakRunTest : public ProgramTest {
protected:
    SoakRunTest() : ProgramTest("tools/soak/torvex-soak") {}
    SoakRun Soak(const std::string& args) const { return RunWith(Environment(), args); }
    static std::string Read(const fs::path& p) { return ReadText(p); }
    static int Count(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

TEST_F(SoakRunTest, BriefRunPassesEveryCheckAndRecordsEachReservation)
{
    const fs::path work = dir_ / "work";
    const SoakRun r = Soak(std::string(kBriefRun) + " --dir " + work.string());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Count(r.out, "FAIL"), 0) << r.out;
    EXPECT_NE(r.out.find("every check passed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 of 3 scheduled programmes recorded"), std::string::npos) << r.out;
    for (const char* check : {"queue overflows", "stream errors", "manual recording", "UDP receiver",
                              "service filter", "schedule saved"})
        EXPECT_NE(r.out.find(std::string("  ok   ") + check), std::string::npos) << check << "\n" << r.out;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_NE(r.out.find("  skip resident memory"), std::string::npos) << r.out;
#else
    EXPECT_NE(r.out.find("  ok   resident memory"), std::string::npos) << r.out;
#endif

    // The files the checks were made on are kept with --dir: one per
    // reservation, and the two copies of tap 0 agree with each other up to
    // the datagram the sender still held.
    for (const char* name : {"soak-1-0400-daily.ts", "soak-2-0401-weekly.ts", "soak-3-0408-once.ts"})
        EXPECT_GT(fs::file_size(work / "schedule" / name), 188u * 1000) << name;
    const std::string manual = Read(work / "manual.ts"), udp = Read(work / "udp.ts");
    ASSERT_GT(udp.size(), 0u);
    ASSERT_LE(udp.size(), manual.size());
    EXPECT_LE(manual.size() - udp.size(), 32767u);
    EXPECT_TRUE(manual.compare(0, udp.size(), udp) == 0) << "the UDP copy differs from the recording";
    EXPECT_EQ(manual.size() % 188, 0u);
}

// The network carries half the stream: the sender must drop datagrams and
// the recordings must not notice.
TEST_F(SoakRunTest, BriefRunOverANetworkAtHalfTheStreamRateKeepsTheRecordingsWhole)
{
    const fs::path work = dir_ / "work";
    const SoakRun r = Soak(std::string(kBriefRun) + kHalfRateLink + " --dir " + work.string());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* check : {"queue overflows", "stream errors", "manual recording", "UDP over a slow network"})
        EXPECT_NE(r.out.find(std::string("  ok   ") + check), std::string::npos) << check << "\n" << r.out;
    EXPECT_NE(r.out.find("3 of 3 scheduled programmes recorded"), std::string::npos) << r.out;

    // Read apart from the soak's own check: the copy is whole datagrams of
    // the recording, each at its place, in order, with some missing.
    constexpr size_t kDatagram = 32767;
    const std::string manual = Read(work / "manual.ts"), udp = Read(work / "udp.ts");
    ASSERT_GT(udp.size(), 0u);
    ASSERT_EQ(udp.size() % kDatagram, 0u);
    EXPECT_LT(udp.size(), manual.size() * 3 / 4) << "nothing was dropped";
    size_t at = 0;
    for (size_t d = 0; d < udp.size(); d += kDatagram) {
        while (at + kDatagram <= manual.size() && manual.compare(at, kDatagram, udp, d, kDatagram) != 0)
            at += kDatagram;
        ASSERT_LE(at + kDatagram, manual.size()) << "datagram " << d / kDatagram << " is no datagram of the stream";
        at += kDatagram;
    }
}

TEST_F(SoakRunTest, RefusesBadOptionsAndRunsTooShortForTheSchedule)
{
    for (const char* args :
         {"--seconds 0", "--seconds x", "--speed 0", "--speed 1000", "--dir", "--loud", "--udp-mbps 0"}) {
        const SoakRun r = Soak(args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_NE(r.err.find("usage: torvex-soak"), std::string::npos) << args << ": " << r.err;
    }
    const SoakRun r = Soak("--seconds 2 --dir " + (dir_ / "short").string());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("too short for its schedule"), std::string::npos) << r.err;
}

}  // namespace
