// The programme grid with a full guide: 8 services over 8 days, about
// 3 000 programmes. Laying the guide out happens every few seconds while
// the EIT comes in; finding the boxes of the rows in sight happens on every
// paint and scroll.
#include "ui/ProgrammeGridModel.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace torvex;

namespace {

constexpr uint32_t kDay = 60000;
constexpr int kServices = 8;
constexpr int kDays = 8;

std::vector<EventRecord> FullGuide()
{
    std::vector<EventRecord> events;
    for (int s = 0; s < kServices; ++s) {
        uint32_t t = 0;
        uint16_t id = 1;
        // Programmes of 15 to 45 minutes, differently per service.
        for (int n = 0; t < kDays * 86400u; ++n) {
            const uint32_t minutes = 15 + static_cast<uint32_t>((n * 37 + s * 11) % 4) * 10;
            EventRecord e{};
            e.kind = EVENTKIND_SCHEDULE_ACTUAL;
            e.serviceId = static_cast<uint16_t>(0x400 + s);
            e.eventId = id++;
            std::snprintf(e.name, sizeof e.name, "番組 %d-%d", s, n);
            e.start = MjdTime{kDay + t / 86400, t % 86400};
            e.durationSeconds = static_cast<int32_t>(minutes * 60);
            const uint32_t end = t + minutes * 60;
            e.end = MjdTime{kDay + end / 86400, end % 86400};
            events.push_back(e);
            t = end;
        }
    }
    return events;
}

std::vector<GridService> Services()
{
    std::vector<GridService> services;
    for (int s = 0; s < kServices; ++s)
        services.push_back({static_cast<uint16_t>(0x400 + s), "サービス" + std::to_string(s)});
    return services;
}

void BM_GridLayout(benchmark::State& state)
{
    const std::vector<EventRecord> events = FullGuide();
    const std::vector<GridService> services = Services();
    ProgrammeGridModel grid;
    grid.SetFirstDay(kDay);
    for (auto _ : state) {
        grid.SetGuide(services, events);
        benchmark::DoNotOptimize(grid.Boxes().data());
    }
    state.counters["events"] = static_cast<double>(events.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(events.size()));
}
BENCHMARK(BM_GridLayout)->Unit(benchmark::kMillisecond);

void BM_GridVisibleBoxes(benchmark::State& state)
{
    ProgrammeGridModel grid;
    grid.SetFirstDay(kDay);
    grid.SetGuide(Services(), FullGuide());
    int top = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(grid.BoxesBetween(top, top + 800));
        top = (top + 97) % grid.Height();
    }
}
BENCHMARK(BM_GridVisibleBoxes);

}  // namespace

BENCHMARK_MAIN();
