// Throughput of carousel module assembly and resource extraction: one whole
// carousel cycle (DII and every DDB section) per iteration, from an empty
// carousel, with modules of a given size, plain or zlib-compressed. Bytes
// are the section bytes handed over.
#include "datacast/CDataCarousel.h"
#include "device/sim/SimCarousel.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace torvex;

namespace {

using Bytes = std::vector<uint8_t>;

// A multipart module of about size bytes: a BML document (text, compresses
// well) and a picture-like part of noisy bytes (compresses badly).
Bytes Entity(size_t size, uint16_t id)
{
    std::string bml;
    while (bml.size() < size / 2)
        bml += "<p class=\"news\">item " + std::to_string(bml.size()) + " of module " + std::to_string(id) + "</p>\n";
    std::string picture(size - bml.size(), '\0');
    uint32_t x = 2463534242u + id;
    for (char& c : picture) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    auto part = [](const std::string& type, const std::string& location, const std::string& content) {
        return "--b\r\nContent-Type: " + type + "\r\nContent-Location: " + location +
               "\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n" + content + "\r\n";
    };
    const std::string entity = "Content-Type: multipart/mixed; boundary=b\r\n\r\n" +
                               part("application/X-arib-bml", "index.bml", bml) +
                               part("image/X-arib-png", "pic.png", picture) + "--b--\r\n";
    return Bytes(entity.begin(), entity.end());
}

void Ignore(uint32_t, uint32_t, const void*, uint32_t, void*) {}

void BM_CarouselCycle(benchmark::State& state)
{
    const size_t moduleSize = static_cast<size_t>(state.range(0));
    const bool compressed = state.range(1) != 0;
    std::vector<SimCarousel::Module> modules;
    for (uint16_t id = 0; id < 8; ++id)
        modules.push_back({id, 0, "multipart/mixed", Entity(moduleSize, id), compressed});
    std::vector<Bytes> sections;
    SimCarousel::Encode(modules, 0, sections);
    uint64_t bytes = 0;
    for (const Bytes& s : sections)
        bytes += s.size();

    CDataCarousel carousel;
    carousel.SetNotify(&Ignore, nullptr);
    for (auto _ : state) {
        carousel.ClearAll();
        for (const Bytes& s : sections) {
            const uint32_t payload = static_cast<uint32_t>(s.size() - 12);
            if (s[0] == 0x3B)
                carousel.OnDownloadControl(0x0140, 1024, s.data(), 8, payload, 0x40);
            else
                carousel.OnDownloadData(0x0140, 1024, s.data(), 8, payload, 0x40);
        }
    }
    if (carousel.Carousels().at(0).completeCount != modules.size())
        state.SkipWithError("the cycle did not complete every module");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CarouselCycle)
    ->ArgNames({"module", "zlib"})
    ->Args({16 << 10, 0})
    ->Args({16 << 10, 1})
    ->Args({256 << 10, 0})
    ->Args({256 << 10, 1})
    ->Args({2 << 20, 0})
    ->Args({2 << 20, 1});

}  // namespace

BENCHMARK_MAIN();
