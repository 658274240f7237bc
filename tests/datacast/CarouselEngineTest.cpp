// The carousel inside the stream engine: sections on a PID that a PMT lists
// with stream type 0x0D reach it with the programme's service id and the
// stream's component tag, and a change of transport stream empties it.
#include "CarouselFixtures.h"
#include "ScratchDirTest.h"

#include <gtest/gtest.h>

using namespace torvex;

namespace {

constexpr uint16_t kProgram = 0x0400;
constexpr uint16_t kPmtPid = 0x1FC8;
constexpr uint16_t kDataPid = 0x0130;

struct CarouselEngineTest : ScratchDirTest {
    // Declared before engine because members are destroyed in reverse order: the recorder is still
    // alive while the engine is torn down.
    NotifyRecorder rec;
    CTsProcessor engine;
    TsStats stats;
    uint8_t patCc = 0, pmtCc = 0, dataCc = 0;

    void SetUp() override
    {
        ScratchDirTest::SetUp();
        rec.Attach(engine);
        engine.SetDecodePsi(1);
        PrimeSync(engine, stats);
    }
    void Feed(const std::vector<Bytes>& packets)
    {
        for (const Bytes& p : packets)
            engine.ProcessBlock(p.data(), static_cast<uint32_t>(p.size()), &stats);
    }
    // Sends the PAT first because it names kPmtPid as the programme's PMT. Only tsid differs
    // between calls, so a second Tune with another value changes the transport stream but neither
    // the programme nor its PIDs.
    void Tune(uint16_t tsid)
    {
        Feed(Packetize(0, DvbpsiPat(tsid, 0, {{kProgram, kPmtPid}}), patCc));
        Feed(Packetize(kPmtPid, DvbpsiPmt(kProgram, 0, 0x0111, {{0x02, 0x0111}, {0x0D, kDataPid, 0x40}}), pmtCc));
    }
    void Data(uint8_t tableId, const Bytes& message) { Feed(Packetize(kDataPid, CarouselSection(tableId, message), dataCc)); }
};

}  // namespace

TEST_F(CarouselEngineTest, ModuleSentInPacketsIsSavedUnderItsComponentTag)
{
    Tune(0x7FE0);
    // With a block size of 4066, the 5000 bytes make two blocks: block 0 holds 4066 bytes and
    // block 1 the remaining 934.
    const Bytes content = Pattern(5000);
    Data(0x3B, DiiMessage(1, 4066, {{2, 5000, 0, TypeDescriptor("application/X-arib-bml")}}));
    Data(0x3C, DdbMessage(1, 2, 0, 0, Bytes(content.begin(), content.begin() + 4066)));
    Data(0x3C, DdbMessage(1, 2, 0, 1, Bytes(content.begin() + 4066, content.end())));

    ASSERT_EQ(rec.Of(TSN_MODULE_COMPLETE).size(), 1u);
    EXPECT_EQ(rec.Of(TSN_MODULE_COMPLETE)[0].value, kDataPid);
    const auto info = engine.Carousel().Carousels();
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].serviceId, kProgram);
    EXPECT_EQ(info[0].componentTag, 0x40);
    EXPECT_EQ(engine.SaveCarouselFiles(Path("save"), 0x0111), 0) << "the video PID has no carousel";
    EXPECT_EQ(engine.SaveCarouselFiles(Path("save"), kDataPid), 1);
    // The folder is the component tag 0x40 in hex. Comparing the content also catches swapped
    // blocks: the pattern repeats every 256 bytes and 4066 is not a multiple of that, so block 1
    // starts with 46 where block 0 starts with 0.
    EXPECT_EQ(ReadFile(Path("save/40/0002.bml")), content);
}

TEST_F(CarouselEngineTest, NewTransportStreamClearsTheCarouselBeforeItsReset)
{
    Tune(0x7FE0);
    // The announcement alone is enough for a carousel to exist; no block follows, so the module is
    // still incomplete when the stream changes.
    Data(0x3B, DiiMessage(1, 4066, {{2, 10, 0, TypeDescriptor("application/X-arib-bml")}}));
    // Drops the notices of the first tuning, so that index 0 below is the first one caused by the
    // new transport stream.
    rec.notices.clear();
    Tune(0x7FE1);
    const auto codes = rec.TableCodes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], TSN_CAROUSEL_CLEARED);
    EXPECT_EQ(codes[1], TSN_STREAM_RESET);
    EXPECT_EQ(rec.Of(TSN_CAROUSEL_CLEARED)[0].value, kDataPid);
    EXPECT_TRUE(engine.Carousel().Carousels().empty());
}

// The listener of a command-line tool is declared after its engine and so
// destroyed first: the engine's own teardown, which empties the carousel,
// must not call it any more.
TEST(CarouselEngineTeardown, DestroyedEngineTellsNobodyThatItsCarouselIsEmptied)
{
    // Lives outside the inner scope, so a call made during the engine's teardown would land in a
    // live object and show up as a failed check.
    NotifyRecorder rec;
    {
        auto engine = std::make_unique<CTsProcessor>();
        TsStats stats;
        rec.Attach(*engine);
        engine->SetDecodePsi(1);
        PrimeSync(*engine, stats);
        uint8_t patCc = 0, pmtCc = 0, dataCc = 0;
        const auto feed = [&](const std::vector<Bytes>& packets) {
            for (const Bytes& p : packets)
                engine->ProcessBlock(p.data(), static_cast<uint32_t>(p.size()), &stats);
        };
        feed(Packetize(0, DvbpsiPat(0x7FE0, 0, {{kProgram, kPmtPid}}), patCc));
        feed(Packetize(kPmtPid, DvbpsiPmt(kProgram, 0, 0x0111, {{0x02, 0x0111}, {0x0D, kDataPid, 0x40}}), pmtCc));
        feed(Packetize(kDataPid, CarouselSection(0x3B, DiiMessage(1, 4066, {{2, 5000, 0, TypeDescriptor("text/plain")}})),
                       dataCc));
        // With no carousel to empty, the final check would pass without proving anything, so the
        // test stops here if the announcement was not taken in.
        ASSERT_FALSE(engine->Carousel().Carousels().empty());
        rec.notices.clear();
        engine.reset();
    }
    EXPECT_TRUE(rec.notices.empty()) << rec.notices.size() << " notices from a destroyed engine";
}
