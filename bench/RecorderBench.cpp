// Throughput of the recorder fed as the engine's tap feeds it: 188-byte
// packets into 1 MiB block writes, against the same bytes written in one
// piece per MiB straight to the file.
#include "output/CRecFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace torvex;

namespace {

constexpr size_t kTotal = 256u << 20;

std::string BenchFile()
{
    return (std::filesystem::temp_directory_path() / ("torvex-recorder-bench-" + std::to_string(::getpid()) + ".ts"))
        .string();
}

void RecordInPackets(benchmark::State& state)
{
    const uint32_t piece = static_cast<uint32_t>(state.range(0));
    const uint32_t block = static_cast<uint32_t>(state.range(1));
    std::vector<uint8_t> data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    const std::string path = BenchFile();
    for (auto _ : state) {
        CRecFile rec(block);
        if (!rec.Open(path)) {
            state.SkipWithError("cannot create the file");
            break;
        }
        size_t done = 0;
        while (done < kTotal) {
            for (size_t at = 0; at + piece <= data.size() && done < kTotal; at += piece, done += piece)
                rec.Write(data.data() + at, piece);
        }
        rec.Close();
        benchmark::DoNotOptimize(rec.GetWrittenSize());
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}

}  // namespace

// 188-byte packets through the 1 MiB block queue; 1 MiB pieces straight through.
BENCHMARK(RecordInPackets)->Args({188, 0x100000})->Args({0x100000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
