// The whole receive path: the simulated tuner's thread -> OnReceive -> the
// 10 MiB receive queue -> the processing thread's 32 KiB blocks -> the
// engine with PSI and EPG decoding on.
//   BM_ReceivePathUnpaced: bytes per second with the tuner unpaced (the path
//     holds it back while the queue is full, so nothing is lost).
//   BM_ReceivePathPaced16Mbps: a real-time 16 Mbit/s run; cpu_share is the
//     process CPU time over the wall time (1.0 = one core busy).
#include "device/CDTV_SimTuner.h"
#include "StreamProgress.h"
#include "app/CReceivePath.h"
#include "ts/CTsProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

using namespace torvex;

namespace {

// The simulated tuner's stream: 16 Mbit/s.
constexpr uint64_t kStreamBytesPerSecond = 2000000;

void IgnoreNotify(uint32_t, uint32_t, const void*, uint32_t, void*) {}

struct Pipeline {
    CTsProcessor engine;
    TsStats stats;
    StreamProgress progress;
    CReceivePath path{[this](const uint8_t* d, uint32_t n) {
        engine.ProcessBlock(d, n, &stats);
        progress.Add(n);
    }};
    CDTV_SimTuner tuner;

    explicit Pipeline(double speed) : tuner(0, speed)
    {
        engine.AddTap(1);
        engine.SetDecodePsi(1);
        engine.SetProcessEpg(1);
        engine.SetNotify(&IgnoreNotify, nullptr);
        path.Attach(tuner);
        path.SetWaitForRoom(speed == 0);
        tuner.Open("", nullptr, nullptr);
        path.Start();
        tuner.StartTransfer(0, 0x86, kNoEndpoint);
    }
    ~Pipeline()
    {
        tuner.StopTransfer();
        path.Stop(true);
    }
};

void BM_ReceivePathUnpaced(benchmark::State& state)
{
    const uint64_t perIteration = 256ull << 20;
    uint64_t total = 0;
    for (auto _ : state) {
        Pipeline p(0.0);
        if (!p.progress.WaitForTotal(perIteration)) {
            state.SkipWithError("the simulated tuner stopped streaming");
            return;
        }
        total += p.path.ProcessedBytes();
        state.counters["overflows"] = p.path.Overflows();
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
}
BENCHMARK(BM_ReceivePathUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ReceivePathPaced16Mbps(benchmark::State& state)
{
    for (auto _ : state) {
        const std::clock_t cpu0 = std::clock();
        const auto wall0 = std::chrono::steady_clock::now();
        uint64_t processed = 0;
        {
            Pipeline p(1.0);
            // Five seconds of broadcast, which the tuner paces in real time.
            if (!p.progress.WaitForTotal(5 * kStreamBytesPerSecond)) {
                state.SkipWithError("the simulated tuner stopped streaming");
                return;
            }
            processed = p.path.ProcessedBytes();
            state.counters["overflows"] = p.path.Overflows();
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
        state.counters["cpu_share"] = cpu / wall;
        state.counters["Mbit/s"] = static_cast<double>(processed) * 8 / 1e6 / wall;
    }
}
BENCHMARK(BM_ReceivePathPaced16Mbps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
