// Receiving a paced 16 Mbit/s stream from FX2 boards emulated under umockdev:
// the tuner device over LibusbTransport over the real libusb, into the
// receive path (its consumer only counts the bytes, so the figure is the cost
// of getting them off the bus).
//   cpu_share: CPU time of the receiving threads (libusb's, the transport's
//     event thread, the device's request and completion threads, the
//     processing thread) over the wall time; 1.0 is one core busy. The
//     emulator's own threads (umockdev's, started before the receivers) are
//     left out and shown apart as emulator_share.
// The program runs itself again with umockdev's preload library when it was
// not started with it.
#include "StreamProgress.h"
#include "EmulatedFx2Board.h"
#include "device/CDTV_EzUSBFX2_Direct_Quorvin.h"
#include "app/CReceivePath.h"
#include "platform/LibusbTransport.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace torvex;

namespace {

using namespace std::chrono_literals;

constexpr double kBytesPerSecond = 2e6;  // 16 Mbit/s
constexpr auto kWarmUp = 500ms;
constexpr auto kMeasure = 3s;

// Packets with a running continuity counter: a stream the board can send
// for the whole run.
std::vector<uint8_t> Stream(size_t bytes)
{
    std::vector<uint8_t> out(bytes / 188 * 188);
    for (size_t p = 0; p * 188 < out.size(); ++p) {
        uint8_t* packet = &out[p * 188];
        packet[0] = 0x47;
        packet[1] = 0x01;
        packet[2] = 0x00;
        packet[3] = static_cast<uint8_t>(0x10 | (p & 0x0F));
        for (size_t i = 4; i < 188; ++i)
            packet[i] = static_cast<uint8_t>(p + i);
    }
    return out;
}

std::vector<int> Threads()
{
    std::vector<int> tids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] != '.')
                tids.push_back(std::atoi(e->d_name));
        }
        closedir(dir);
    }
    return tids;
}

// A thread's CPU time in nanoseconds, from the scheduler's own account.
uint64_t ThreadCpuNs(int tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    uint64_t ns = 0;
    f >> ns;
    return ns;
}

struct CpuSplit {
    uint64_t receiving = 0;
    uint64_t emulator = 0;
};

CpuSplit Sample(const std::set<int>& before, int self)
{
    CpuSplit s;
    for (int tid : Threads()) {
        if (tid == self)
            continue;  // the benchmark's own thread only waits
        (before.count(tid) ? s.emulator : s.receiving) += ThreadCpuNs(tid);
    }
    return s;
}

struct Receiver {
    CDTV_EzUSBFX2_Direct_Quorvin device;
    StreamProgress& progress;
    CReceivePath path{[this](const uint8_t*, uint32_t n) { progress.Add(n); }};

    Receiver(const std::string& choice, StreamProgress& p) : device(Chosen(choice)), progress(p)
    {
        path.Attach(device);
    }
    ~Receiver()
    {
        device.StopTransfer();
        path.Stop(true);
        device.Close();
    }
    bool Start()
    {
        return path.Start() && device.Open("", nullptr, nullptr) && device.StartTransfer(0, 0x86, kNoEndpoint);
    }
    static std::unique_ptr<UsbTransport> Chosen(const std::string& choice)
    {
        auto usb = std::make_unique<LibusbTransport>();
        usb->Choose(choice);
        return usb;
    }
};

void BM_UsbReceivePaced16Mbps(benchmark::State& state)
{
    const int boards = static_cast<int>(state.range(0));
    const auto seconds = std::chrono::duration<double>(kWarmUp + kMeasure).count() + 2;
    const std::vector<uint8_t> stream = Stream(static_cast<size_t>(kBytesPerSecond * seconds));
    for (auto _ : state) {
        UsbTestbed bed;
        std::vector<std::unique_ptr<EmulatedFx2Board>> emulated;
        for (int b = 0; b < boards; ++b) {
            EmulatedFx2Board::Config c;
            c.port = b + 1;
            c.bytesPerSecond = kBytesPerSecond;
            emulated.push_back(std::make_unique<EmulatedFx2Board>(bed, c, stream));
        }
        const std::vector<int> existing = Threads();
        const std::set<int> before(existing.begin(), existing.end());
        const int self = static_cast<int>(gettid());
        StreamProgress progress;
        std::vector<std::unique_ptr<Receiver>> receivers;
        for (int b = 0; b < boards; ++b) {
            receivers.push_back(std::make_unique<Receiver>("1-" + std::to_string(b + 1), progress));
            if (!receivers.back()->Start()) {
                state.SkipWithError("the emulated board did not open");
                return;
            }
        }
        const double allBoards = kBytesPerSecond * boards;
        const auto streamBytes = [&](auto span) {
            return static_cast<uint64_t>(allBoards * std::chrono::duration<double>(span).count());
        };
        if (!progress.WaitForTotal(streamBytes(kWarmUp))) {
            state.SkipWithError("the emulated boards stopped streaming");
            return;
        }
        const CpuSplit start = Sample(before, self);
        uint64_t bytesAtStart = 0;
        for (auto& r : receivers)
            bytesAtStart += r->device.GetTotalBytes();
        const auto wallStart = std::chrono::steady_clock::now();
        if (!progress.WaitForTotal(streamBytes(kWarmUp + kMeasure))) {
            state.SkipWithError("the emulated boards stopped streaming");
            return;
        }
        const CpuSplit end = Sample(before, self);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        uint64_t bytes = 0;
        for (auto& r : receivers)
            bytes += r->device.GetTotalBytes();
        state.counters["cpu_share"] = static_cast<double>(end.receiving - start.receiving) / 1e9 / wall;
        state.counters["emulator_share"] = static_cast<double>(end.emulator - start.emulator) / 1e9 / wall;
        state.counters["Mbit/s"] = static_cast<double>(bytes - bytesAtStart) * 8 / 1e6 / wall;
        state.counters["failed"] = [&] {
            uint32_t f = 0;
            for (auto& r : receivers)
                f += r->device.GetFailedTransfers();
            return static_cast<double>(f);
        }();
    }
}
BENCHMARK(BM_UsbReceivePaced16Mbps)->ArgName("boards")->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!UsbTestbed::Preloaded()) {
        const char* old = std::getenv("LD_PRELOAD");
        const std::string preload = std::string("libumockdev-preload.so.0") + (old ? std::string(":") + old : "");
        setenv("LD_PRELOAD", preload.c_str(), 1);
        execv("/proc/self/exe", argv);
        std::perror("UsbReceiveBench: cannot start again with the preload library");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
