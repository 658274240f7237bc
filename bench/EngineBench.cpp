// Throughput of the stream engine over a multi-programme stream fed in
// 32 KiB blocks, with PSI processing off and on.
#include "Muxer.h"
#include "ts/CTsProcessor.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace torvex;

namespace {

using Bytes = std::vector<uint8_t>;

// About 200 MB: PAT and three PMTs every 400 packets, video and audio of
// three programmes in between.
const Bytes& Stream()
{
    // Built on the first call and kept for the whole run, so both benchmark settings read the same
    // bytes.
    static Bytes stream = [] {
        Muxer m;
        const uint8_t filler[184] = {0};
        uint32_t version = 0;
        while (m.out.size() < 200u * 1024 * 1024) {
            m.Section(0, {0x00, 0, 0, 0x7F, 0xE0, static_cast<uint8_t>(0xC1 | ((version & 31) << 1)), 0, 0,
                          0x00, 0x00, 0xE0, 0x10, 0x04, 0x00, 0xFF, 0xC8, 0x04, 0x08, 0xFF, 0xC9, 0x04, 0x10, 0xFF,
                          0xCA});
            // The stream PIDs start at 0x0110, 0x0120 and 0x0130. The table PIDs 0x1FC8 to 0x1FCA
            // and the programme numbers 0x0400, 0x0408 and 0x0410 must match the entries of the
            // PAT above.
            for (uint16_t i = 0; i < 3; ++i) {
                uint16_t base = static_cast<uint16_t>(0x0110 + i * 0x10);
                m.Section(static_cast<uint16_t>(0x1FC8 + i),
                          {0x02, 0, 0, 0x04, static_cast<uint8_t>(i * 8), 0xC1, 0, 0, static_cast<uint8_t>(0xE0 | base >> 8),
                           static_cast<uint8_t>(base), 0xF0, 0x00, 0x02, static_cast<uint8_t>(0xE0 | base >> 8),
                           static_cast<uint8_t>(base), 0xF0, 0x00, 0x0F, static_cast<uint8_t>(0xE0 | (base + 1) >> 8),
                           static_cast<uint8_t>(base + 1), 0xF0, 0x00});
            }
            for (int k = 0; k < 400; ++k) {
                // k % 3 picks the programme, and every tenth packet goes to its audio PID: k = 9
                // gives 0x0111, k = 19 gives 0x0121. That makes 40 audio packets in 400.
                uint16_t pid = static_cast<uint16_t>(0x0110 + (k % 3) * 0x10 + (k % 10 == 9 ? 1 : 0));
                m.Packet(pid, k % 50 == 0, filler, sizeof filler);
            }
        }
        return m.out;
    }();
    return stream;
}

void Sink(uint32_t, uint32_t, const void* data, uint32_t length, void* context)
{
    if (data)
        *static_cast<uint64_t*>(context) += length;
}

void BM_ProcessBlock(benchmark::State& state)
{
    // Fetched before the timed loop, so that generating the stream isn't measured.
    const Bytes& stream = Stream();
    const bool psi = state.range(0) != 0;
    for (auto _ : state) {
        // A new engine for each pass, so none starts with tables learned in the one before; its
        // setup is part of the measured time.
        CTsProcessor engine;
        engine.AddTap(1);
        engine.SetDecodePsi(psi);
        engine.SetProcessEpg(psi);
        uint64_t delivered = 0;
        engine.SetNotify(&Sink, &delivered);
        TsStats stats;
        // 32768 is 174 packets of 188 bytes plus 56 bytes, so blocks generally end inside a
        // packet. The last block is cut to what is left.
        for (size_t pos = 0; pos < stream.size(); pos += 32768)
            engine.ProcessBlock(stream.data() + pos, static_cast<uint32_t>(std::min<size_t>(32768, stream.size() - pos)),
                                &stats);
        engine.Finish(&stats);
        benchmark::DoNotOptimize(delivered);
    }
    // Counts the bytes fed in, not those delivered to the callback, so the rates with PSI off and
    // on compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

}  // namespace

BENCHMARK(BM_ProcessBlock)->Arg(0)->Arg(1)->ArgName("psi")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
