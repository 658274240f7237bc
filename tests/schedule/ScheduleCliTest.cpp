// torvex-cli schedule end to end: a programme of the simulated tuner is
// reserved by its event, recorded by "schedule run" and checked packet by
// packet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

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

// The programme of the simulated first service that ends soonest among those
// starting in a minute and a half or later. It starts within the hour, so
// the broadcaster's move (of a later programme) may lengthen it while it is
// recorded, which the recording follows.
SimEvent SoonProgramme(const SimChannel& channel)
{
    JstSeconds now = JstNow();
    SimProgramme programme(channel, now);
    SimEvent best{};
    for (const SimEvent& e : programme.Events(0, now + 90, now + 3600, false)) {
        if (e.duration > 0 && (!best.eventId || e.start + e.duration < best.start + best.duration))
            best = e;
    }
    return best;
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

TEST(ScheduleCli, RecordsOneProgrammeOfOneService)
{
    if (!std::filesystem::exists(Cli()))
        GTEST_SKIP() << "torvex-cli not built";
    TempDir dir;
    const SimChannel& channel = SimChannels()[0];
    const SimService& service = channel.services[0];
    const SimEvent event = SoonProgramme(channel);
    ASSERT_NE(event.eventId, 0) << "no short programme in the simulated grid";

    const std::string ini = (dir.path() / "schedule.ini").string();
    const std::string common = " --ini '" + ini + "'";
    ASSERT_EQ(Shell(Cli() + " schedule add --event " + std::to_string(service.serviceId) + ":" +
                  std::to_string(event.eventId) + " --dir '" + dir.str() + "'" + common),
              0);
    const std::string out = (dir.path() / "run.txt").string();
    ASSERT_EQ(Shell(Cli() + " schedule run --device sim --sim-speed 0 --no-status --until-done --seconds 300" +
                  common + " > '" + out + "' 2>&1"),
              0);
    const std::string log = ReadFile(out);
    EXPECT_NE(log.find("予約録画中"), std::string::npos) << log;
    EXPECT_NE(log.find("イベント[ 終了 ]"), std::string::npos) << log;
    // Finished: nothing pending is left in the file.
    EXPECT_NE(ReadFile(ini).find("ScheduleNum=0\r\n"), std::string::npos);

    std::vector<std::filesystem::path> recordings;
    for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
        if (f.path().extension() == ".ts")
            recordings.push_back(f.path());
    }
    ASSERT_EQ(recordings.size(), 1u);
    const std::string name = recordings[0].filename().string();
    EXPECT_NE(name.find(SafeFileNameComponent(event.name)), std::string::npos) << name;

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
