#include "CliRunner.h"
#include "device/sim/SimChannel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

using namespace torvex;

namespace {

namespace fs = std::filesystem;

using Result = CliResult;

std::string ReadAll(const fs::path& p) { return ReadText(p); }

using CliTest = ProgramTest;

TEST_F(CliTest, GenWritesWholePacketsOfTheRequestedSecondsTheSameEveryTime)
{
    const fs::path a = dir_ / "a.ts", b = dir_ / "b.ts";
    const std::string common = " --seconds 2 --channel 22 --start 2026-12-22T21:00:00 -o ";
    ASSERT_EQ(Run("gen" + common + a.string()).exitCode, 0);
    ASSERT_EQ(Run("gen" + common + b.string()).exitCode, 0);
    const std::string bytes = ReadAll(a);
    EXPECT_EQ(bytes.size(), 4'000'000u / 188 * 188);
    for (size_t at = 0; at < bytes.size(); at += 188)
        ASSERT_EQ(static_cast<uint8_t>(bytes[at]), 0x47) << "packet at " << at;
    EXPECT_EQ(bytes, ReadAll(b));

    // The file scans as channel 22's stream.
    const Result scan = Run("scan --psi --json " + a.string());
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    EXPECT_NE(scan.out.find("32737"), std::string::npos) << scan.out;  // 0x7FE1
}

TEST_F(CliTest, RefusesBadOptions)
{
    for (const char* args : {"gen --seconds x -o f.ts", "gen -o f.ts", "gen --seconds 1 -o f.ts --channel 21",
                             "gen --seconds 1 -o f.ts --start 2026-13-01T00:00:00", "scan --device tv",
                             "scan --seconds 3 f.ts", "scan --device sim f.ts", "scan --device sim --usb-id 04b4",
                             // a channel the tuner lacks ends the run rather than receiving another one
                             "scan --device sim --channel 21 --seconds 300 --no-status"}) {
        const Result r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_FALSE(r.err.empty()) << args;
    }
}

TEST_F(CliTest, WithoutABoardSaysNoTunerFoundAndExitsWithTheDeviceStatus)
{
    const Result r = Run("scan --device fx2 --usb-id ffff:fffe --seconds 1");
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_NE(r.err.find("no tuner found"), std::string::npos) << r.err;
}

// stderr is a file here, as in a log: the figures when receiving starts and
// at the end, no line rewritten with a carriage return.
TEST_F(CliTest, ScansTheSimulatedTunerLiveWithStatusLinesFitForALog)
{
    const Result r = Run("scan --psi --json --device sim --channel 24 --seconds 3");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("32738"), std::string::npos) << r.out;  // 0x7FE2
    size_t lines = 0;
    for (size_t at = r.err.find("Mbit/s"); at != std::string::npos; at = r.err.find("Mbit/s", at + 1))
        ++lines;
    EXPECT_GE(lines, 2u) << r.err;
    EXPECT_NE(r.err.find("queue "), std::string::npos);
    EXPECT_NE(r.err.find("cc 0"), std::string::npos);
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
}

TEST_F(CliTest, ReplaysAFileDeviceToItsEnd)
{
    const fs::path ts = dir_ / "c.ts";
    ASSERT_EQ(Run("gen --seconds 1 --start 2026-12-22T21:00:00 -o " + ts.string()).exitCode, 0);
    const Result file = Run("scan --psi --json " + ts.string());
    const Result live = Run("scan --psi --json --no-status --device file:" + ts.string());
    ASSERT_EQ(live.exitCode, 0) << live.err;
    EXPECT_EQ(live.out, file.out) << "an unpaced replay sees every byte the file holds";
    EXPECT_TRUE(live.err.empty()) << live.err;
}

// With no status line and no time limit nothing is due, so the run sleeps
// until Ctrl-C (or SIGTERM) wakes it, and then ends as a timed run does. The
// signal goes once the processing and device threads run, which is after the
// handlers are in place.
TEST_F(CliTest, AnInterruptWakesALiveRunThatHasNothingDueAndItEndsWithItsSummary)
{
    for (const char* signal : {"INT", "TERM"}) {
        const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        const std::string script = cli_.string() + " scan --psi --no-status --device sim >" + out.string() + " 2>" +
                                   err.string() + " & p=$!; while [ $(ls /proc/$p/task | wc -l) -lt 3 ]; do sleep 0.02; done; kill -" +
                                   signal + " $p; wait $p";
        const int status = std::system(("sh -c '" + script + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status)) << signal;
        EXPECT_EQ(WEXITSTATUS(status), 0) << signal << ReadAll(err);
        EXPECT_NE(ReadAll(out).find("\npackets "), std::string::npos) << signal << ReadAll(out);
    }
}

TEST_F(CliTest, RecordEpgAndUdpTakeALiveDeviceToo)
{
    const std::string sim = " --device sim --sim-speed 0 --seconds 2 --no-status ";

    // One service recorded: its streams are in the file, another's are not.
    const fs::path ts = dir_ / "rec.ts";
    const Result record = Run("record" + sim + "--service 1025 -o " + ts.string());
    ASSERT_EQ(record.exitCode, 0) << record.err;
    const std::string bytes = ReadAll(ts);
    ASSERT_GT(bytes.size(), 1000u * 188);
    std::set<uint16_t> pids;
    for (size_t at = 0; at + 188 <= bytes.size(); at += 188)
        pids.insert(static_cast<uint16_t>((static_cast<uint8_t>(bytes[at + 1]) & 0x1F) << 8 |
                                          static_cast<uint8_t>(bytes[at + 2])));
    EXPECT_TRUE(pids.count(0x0110));
    EXPECT_FALSE(pids.count(0x0100));

    // The programme guide holds today's first programme of the first service.
    const JstSeconds now = JstNow();
    SimProgramme programme(SimChannels()[0], now);
    const auto today = programme.Events(0, now / 86400 * 86400, now / 86400 * 86400 + 86400, false);
    ASSERT_FALSE(today.empty());
    // As sent: the simulated names carry their digits full-width.
    const Result epg = Run("epg --fullwidth" + sim);
    ASSERT_EQ(epg.exitCode, 0) << epg.err;
    EXPECT_NE(epg.out.find(today.front().name), std::string::npos) << epg.out.substr(0, 400);

    const Result udp = Run("udp --device sim --seconds 1 --no-status --host 127.0.0.1 --port 9");
    ASSERT_EQ(udp.exitCode, 0) << udp.err;
    EXPECT_NE(udp.out.find("datagrams to 127.0.0.1:9"), std::string::npos) << udp.out;
}

}  // namespace

namespace {

// A live recording ended by a signal, as a terminal, a service manager or a
// dropped remote session ends it: the recording is closed through the normal
// end, whole packets and its error log, and the run counts as done. Left to
// the default action, the signal kills the program with the recorder's last
// block unwritten and no log.
TEST_F(CliTest, ALiveRecordingEndedBySignalIsClosedWhole)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const fs::path out = dir_ / ("signal-" + std::to_string(signal) + ".ts");
        int errPipe[2];
        ASSERT_EQ(::pipe(errPipe), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(errPipe[1], STDERR_FILENO);
            ::close(errPipe[0]);
            ::close(errPipe[1]);
            ::execl(cli_.c_str(), "torvex-cli", "record", "--device", "sim", "-o", out.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(errPipe[1]);
        // In a log the first status line comes once receiving is under way.
        std::string err;
        char buffer[256];
        ssize_t n;
        while (err.find('\n') == std::string::npos && (n = ::read(errPipe[0], buffer, sizeof buffer)) > 0)
            err.append(buffer, static_cast<size_t>(n));
        ASSERT_NE(err.find("Mbit/s"), std::string::npos) << err;
        ASSERT_EQ(::kill(child, signal), 0);
        while ((n = ::read(errPipe[0], buffer, sizeof buffer)) > 0)
            err.append(buffer, static_cast<size_t>(n));
        ::close(errPipe[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << err;
        const uintmax_t size = fs::file_size(out);
        EXPECT_GT(size, 0u);
        EXPECT_EQ(size % 188, 0u);
        EXPECT_NE(ReadAll(out.string() + ".err").find("status: 終了\n"), std::string::npos);
    }
}

}  // namespace
