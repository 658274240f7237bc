// The stream engine with EPG processing on and off over a stream whose EIT
// carries a full week of schedule for 8 services, the same week with the
// descriptors a real guide carries (extended text, genre, components) and its
// export to XMLTV, and ARIB text decoding in characters per second.
#include "Muxer.h"
#include "platform/SjisToUtf8.h"
#include "ts/AribToSjis.h"
#include "ts/AribToUtf8.h"
#include "ts/CEventStore.h"
#include "ts/CTsProcessor.h"
#include "ui/GuideExport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace torvex;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kServices = 8;
constexpr int kDays = 8;                // a week from today's first segment on
constexpr int kSegmentsPerDay = 8;      // three hours each
// One section carries one segment, so the guide holds 8 x 8 x 6 = 384 events per service and 3072
// in all.
constexpr int kEventsPerSegment = 6;    // half an hour each
constexpr uint16_t kFirstMjd = 61396;

// Appends the low 16 bits, high byte first, as the SI tables want them. Callers OR flag bits into
// the value beforehand.
void Put16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// Valid for 0 to 99: 30 becomes 0x30. A larger value would spill out of its two digits.
uint8_t Bcd(int v)
{
    return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

// Kanji, hiragana through GR and alphanumerics through LS1: typical EPG text.
Bytes AribText(int kanji, int seed)
{
    Bytes t;
    for (int i = 0; i < kanji; ++i) {
        // This test comes first, so step 10, which also satisfies the hiragana test, yields a
        // letter. 0x0E switches the lower code area to the alphanumerics and 0x0F switches it
        // back; without the return, the next kanji pair would be read as two letters.
        if (i % 7 == 3) {
            t.insert(t.end(), {0x0E, static_cast<uint8_t>(0x41 + (seed + i) % 26), 0x0F});
        } else if (i % 3 == 1) {
            // The range 0xA1 to 0xF3 covers the 83 hiragana. The set high bit selects them without
            // a shift code, so they take a single byte.
            t.push_back(static_cast<uint8_t>(0xA1 + (seed + i) % 83));
        } else {
            // Both bytes stay within 0x21 to 0x7E, the range of a two-byte set. Steps thus cost
            // three, one or two bytes, and 80 steps give 148 bytes whatever the seed.
            t.push_back(static_cast<uint8_t>(0x30 + (seed + i) % 0x40));
            t.push_back(static_cast<uint8_t>(0x21 + (seed * 7 + i) % 0x5E));
        }
    }
    return t;
}

// Two extended event descriptors (出演者 and a 番組内容 carried on into the
// second), a genre and a full audio component, as a real guide sends them.
Bytes GuideFacts(int seed)
{
    const Bytes cast = AribText(20, seed + 2);
    const Bytes story = AribText(120, seed + 3);
    // The story is 223 bytes, so the cut comes after byte 111, between a letter and the 0x0F that
    // follows it. A decoder has to join the two halves before it interprets them; decoding each
    // alone would lose the shift state.
    const size_t half = story.size() / 2;
    const Bytes headingCast{0x3D, 0x50, 0x31, 0x69, 0x3C, 0x54};
    const Bytes headingStory{0x48, 0x56, 0x41, 0x48, 0x46, 0x62, 0x4D, 0x46};
    Bytes first{static_cast<uint8_t>(headingCast.size())};
    first.insert(first.end(), headingCast.begin(), headingCast.end());
    first.push_back(static_cast<uint8_t>(cast.size()));
    first.insert(first.end(), cast.begin(), cast.end());
    first.push_back(static_cast<uint8_t>(headingStory.size()));
    first.insert(first.end(), headingStory.begin(), headingStory.end());
    first.push_back(static_cast<uint8_t>(half));
    first.insert(first.end(), story.begin(), story.begin() + static_cast<std::ptrdiff_t>(half));
    // A zero-length heading marks the text as a continuation of the previous item.
    Bytes second{0x00, static_cast<uint8_t>(story.size() - half)};
    second.insert(second.end(), story.begin() + static_cast<std::ptrdiff_t>(half), story.end());
    Bytes d;
    uint8_t number = 0;
    for (const Bytes* items : {&first, &second}) {
        // The length byte counts the number byte, three language letters, the items' length byte
        // and the closing text length, hence 6 plus the items: 172 for the first descriptor, whose
        // items take 166 bytes. The next byte holds this descriptor's number above the last one's,
        // giving 0x01 and then 0x11.
        d.insert(d.end(), {0x4E, static_cast<uint8_t>(6 + items->size()), static_cast<uint8_t>(number++ << 4 | 1), 'j',
                           'p', 'n', static_cast<uint8_t>(items->size())});
        d.insert(d.end(), items->begin(), items->end());
        // Length of the free text after the items, which is empty here.
        d.push_back(0x00);
    }
    d.insert(d.end(), {0x54, 0x02, static_cast<uint8_t>((seed % 12) << 4 | (seed % 5)), 0xFF});
    // The top bit of 0xDF announces a second language, which is why two codes follow. The length
    // 0x0C covers the six bytes before them and the six letters.
    d.insert(d.end(), {0xC4, 0x0C, 0xF2, 0x02, 0x10, 0x0F, 0xFF, 0xDF, 'j', 'p', 'n', 'e', 'n', 'g'});
    return d;
}

Bytes EventDescriptors(int seed, bool guideFacts)
{
    const Bytes name = AribText(16, seed);
    const Bytes text = AribText(60, seed + 1);
    // The 5 stands for the language code and the two length bytes. With a 30-byte name and a
    // 112-byte text the length is 147, so it fits its single byte; longer texts must keep the sum
    // at 255 or below.
    Bytes d{0x4D, static_cast<uint8_t>(5 + name.size() + text.size()), 'j', 'p', 'n', static_cast<uint8_t>(name.size())};
    d.insert(d.end(), name.begin(), name.end());
    d.push_back(static_cast<uint8_t>(text.size()));
    d.insert(d.end(), text.begin(), text.end());
    d.insert(d.end(), {0x50, 0x06, 0x01, 0xB3, 0x00, 'j', 'p', 'n'});
    if (!guideFacts) {
        // A cut-down audio component of two bytes. The full guide leaves it out because GuideFacts
        // supplies a complete one.
        d.insert(d.end(), {0xC4, 0x02, 0x02, 0x03});
        return d;
    }
    const Bytes facts = GuideFacts(seed);
    d.insert(d.end(), facts.begin(), facts.end());
    return d;
}

Bytes EitSegment(uint16_t serviceId, int day, int segment, bool guideFacts)
{
    // Each table holds four days, so days 0 to 3 go to 0x50 and days 4 to 7 to 0x51. A segment
    // owns eight section numbers and uses the first: day 5, segment 2 is table 0x51, section (1 x
    // 8 + 2) x 8 = 80. The highest is 248, which is the 0xF8 given as the last section number.
    const uint8_t tableId = static_cast<uint8_t>(0x50 + day / 4);
    const uint8_t sectionNumber = static_cast<uint8_t>(((day % 4) * kSegmentsPerDay + segment) * 8);
    Bytes s{tableId, 0, 0};
    Put16(s, serviceId);
    // The second sectionNumber is the segment's last section, telling the receiver that the other
    // seven numbers of the segment are not coming. The section length bytes above are left at zero
    // here.
    s.insert(s.end(), {0xC1, sectionNumber, 0xF8, 0x7F, 0xE0, 0x7F, 0xE0, sectionNumber, 0x51});
    for (int e = 0; e < kEventsPerSegment; ++e) {
        const int minute = segment * 180 + e * 30;
        // Event IDs run from 1 to 384 within a service and repeat across services, so an event is
        // identified only together with its service ID.
        Put16(s, static_cast<uint32_t>((day * kSegmentsPerDay + segment) * kEventsPerSegment + e + 1));
        Put16(s, static_cast<uint32_t>(kFirstMjd + day));
        // Start time and duration are BCD hours, minutes and seconds. The latest start is minute 7
        // x 180 + 5 x 30 = 1410, or 23:30, so no event crosses midnight.
        s.insert(s.end(), {Bcd(minute / 60), Bcd(minute % 60), 0x00, 0x00, 0x30, 0x00});
        // Services and half-hour slots give distinct seeds, but the day is not part of the seed,
        // so the same slot has the same texts each day.
        const Bytes d = EventDescriptors(serviceId + minute, guideFacts);
        // The low 12 bits are the descriptor length and the top bits the running status. Even the
        // full set, 471 bytes, leaves those bits untouched.
        Put16(s, static_cast<uint32_t>(0x8000 | d.size()));
        s.insert(s.end(), d.begin(), d.end());
    }
    return s;
}

void WeekOfEit(Muxer& m, bool guideFacts = false)
{
    for (int day = 0; day < kDays; ++day)
        for (int segment = 0; segment < kSegmentsPerDay; ++segment)
            for (int s = 0; s < kServices; ++s)
                m.Section(0x0012, EitSegment(static_cast<uint16_t>(0x0400 + s), day, segment, guideFacts), 0xF0);
}

void Psi(Muxer& m)
{
    // The last four bytes are programme 0, which points at the network PID 0x0010. The services'
    // own entries follow, on PIDs 0x1FC8 to 0x1FCF.
    Bytes pat{0x00, 0, 0, 0x7F, 0xE0, 0xC1, 0, 0, 0x00, 0x00, 0xE0, 0x10};
    for (int s = 0; s < kServices; ++s) {
        Put16(pat, static_cast<uint32_t>(0x0400 + s));
        Put16(pat, static_cast<uint32_t>(0xE000 | (0x1FC8 + s)));
    }
    m.Section(0x0000, pat, 0xF0);
    Bytes sdt{0x42, 0, 0, 0x7F, 0xE0, 0xC1, 0, 0, 0x7F, 0xE0, 0xFF};
    for (int s = 0; s < kServices; ++s) {
        const Bytes name = AribText(8, s);
        Put16(sdt, static_cast<uint32_t>(0x0400 + s));
        sdt.push_back(0xFF);
        // The loop length is the whole service descriptor: tag, length, service type, an empty
        // provider name's length and the name's length make 5 bytes besides the name. The
        // descriptor's own length omits the first two, hence 3 below.
        Put16(sdt, static_cast<uint32_t>(0x8000 | (5 + name.size())));
        sdt.insert(sdt.end(), {0x48, static_cast<uint8_t>(3 + name.size()), 0x01, 0x00, static_cast<uint8_t>(name.size())});
        sdt.insert(sdt.end(), name.begin(), name.end());
    }
    m.Section(0x0011, sdt, 0xF0);
}

// About 100 MB: the week's EIT once through, then video of the 8 services
// with the EIT repeating (same versions, as a broadcast's carousel does) and
// PAT and SDT between.
const Bytes& EpgStream()
{
    // Built on the first call and kept until exit. Callers fetch the reference before their timed
    // loop, so building it is not measured.
    static const Bytes stream = [] {
        Muxer m;
        Psi(m);
        WeekOfEit(m);
        const uint8_t filler[184] = {0};
        // The size is tested only between whole rounds, so the stream ends with a complete EIT
        // week and runs somewhat past 100 MiB.
        while (m.out.size() < 100u * 1024 * 1024) {
            Psi(m);
            for (int k = 0; k < 20000; ++k)
                m.Packet(static_cast<uint16_t>(0x0110 + (k % kServices) * 0x10), k % 50 == 0, filler, sizeof filler);
            WeekOfEit(m);
        }
        return m.out;
    }();
    return stream;
}

Bytes Week(bool guideFacts)
{
    Muxer m;
    Psi(m);
    WeekOfEit(m, guideFacts);
    return m.out;
}

// Just the week of EIT, for a fresh engine to take in whole: with the short
// event and components only, or with every descriptor of a real guide.
const Bytes& WeekStream(bool guideFacts = false)
{
    // Both variants are built on the first call, whichever one is asked for.
    static const Bytes plain = Week(false);
    static const Bytes full = Week(true);
    return guideFacts ? full : plain;
}

void Sink(uint32_t, uint32_t, const void*, uint32_t, void*) {}

// The engine is fully configured before the first block goes in. Blocks of 32768 bytes are no
// multiple of 188 (174 packets and 56 bytes over), so packets straddle block borders and the
// engine has to carry the remainder on; the final block is merely shorter.
void Feed(CTsProcessor& engine, const Bytes& stream, bool epg)
{
    engine.AddTap(1);
    engine.SetDecodePsi(1);
    engine.SetProcessEpg(epg);
    engine.SetNotify(&Sink, nullptr);
    TsStats stats;
    for (size_t pos = 0; pos < stream.size(); pos += 32768)
        engine.ProcessBlock(stream.data() + pos, static_cast<uint32_t>(std::min<size_t>(32768, stream.size() - pos)),
                            &stats);
    engine.Finish(&stats);
}

uint32_t Run(const Bytes& stream, bool epg)
{
    // A fresh engine per run means that the events are taken in anew, not met as already known
    // ones.
    CTsProcessor engine;
    Feed(engine, stream, epg);
    return engine.Events().EventCount();
}

void BM_EngineWeekOfEpg(benchmark::State& state)
{
    const Bytes& stream = EpgStream();
    uint32_t events = 0;
    for (auto _ : state)
        events = Run(stream, state.range(0) != 0);
    state.counters["events"] = events;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

// The week into a fresh engine, in events per second.
void EitWeekIntoFreshEngine(benchmark::State& state, bool guideFacts)
{
    const Bytes& stream = WeekStream(guideFacts);
    uint32_t events = 0;
    for (auto _ : state)
        events = Run(stream, true);
    state.counters["events"] = events;
    // The count of the last run stands for all of them, as each run is fed the same stream.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * events));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_EitWeekIntoFreshEngine(benchmark::State& state)
{
    EitWeekIntoFreshEngine(state, false);
}

void BM_EitWeekWithGuideFactsIntoFreshEngine(benchmark::State& state)
{
    EitWeekIntoFreshEngine(state, true);
}

// The week with every guide descriptor, from the store to an XMLTV document.
void BM_XmltvExportOfTheWeek(benchmark::State& state)
{
    CTsProcessor engine;
    // The store is filled once, outside the timing. The loop then measures building the export
    // object as well as writing the document.
    Feed(engine, WeekStream(true), true);
    const uint32_t events = engine.Events().EventCount();
    size_t bytes = 0;
    for (auto _ : state) {
        const GuideExport guide(engine.Events(), engine.GetServiceNames(), {});
        const std::string xml = guide.Xmltv();
        bytes = xml.size();
        benchmark::DoNotOptimize(xml.data());
    }
    state.counters["events"] = events;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * events));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_AribToSjis(benchmark::State& state)
{
    constexpr int kCharacters = 80;  // AribText codes one character per step
    const Bytes text = AribText(kCharacters, 5);
    char out[kEventTextSjisSize];
    for (auto _ : state) {
        AribToSjis(text.data(), static_cast<uint32_t>(text.size()), out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCharacters));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_AribToUtf8(benchmark::State& state)
{
    constexpr int kCharacters = 80;
    const Bytes text = AribText(kCharacters, 5);
    for (auto _ : state) {
        // The returned string is created anew each time, so its allocation is part of the figure,
        // unlike in BM_AribToSjis with its reused buffer.
        std::string out = AribToUtf8(text.data(), static_cast<uint32_t>(text.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCharacters));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The windows' Shift-JIS of a typical text to UTF-8, through the codec or
// through the table taken from it.
template <size_t (*Convert)(const char*, char*, size_t)>
void SjisTextToUtf8(benchmark::State& state)
{
    const Bytes text = AribText(80, 5);
    char sjis[kEventTextSjisSize];
    // The Shift-JIS input is prepared once, so only Convert is timed. Both converters get the same
    // text and their rates can be compared directly.
    AribToSjis(text.data(), static_cast<uint32_t>(text.size()), sjis, sizeof sjis);
    // Counts each pair of Shift-JIS bytes as one character.
    const size_t characters = std::strlen(sjis) / 2;
    char out[kEventTextSize];
    for (auto _ : state) {
        Convert(sjis, out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * characters));
}

void BM_SjisToUtf8(benchmark::State& state)
{
    SjisTextToUtf8<SjisToUtf8>(state);
}

void BM_AribSjisToUtf8(benchmark::State& state)
{
    SjisTextToUtf8<AribSjisToUtf8>(state);
}

}  // namespace

// Argument 0 runs the stream with EPG processing off and 1 with it on; the difference between the
// two is the cost of the EPG work.
BENCHMARK(BM_EngineWeekOfEpg)->Arg(0)->Arg(1)->ArgName("epg")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EitWeekIntoFreshEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EitWeekWithGuideFactsIntoFreshEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmltvExportOfTheWeek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AribToSjis);
BENCHMARK(BM_AribToUtf8);
BENCHMARK(BM_SjisToUtf8);
BENCHMARK(BM_AribSjisToUtf8);
BENCHMARK_MAIN();
