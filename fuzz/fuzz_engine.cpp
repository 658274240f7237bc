// Feeds arbitrary bytes to the whole stream engine with PSI, EPG and the
// carousel on, in blocks whose sizes the input chooses.
#include "ts/CTsProcessor.h"

#include <cstddef>
#include <cstdint>

using namespace torvex;

static void Ignore(uint32_t, uint32_t, const void*, uint32_t, void*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CTsProcessor engine;
    engine.AddTap(1);
    engine.SetDecodePsi(1);
    engine.SetProcessEpg(1);
    engine.SetPassNullPackets(size & 1);
    engine.SetNotify(&Ignore, nullptr);
    const uint16_t programs[] = {0x0400, 0x0401};
    engine.SetTapFilter(1, 1, programs, 2, 1, programs, 2);
    TsStats stats;
    // The first byte picks the block size, so that packets straddle blocks
    // in every possible way.
    size_t block = size ? 100 + data[0] * 128 : 1;
    for (size_t pos = 1; pos < size; pos += block)
        engine.ProcessBlock(data + pos, static_cast<uint32_t>(size - pos < block ? size - pos : block), &stats);
    engine.Finish(&stats);
    return 0;
}
