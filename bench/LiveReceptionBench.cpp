// What live reception costs the receiving side: the simulated tuner at
// 16 Mbit/s -> OnReceive -> the receive queue -> the processing thread ->
// the engine with PSI and EPG on, for a number of seconds.
//
// The tuner's own thread generates the stream; that work belongs to the
// simulator, not to the receiver, so it is left out: the figures are the
// processing thread's CPU time (CLOCK_THREAD_CPUTIME_ID) plus the CPU time the
// tuner's thread spends inside the receive callback.
//   cpu_pct      receive path + engine, percent of one core
//   wakeups/s    voluntary context switches of the processing thread: one per
//                time it goes to sleep, so one per turn of its loop
//   process_csw/s  voluntary context switches of the whole process (the
//                tuner's pacing waits included)
//   rss_MiB      resident size at the end of the run
//   BM_LiveFileUnpaced: bytes per second of a replayed file, unpaced.
// Run: build/bench/LiveReceptionBench [--benchmark_filter=...]; the live runs
// take TORVEX_BENCH_SECONDS (default 10) each.
#include "device/CDTV_FileSource.h"
#include "device/CDTV_SimTuner.h"
#include "app/CReceivePath.h"
#include "output/CRecFile.h"
#include "output/CUdpSend.h"
#include "platform/ResidentSize.h"
#include "platform/UdpReceiver.h"
#include "ts/CTsProcessor.h"
#include "StreamProgress.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace torvex;

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long VoluntarySwitches(int who)
{
    rusage ru{};
    getrusage(who, &ru);
    return ru.ru_nvcsw;
}

double ResidentMiB() { return static_cast<double>(ResidentBytes()) / (1 << 20); }

uint32_t RunSeconds()
{
    const char* text = std::getenv("TORVEX_BENCH_SECONDS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? static_cast<uint32_t>(n) : 10;
}

// The processing thread's figures as of its latest block, and the CPU time
// the device's thread spent in the receive callback.
struct Meter {
    std::mutex lock;
    double processingCpu = 0;
    long processingSwitches = 0;
    std::atomic<uint64_t> callbackNs{0};

    void SampleProcessing()
    {
        const double cpu = ThreadCpuSeconds();
        const long switches = VoluntarySwitches(RUSAGE_THREAD);
        std::lock_guard guard(lock);
        processingCpu = cpu;
        processingSwitches = switches;
    }
    struct Snapshot {
        double cpu;
        long switches;
    };
    Snapshot Take()
    {
        std::lock_guard guard(lock);
        return {processingCpu + static_cast<double>(callbackNs.load()) / 1e9, processingSwitches};
    }
};

enum OutputSet { kNoOutput = 0, kRecord = 1, kUdp = 2 };

// Where tap 0's packets go when recording or sending: a 1 MiB-block
// recorder into a temporary file and a UDP sender to a loopback socket that
// nobody reads (the kernel drops what does not fit, as with a slow peer).
class Outputs {
public:
    explicit Outputs(int set) : record_(set & kRecord), send_(set & kUdp)
    {
        if (!sink_.Bind("127.0.0.1"))
            std::abort();
        path_ = std::filesystem::temp_directory_path() / ("torvex-bench-" + std::to_string(getpid()) + "-" +
                                                          std::to_string(counter_++) + ".ts");
        if (!rec_.Open(path_.string()) || !udp_.Open("127.0.0.1", sink_.Port()))
            std::abort();
    }
    ~Outputs()
    {
        rec_.Close();
        std::filesystem::remove(path_);
    }
    void Packet(const uint8_t* data, uint32_t length)
    {
        if (record_)
            rec_.Write(data, length);
        if (send_)
            udp_.Send(data, length);
    }

private:
    static inline std::atomic<int> counter_{0};
    const bool record_;
    const bool send_;
    UdpReceiver sink_;
    std::filesystem::path path_;
    CRecFile rec_{1 << 20};
    CUdpSend udp_{32767};
};

// The simulated tuner's stream: 16 Mbit/s.
constexpr uint64_t kStreamBytesPerSecond = 2000000;

// One tuner with its own receive path and engine.
struct LiveTuner {
    CTsProcessor engine;
    TsStats stats;
    Meter meter;
    std::unique_ptr<Outputs> outputs;
    StreamProgress& progress;
    CReceivePath path{[this](const uint8_t* d, uint32_t n) {
        engine.ProcessBlock(d, n, &stats);
        meter.SampleProcessing();
        progress.Add(n);
    }};
    CDTV_SimTuner tuner{0, 1.0};

    LiveTuner(int outputSet, StreamProgress& p) : progress(p)
    {
        if (outputSet != kNoOutput)
            outputs = std::make_unique<Outputs>(outputSet);
        engine.AddTap(1);
        engine.SetDecodePsi(1);
        engine.SetProcessEpg(1);
        engine.SetNotify(&LiveTuner::Notify, this);
        tuner.SetDataCallback(&LiveTuner::OnReceive, this);
        tuner.Open("", nullptr, nullptr);
        path.Start();
        tuner.StartTransfer(0, 0x86, kNoEndpoint);
    }
    ~LiveTuner()
    {
        tuner.StopTransfer();
        path.Stop(true);
    }

    static void Notify(uint32_t code, uint32_t value, const void* data, uint32_t length, void* context)
    {
        auto* self = static_cast<LiveTuner*>(context);
        if (code == TSN_PACKET && value == 0 && self->outputs)
            self->outputs->Packet(static_cast<const uint8_t*>(data), length);
    }
    static int32_t OnReceive(const uint8_t* data, uint32_t length, uint32_t low, uint32_t high, void* context)
    {
        auto* self = static_cast<LiveTuner*>(context);
        const double cpu0 = ThreadCpuSeconds();
        const int32_t result = CReceivePath::OnReceive(data, length, low, high, &self->path);
        self->meter.callbackNs += static_cast<uint64_t>((ThreadCpuSeconds() - cpu0) * 1e9);
        return result;
    }
};

// Runs tuners for the set time and reports the receiving side's figures,
// measured from one second in (the engine's first tables are behind it).
void RunLive(benchmark::State& state, int tuners, int outputSet)
{
    const uint32_t seconds = RunSeconds();
    for (auto _ : state) {
        StreamProgress progress;
        std::vector<std::unique_ptr<LiveTuner>> live;
        for (int i = 0; i < tuners; ++i)
            live.push_back(std::make_unique<LiveTuner>(outputSet, progress));
        const uint64_t perSecond = kStreamBytesPerSecond * static_cast<uint64_t>(tuners);
        if (!progress.WaitForTotal(perSecond)) {
            state.SkipWithError("the simulated tuners stopped streaming");
            return;
        }

        auto take = [&](double& cpu, long& switches) {
            cpu = 0;
            switches = 0;
            for (auto& t : live) {
                const Meter::Snapshot s = t->meter.Take();
                cpu += s.cpu;
                switches += s.switches;
            }
        };
        double cpu0, cpu1;
        long sw0, sw1;
        take(cpu0, sw0);
        const long process0 = VoluntarySwitches(RUSAGE_SELF);
        const auto wall0 = Clock::now();
        if (!progress.WaitForTotal(perSecond * (1 + seconds))) {
            state.SkipWithError("the simulated tuners stopped streaming");
            return;
        }
        take(cpu1, sw1);
        const long process1 = VoluntarySwitches(RUSAGE_SELF);
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();

        uint32_t overflows = 0;
        for (auto& t : live)
            overflows += t->path.Overflows();
        state.counters["cpu_pct"] = (cpu1 - cpu0) / wall * 100.0;
        state.counters["wakeups/s"] = static_cast<double>(sw1 - sw0) / wall;
        // Less the one sleep of this thread.
        state.counters["process_csw/s"] = static_cast<double>(process1 - process0 - 1) / wall;
        state.counters["rss_MiB"] = ResidentMiB();
        state.counters["overflows"] = overflows;
    }
}

void BM_Live16MbpsPsiEpg(benchmark::State& state) { RunLive(state, 1, kNoOutput); }
BENCHMARK(BM_Live16MbpsPsiEpg)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_Live16MbpsRecordUdp(benchmark::State& state) { RunLive(state, 1, kRecord | kUdp); }
BENCHMARK(BM_Live16MbpsRecordUdp)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The two outputs apart, to tell what each costs.
void BM_Live16MbpsRecord(benchmark::State& state) { RunLive(state, 1, kRecord); }
BENCHMARK(BM_Live16MbpsRecord)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_Live16MbpsUdp(benchmark::State& state) { RunLive(state, 1, kUdp); }
BENCHMARK(BM_Live16MbpsUdp)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_LiveFourTuners(benchmark::State& state) { RunLive(state, 4, kNoOutput); }
BENCHMARK(BM_LiveFourTuners)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// 128 MiB of the simulated broadcast in a file, written once and removed at
// exit; the replay reads it from the page cache.
struct ReplayFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("torvex-bench-replay-" + std::to_string(getpid()) + ".ts");
    ReplayFile()
    {
        SimStream stream(SimChannels()[0], JstNow());
        std::vector<uint8_t> chunk(1 << 20);
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 128; ++i) {
            stream.Read(chunk.data(), chunk.size());
            out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        }
    }
    ~ReplayFile() { std::filesystem::remove(path); }
    static const std::filesystem::path& Get()
    {
        static const ReplayFile file;
        return file.path;
    }
};

// The source's thread as the receive path's data callback sees it.
struct MeteredSource {
    CReceivePath* path;
    std::atomic<long> switches{0};
    static int32_t OnReceive(const uint8_t* data, uint32_t length, uint32_t low, uint32_t high, void* context)
    {
        auto* self = static_cast<MeteredSource*>(context);
        const int32_t result = CReceivePath::OnReceive(data, length, low, high, self->path);
        self->switches = VoluntarySwitches(RUSAGE_THREAD);
        return result;
    }
};

void BM_LiveFileUnpaced(benchmark::State& state)
{
    const std::filesystem::path& path = ReplayFile::Get();
    uint64_t total = 0;
    long consumerSwitches = 0, producerSwitches = 0;
    for (auto _ : state) {
        CTsProcessor engine;
        TsStats stats;
        engine.SetDecodePsi(1);
        engine.SetProcessEpg(1);
        long processingSwitches = 0;
        CReceivePath receive([&](const uint8_t* d, uint32_t n) {
            engine.ProcessBlock(d, n, &stats);
            processingSwitches = VoluntarySwitches(RUSAGE_THREAD);
        });
        MeteredSource source{&receive};
        CDTV_FileSource file(path.string());
        file.SetDataCallback(&MeteredSource::OnReceive, &source);
        receive.SetWaitForRoom(true);
        file.Open("", nullptr, nullptr);
        receive.Start();
        file.StartTransfer(0, CDTV_FileSource::kInEndpoint, kNoEndpoint);
        file.WaitForEnd(Event::kInfinite);
        file.StopTransfer();
        receive.Stop(true);
        total += receive.ProcessedBytes();
        consumerSwitches += processingSwitches;
        producerSwitches += source.switches;
        state.counters["overflows"] = receive.Overflows();
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
    // Per 128 MiB replay.
    state.counters["processing_csw"] = static_cast<double>(consumerSwitches) / static_cast<double>(state.iterations());
    state.counters["source_csw"] = static_cast<double>(producerSwitches) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LiveFileUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
