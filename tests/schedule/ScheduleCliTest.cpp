// torvex-cli schedule end to end: reservations made and removed as the
// window would, and a reservation of the simulated tuner recorded by
// "schedule run" and checked packet by packet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>

#include "device/sim/SimChannel.h"
#include "ScheduleTestUtil.h"

using namespace schedtest;

namespace {

std::string Cli()
{
    const char* dir = std::getenv("TORVEX_BIN_DIR");
    return std::string(dir ? dir : ".") + "/cli/torvex-cli";
}

std::string ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

// "YYYY-MM-DD HH:MM" of the first whole minute at least a minute after the
// simulated tuner's clock (JST) starts.
std::string SoonMinute(MjdTime* start)
{
    const JstSeconds t = (JstNow() + 60 + 59) / 60 * 60;
    start->mjd = static_cast<uint32_t>(t / 86400);
    start->seconds = static_cast<uint32_t>(t % 86400);
    int y, mo, d, h, mi, sec;
    MJDtoYMD(start->mjd, &y, &mo, &d);
    SecToHMS(start->seconds, &h, &mi, &sec);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", y, mo, d, h, mi);
    return text;
}

std::set<uint16_t> PidsOf(const std::string& ts)
{
    std::set<uint16_t> pids;
    for (size_t i = 0; i + 188 <= ts.size(); i += 188) {
        if (static_cast<uint8_t>(ts[i]) == 0x47)
            pids.insert(static_cast<uint16_t>(((static_cast<uint8_t>(ts[i + 1]) & 0x1F) << 8) |
                                              static_cast<uint8_t>(ts[i + 2])));
    }
    return pids;
}

TEST(ScheduleCli, AddListRemoveAsTheWindowWould)
{
    if (!std::filesystem::exists(Cli()))
        GTEST_SKIP() << "torvex-cli not built";
    TempDir dir;
    const std::string ini = " --ini '" + (dir.path() / "schedule.ini").string() + "' --dir '" + dir.str() + "'";
    const std::string list = (dir.path() / "list.txt").string();
    auto exitCode = [](int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; };
    struct Step {
        std::string args;
        int exit;
    } steps[] = {
        {"add --date '2026-12-24 21:00' --duration 30m --daily --service 1024", 0},
        // Overlaps: refused on a closed terminal, forced with --yes.
        {"add --date '2026-12-24 21:29' --duration 1h < /dev/null", 2},
        {"add --date '2026-12-24 21:29' --duration 1h --yes", 0},
        {"add --event 0x0400:0x1234", 0},
        {"add --date '2026-02-30 21:00' --duration 30m", 1},
        {"add --date '2026-12-24 21:00' --duration 0m", 1},
        {"add --event 1024", 1},
        {"add --date '2026-12-24 21:00' --duration 30m --dir /nonexistent-folder", 1},
        {"remove 9", 2},
        {"remove 1", 0},  // the daily entry: its next day is reserved
    };
    for (const Step& step : steps) {
        // The step's own options come last, so that they win.
        const size_t verb = step.args.find(' ');
        const std::string command = Cli() + " schedule " + step.args.substr(0, verb) + ini + step.args.substr(verb);
        EXPECT_EQ(exitCode(Shell(command + " 2>/dev/null")), step.exit) << step.args;
    }
    ASSERT_EQ(exitCode(Shell(Cli() + " schedule list" + ini + " > '" + list + "'")), 0);
    EXPECT_EQ(ReadFile(list),
              "録画予約(3件)\n"
              "  1  日付  2026年12月24日(木) 21時29分00秒  01 時間 00 分 00 秒  \n"
              "  2  日付  2026年12月25日(金) 21時00分00秒  00 時間 30 分 00 秒  [毎日][サービスID=1024]\n"
              "  3  イベント  不明(ID=0000:0000:0400:1234)  不明  [サービスID=1024]\n"
              "録画終了(0件)\n");
}

// One minute of one service (a programme of its own would mean gigabytes).
TEST(ScheduleCli, RecordsTheReservedMinuteOfOneService)
{
    if (!std::filesystem::exists(Cli()))
        GTEST_SKIP() << "torvex-cli not built";
    TempDir dir;
    const SimChannel& channel = SimChannels()[0];
    const SimService& service = channel.services[0];
    MjdTime start;
    const std::string date = SoonMinute(&start);

    const std::string ini = (dir.path() / "schedule.ini").string();
    const std::string common = " --ini '" + ini + "'";
    ASSERT_EQ(Shell(Cli() + " schedule add --date '" + date + "' --duration 1m --service " +
                    std::to_string(service.serviceId) + " --dir '" + dir.str() + "'" + common),
              0);
    const std::string out = (dir.path() / "run.txt").string();
    ASSERT_EQ(Shell(Cli() + " schedule run --device sim --sim-speed 0 --no-status --until-done --seconds 240" +
                    common + " > '" + out + "' 2>&1"),
              0);
    const std::string log = ReadFile(out);
    EXPECT_NE(log.find("予約録画中"), std::string::npos) << log;
    EXPECT_NE(log.find("日付[ 終了 ]"), std::string::npos) << log;
    // A log gets one line per state, not one per changed figure (the
    // megabytes written grow all through the recording), and no \r.
    size_t recordingLines = 0;
    for (size_t at = log.find("予約録画中"); at != std::string::npos; at = log.find("予約録画中", at + 1))
        ++recordingLines;
    EXPECT_EQ(recordingLines, 1u) << log;
    EXPECT_EQ(log.find('\r'), std::string::npos) << log;
    // Finished: nothing pending is left in the file.
    EXPECT_NE(ReadFile(ini).find("ScheduleNum=0\r\n"), std::string::npos);

    std::vector<std::filesystem::path> recordings;
    for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
        if (f.path().extension() == ".ts")
            recordings.push_back(f.path());
    }
    ASSERT_EQ(recordings.size(), 1u);
    int y, mo, d, h, mi, sec;
    MJDtoYMD(start.mjd, &y, &mo, &d);
    SecToHMS(start.seconds, &h, &mi, &sec);
    char name[32];
    std::snprintf(name, sizeof name, "%04d%02d%02d-%02d%02d.ts", y, mo, d, h, mi);
    EXPECT_EQ(recordings[0].filename().string(), name);

    // The streams of the reserved service are there, the other services' not.
    const std::string ts = ReadFile(recordings[0]);
    ASSERT_GT(ts.size(), 1000u * 188);
    std::set<uint16_t> pids = PidsOf(ts);
    EXPECT_TRUE(pids.count(service.videoPid));
    EXPECT_TRUE(pids.count(service.audioPid));
    for (const SimService& other : channel.services) {
        if (other.serviceId == service.serviceId)
            continue;
        EXPECT_FALSE(pids.count(other.videoPid)) << other.serviceId;
        EXPECT_FALSE(pids.count(other.audioPid)) << other.serviceId;
    }

    // An independent reader finds streams in one programme only: the reserved
    // service. (It lists the other services too, from the SDT, without any.)
    const std::string probe = (dir.path() / "probe.txt").string();
    if (Shell("ffprobe -v error -show_entries program=program_id,nb_streams -of csv=p=0 '" +
              recordings[0].string() + "' > '" + probe + "' 2>/dev/null") == 0) {
        std::set<int> withStreams;
        std::istringstream lines(ReadFile(probe));
        for (std::string line; std::getline(lines, line);) {
            int id = 0, streams = 0;
            if (std::sscanf(line.c_str(), "%d,%d", &id, &streams) == 2 && streams > 0)
                withStreams.insert(id);
        }
        EXPECT_EQ(withStreams, std::set<int>{service.serviceId}) << ReadFile(probe);
    }
}

}  // namespace
