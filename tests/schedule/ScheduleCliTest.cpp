// torvex-cli schedule end to end: reservations made and removed as the
// window would, and a reservation of the simulated tuner recorded by
// "schedule run" and checked packet by packet.
#include "CliRunner.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>

#include "device/sim/SimChannel.h"
#include "ScheduleTestUtil.h"

using namespace torvex;

using namespace schedtest;

namespace {

std::string Cli() { return TorvexCli(); }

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
    const auto exitCode = &ExitCodeOf;
    struct Step {
        std::string args;
        int exit;
    } steps[] = {
        {"add --date '2037-12-24 21:00' --duration 30m --daily --service 1024", 0},
        // Overlaps: refused on a closed terminal, forced with --yes.
        {"add --date '2037-12-24 21:29' --duration 1h < /dev/null", 2},
        {"add --date '2037-12-24 21:29' --duration 1h --yes", 0},
        {"add --event 0x0400:0x1234", 0},
        {"add --date '2026-02-30 21:00' --duration 30m", 1},
        {"add --date '2037-12-24 21:00' --duration 0m", 1},
        {"add --event 1024", 1},
        {"add --date '2037-12-24 21:00' --duration 30m --dir /nonexistent-folder", 1},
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
              "  1  日付  2037年12月24日(木) 21時29分00秒  01 時間 00 分 00 秒  \n"
              "  2  日付  2037年12月25日(金) 21時00分00秒  00 時間 30 分 00 秒  [毎日][サービスID=1024]\n"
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
    // Ended (the stream's coarse ticks at full speed may begin it a few
    // seconds late, which the row then says).
    EXPECT_NE(log.find("日付[ 終了"), std::string::npos) << log;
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

namespace {

std::string JstText(JstSeconds t)
{
    int y, mo, d, h, mi, sec;
    MJDtoYMD(static_cast<uint32_t>(t / 86400), &y, &mo, &d);
    SecToHMS(static_cast<uint32_t>(t % 86400), &h, &mi, &sec);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, sec);
    return text;
}

// The automatic name of a reservation starting at t, without the extension.
std::string Stamp(JstSeconds t) { return JstText(t).substr(0, 4) + JstText(t).substr(5, 2) + JstText(t).substr(8, 2) + "-" + JstText(t).substr(11, 2) + JstText(t).substr(14, 2); }

std::vector<std::string> Recordings(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(dir))
        if (f.path().extension() == ".ts" && std::filesystem::file_size(f.path()) > 0)
            names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct SimRun {
    TempDir dir;
    std::string ini = (dir.path() / "schedule.ini").string();
    std::string Common() const { return " --ini '" + ini + "' --dir '" + dir.str() + "'"; }
    int Add(const std::string& what) { return Shell(Cli() + " schedule add " + what + Common() + " --yes >/dev/null 2>&1"); }
    // Exit status, and the output in out.
    int Run(const std::string& options, std::string* out)
    {
        const std::string log = (dir.path() / "run.txt").string();
        int rc = Shell(Cli() + " schedule run --device sim --sim-speed 0 --no-status --ini '" + ini + "' " + options +
                       " > '" + log + "' 2>&1");
        *out = ReadFile(log);
        return ExitCodeOf(rc);
    }
};

}  // namespace

// The broadcaster moves a reserved programme 20 s before its start, after its
// run was prepared; a date reservation lies in its old slot.
TEST(ScheduleCliSim, ProgrammeMovedAfterItsRunWasPreparedAndTheReservationInItsOldSlotBothRecord)
{
    if (!std::filesystem::exists(Cli()))
        GTEST_SKIP() << "torvex-cli not built";
    const SimChannel& channel = SimChannels()[0];
    // A clock start an hour before a programme start, so that this programme is the one that moves.
    // Tomorrow by the system clock: a reservation may not lie in the past.
    const int64_t today = (static_cast<int64_t>(std::time(nullptr)) + 9 * 3600) / 86400 + 40587;
    const JstSeconds day = (today + 1) * 86400;
    JstSeconds clock = 0, a = 0;
    uint16_t aId = 0;
    for (const SimEvent& e : SimProgramme(channel, day).Events(0, day + 7200, day + 86400, false)) {
        SimProgramme p(channel, e.start - 3600);
        if (p.MovedEventId() == e.eventId) {
            clock = e.start - 3600, a = e.start, aId = e.eventId;
            break;
        }
    }
    ASSERT_NE(aId, 0);
    SimRun run;
    ASSERT_EQ(run.Add("--event " + std::to_string(channel.services[0].serviceId) + ":" + std::to_string(aId)), 0);
    ASSERT_EQ(run.Add("--date '" + JstText(a + 60).substr(0, 16) + "' --duration 60s --service " +
                      std::to_string(channel.services[0].serviceId)),
              0);
    std::string out;
    EXPECT_EQ(run.Run("--sim-start '" + JstText(clock) + "' --sim-move-after " + std::to_string(a - 20 - clock) +
                          " --until '" + JstText(a + SimProgramme::kMoveBy + 30) + "'",
                      &out),
              0)
        << out;
    const std::vector<std::string> files = Recordings(run.dir.path());
    ASSERT_EQ(files.size(), 2u) << out;
    EXPECT_EQ(files[0], Stamp(a + 60) + ".ts") << out;  // the date reservation, in its slot
    EXPECT_EQ(files[1].rfind(Stamp(a + SimProgramme::kMoveBy) + "-", 0), 0u) << files[1];  // the programme, moved
    EXPECT_NE(out.find("日付[ 終了"), std::string::npos) << out;
    EXPECT_NE(ReadFile(run.dir.path() / (Stamp(a + 60) + ".ts.err")).find("status: 終了"), std::string::npos);
}

// The late film of the second service has no announced end; the reservation
// of the programme after it records from its start instead of waiting on.
TEST(ScheduleCliSim, ReservationAfterAnOpenEndedFilmBeginsAtItsStart)
{
    if (!std::filesystem::exists(Cli()))
        GTEST_SKIP() << "torvex-cli not built";
    const SimChannel& channel = SimChannels()[0];
    const JstSeconds midnight = int64_t{YMDtoMJD(2026, 12, 25)} * 86400;
    const JstSeconds clock = midnight - 120;
    const std::vector<SimEvent> next = SimProgramme(channel, clock).Events(1, midnight, midnight + 1, false);
    ASSERT_EQ(next.size(), 1u);
    SimRun run;
    const uint16_t service = channel.services[1].serviceId;
    ASSERT_EQ(run.Add("--event " + std::to_string(service) + ":" + std::to_string(next[0].eventId)), 0);
    std::string out;
    EXPECT_EQ(run.Run("--sim-start '" + JstText(clock) + "' --until '" + JstText(midnight + 60) + "'", &out), 0) << out;
    const std::vector<std::string> files = Recordings(run.dir.path());
    ASSERT_EQ(files.size(), 1u) << out;
    EXPECT_EQ(files[0].rfind(Stamp(midnight) + "-", 0), 0u) << files[0];
    // Recording from its start (the ticks at full speed come up to 15 s
    // apart), and never held up by the film.
    EXPECT_EQ(out.find("終了時刻未定の為待機中"), std::string::npos) << out;
    const std::string log = ReadFile(run.dir.path() / (files[0] + ".err"));
    const size_t start = log.find("start: broadcast ");
    ASSERT_NE(start, std::string::npos) << log;
    EXPECT_LE(log.substr(start + 17, 19), JstText(midnight + 15)) << log;
}
