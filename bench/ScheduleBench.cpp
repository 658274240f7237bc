// schedule.ini of many reservations: loading it (the desktop program does at
// start-up) and saving it (at exit). Reports entries per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/ManualPoster.h"
#include "support/ScriptedUiServices.h"
#include "schedule/CScheduleMgr.h"

using namespace torvex;

namespace {

// The file as the program writes it: one date-type reservation every half
// hour from 2008-03-20, each with every key.
std::string ScheduleText(int entries)
{
    std::string text = "[Torvex_Schedule]\r\nScheduleNum=" + std::to_string(entries) + "\r\n\r\n";
    char block[512];
    for (int i = 1; i <= entries; ++i) {
        // Entry numbers start at 1, so entry 1 begins at 00:30 on day 54545 and entry 48 at 00:00
        // on day 54546. No two entries share a start, however many are written.
        const int mjd = 54545 + i / 48;
        const int sec = (i % 48) * 1800;
        // Lines starting with a semicolon are the same in each block; only the section number, the
        // MJD, the seconds and the event ID vary. The ID is kept to 16 bits, so entry 65536 gets 0
        // and the IDs repeat from there in the 100000-entry run.
        std::snprintf(block, sizeof block,
                      "[Schedule_%d]\r\n;0x00080000\r\nFlag=524288\r\n;Start=2008/03/20 00:00\r\n"
                      "StartDateMJD=%d\r\nStartTimeSec=%d\r\n;Rec=00:30: 0\r\nRecordSec=1800\r\n"
                      "NetworkID=32736\r\nStreamID=32737\r\nServiceID=1024\r\nEventID=%d\r\n"
                      "Dir=/srv/rec/録画\r\nFile=\r\nExt=.ts\r\nChVal=13\r\nChStr=\r\nEnableServiceID=1024\r\n\r\n",
                      i, mjd, sec, i & 0xFFFF);
        text += block;
    }
    return text;
}

class ScheduleFile {
public:
    explicit ScheduleFile(int entries)
        : path_(std::filesystem::temp_directory_path() / ("torvex-bench-schedule-" + std::to_string(::getpid()) +
                                                          "-" + std::to_string(entries) + ".ini"))
    {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before a benchmark loads it.
        std::ofstream(path_, std::ios::binary) << ScheduleText(entries);
    }
    ~ScheduleFile() { std::filesystem::remove(path_); }
    std::string Path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

void BM_LoadSchedule(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    ScheduleFile file(entries);
    ScriptedUiServices ui;
    ManualPoster poster;
    for (auto _ : state) {
        // A new manager per iteration makes each load start from nothing; its construction and
        // destruction are timed too. The drain below happens while it still exists.
        CScheduleMgr mgr(nullptr, ui, poster);
        mgr.LoadSchedule(file.Path().c_str());
        if (mgr.GetPending().size() != static_cast<size_t>(entries))
            state.SkipWithError("not every entry was loaded");
        poster.Drain();
    }
    state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_LoadSchedule)->Arg(5000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SaveSchedule(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    ScheduleFile file(entries);
    ScriptedUiServices ui;
    ManualPoster poster;
    // The manager is filled once, outside the timed loop, so only saving is measured. It is
    // declared after the file object and therefore destroyed before the file is removed.
    CScheduleMgr mgr(nullptr, ui, poster);
    mgr.LoadSchedule(file.Path().c_str());
    poster.Drain();
    for (auto _ : state) {
        if (!mgr.SaveSchedule(nullptr))
            state.SkipWithError("the save failed");
    }
    state.SetItemsProcessed(state.iterations() * entries);
}
BENCHMARK(BM_SaveSchedule)->Arg(5000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
