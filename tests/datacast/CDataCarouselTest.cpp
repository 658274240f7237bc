// Module assembly from DII and DDB messages: block counts, limits, merging of
// repeated DIIs, completion, inflation and the notifications.
#include "CarouselFixtures.h"
#include "ScratchDirTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using namespace torvex;

namespace {

constexpr uint32_t kDownloadId = 1;

// Wires a carousel to a recorder of its notifications and a feeder of its messages. A test sends a
// DII, then blocks, and checks the notices in their order and what SaveFiles writes. The
// declaration order matters: feed is built from carousel, and rec has to outlive it.
struct CarouselTest : ScratchDirTest {
    CarouselRecorder rec;  // outlives the carousel, which reports its clearing
    CDataCarousel carousel;
    CarouselFeeder feed{carousel};
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        rec.Attach(carousel);
    }
    // Saved file of the module (path below the folder) or nullopt.
    std::optional<Bytes> Saved(const std::string& relative)
    {
        // The old folder goes first, so a file left by an earlier call cannot pass for a fresh
        // one. nullopt means no file, which differs from an empty file, returned as empty bytes.
        std::filesystem::remove_all(dir_ / "save");
        carousel.SaveFiles((dir_ / "save").string(), feed.pid);
        const auto path = dir_ / "save" / relative;
        if (!std::filesystem::exists(path))
            return std::nullopt;
        return ReadFile(path.string());
    }
    static DiiModule Png(uint16_t id, uint32_t size, uint8_t version = 0)
    {
        // The type descriptor is what gives the saved file its .png name.
        return {id, size, version, TypeDescriptor("image/X-arib-png")};
    }
};

Bytes Slice(const Bytes& b, size_t from, size_t n)
{
    // from + n must not pass the end of b; there is no clamping.
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

}  // namespace

// The DII of one 10000-byte PNG module in blocks of 4066, written out from
// the DSM-CC layout:
//   11 03 10 02 | 80 00 00 02 | FF 00 | 00 30          header, no adaptation
//   00 00 00 01 | 0F E2 | 00 00 | 00 00 00 00 00 00 00 00 | 00 00
//               downloadId, blockSize, window/ack, tC fields, no compatibility
//   00 01                                              numberOfModules
//   00 01 | 00 00 27 10 | 00 | 12 | 01 10 "image/X-arib-png"
//   00 00                                              privateDataLength
TEST_F(CarouselTest, ThreeBlocksInAnyOrderCompleteAtTheLastMissingOne)
{
    const Bytes dii = {0x11, 0x03, 0x10, 0x02, 0x80, 0x00, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x30, 0x00, 0x00,
                       0x00, 0x01, 0x0F, 0xE2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                       0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x27, 0x10, 0x00, 0x12, 0x01, 0x10,
                       'i',  'm',  'a',  'g',  'e',  '/',  'X',  '-',  'a',  'r',  'i',  'b',  '-',  'p',
                       'n',  'g',  0x00, 0x00};
    // The hand-written bytes are compared with the builder's so that the other tests can rely on
    // DiiMessage. The lengths agree: 0x30 is 48 bytes after the 12-byte header, 0x0FE2 is 4066 and
    // 0x2710 is 10000.
    ASSERT_EQ(dii, DiiMessage(kDownloadId, 4066, {Png(1, 10000)}));
    EXPECT_TRUE(feed.Dii(dii));
    ASSERT_EQ(rec.Codes(), (std::vector<uint32_t>{TSN_MODULE_ANNOUNCED}));
    const ModuleNotice& announced = rec.notices[0].module;
    EXPECT_EQ(rec.notices[0].pid, feed.pid);
    EXPECT_EQ(announced.componentTag, 0x40);
    EXPECT_EQ(announced.moduleId, 1);
    EXPECT_EQ(announced.moduleSize, 10000u);

    const Bytes content = Pattern(10000);
    // 10000 bytes in blocks of 4066 make three: two full ones and a last of 10000 - 8132 = 1868.
    // The short last block comes first here and block 1 last.
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 2, Slice(content, 8132, 1868)));
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 0, Slice(content, 0, 4066)));
    EXPECT_EQ(rec.notices.size(), 1u) << "two of three blocks do not complete the module";
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 1, Slice(content, 4066, 4066)));
    EXPECT_EQ(rec.Codes(), (std::vector<uint32_t>{TSN_MODULE_ANNOUNCED, TSN_MODULE_COMPLETE, TSN_CAROUSEL_COMPLETE}));
    // The third notice is the one for the whole carousel, and its value is the component tag, not
    // a module id.
    EXPECT_EQ(rec.notices[2].value, 0x40u);
    EXPECT_EQ(Saved("40/0001.png"), content);
}

TEST_F(CarouselTest, ModuleOf1024BlocksCompletesAtItsLastBlock)
{
    const uint16_t blockSize = 16;
    const Bytes content = Pattern(1024 * blockSize - 3);
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, blockSize, {Png(1, static_cast<uint32_t>(content.size()))})));
    // The first 1023 blocks carry 16368 of the 16381 bytes; the last block has only 13, three
    // short of a full one.
    feed.AllBlocks(kDownloadId, 1, 0, blockSize, Slice(content, 0, 1023 * blockSize));
    EXPECT_TRUE(rec.Of(TSN_MODULE_COMPLETE).empty());
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 1023, Slice(content, 1023 * blockSize, blockSize - 3)));
    EXPECT_EQ(rec.Of(TSN_MODULE_COMPLETE).size(), 1u);
    EXPECT_EQ(Saved("40/0001.png"), content);
}

TEST_F(CarouselTest, LimitRejectsTheWholeDiiAndKeepsThePreviousRecord)
{
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {Png(1, 32)})));
    rec.notices.clear();

    std::vector<DiiModule> many;
    // Each module is small enough in itself, so only their number, 129, can be the reason for the
    // refusal.
    for (uint16_t id = 1; id <= 129; ++id)
        many.push_back(Png(id, 16, 1));
    EXPECT_FALSE(feed.Dii(DiiMessage(2, 16, many)));
    // Module 1 is acceptable in itself, but module 2 needs 1025 blocks, and one such module is
    // enough to refuse the DII, so module 1 is not announced either.
    EXPECT_FALSE(feed.Dii(DiiMessage(2, 16, {Png(1, 16, 1), Png(2, 1025 * 16)})));
    EXPECT_FALSE(feed.Dii(DiiMessage(2, 16, {Png(1, 1024 * 16 + 1)})));
    ASSERT_EQ(rec.Codes(), (std::vector<uint32_t>{TSN_CAROUSEL_TOO_MANY_MODULES, TSN_CAROUSEL_MODULE_TOO_LARGE,
                                                  TSN_CAROUSEL_MODULE_TOO_LARGE}));
    EXPECT_EQ(rec.notices[0].value, 0x40u);
    // length holds the number of modules for this code, and the size of the offending module for
    // the other two.
    EXPECT_EQ(rec.notices[0].length, 129u);
    EXPECT_EQ(rec.notices[1].length, 1025u * 16);
    EXPECT_EQ(rec.notices[2].length, 1024u * 16 + 1);

    // A module of exactly 1024 blocks is within the limit.
    EXPECT_TRUE(feed.Dii(DiiMessage(3, 16, {Png(1, 1024 * 16)})));
    // The record before the rejected ones was still in force until then:
    // its download id 1 no longer matches, 3 does.
    feed.AllBlocks(kDownloadId, 1, 0, 16, Pattern(1024 * 16));
    EXPECT_TRUE(rec.Of(TSN_MODULE_COMPLETE).empty());
    feed.AllBlocks(3, 1, 0, 16, Pattern(1024 * 16));
    EXPECT_EQ(rec.Of(TSN_MODULE_COMPLETE).size(), 1u);
}

TEST_F(CarouselTest, RejectedDiiLeavesTheCollectingRecordUntouched)
{
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {Png(1, 32)})));
    const Bytes content = Pattern(32);
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 0, Slice(content, 0, 16)));
    std::vector<DiiModule> many(129, Png(1, 16, 5));
    EXPECT_FALSE(feed.Dii(DiiMessage(9, 16, many)));
    // This block completes the module only if the record still has download id 1 and the block 0
    // that came before the refused DII.
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 1, Slice(content, 16, 16)));
    EXPECT_EQ(rec.Of(TSN_MODULE_COMPLETE).size(), 1u);
    EXPECT_EQ(Saved("40/0001.png"), content);
}

TEST_F(CarouselTest, RepeatedDiiKeepsProgressAndNewVersionRestartsOnlyThatModule)
{
    // Three different patterns, so the saved files show which version each block came from.
    const Bytes a = Pattern(48, 1), b = Pattern(48, 2), b2 = Pattern(48, 3);
    const auto dii = DiiMessage(kDownloadId, 16, {Png(1, 48), Png(2, 48)});
    ASSERT_TRUE(feed.Dii(dii));
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 0, Slice(a, 0, 16)));
    feed.Ddb(DdbMessage(kDownloadId, 2, 0, 0, Slice(b, 0, 16)));
    feed.Ddb(DdbMessage(kDownloadId, 2, 0, 1, Slice(b, 16, 16)));
    rec.notices.clear();

    ASSERT_TRUE(feed.Dii(dii));
    EXPECT_TRUE(rec.notices.empty()) << "an unchanged DII announces nothing";
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {Png(1, 48), Png(2, 48, 1)})));
    ASSERT_EQ(rec.Codes(), (std::vector<uint32_t>{TSN_MODULE_ANNOUNCED}));
    EXPECT_EQ(rec.notices[0].module.moduleId, 2);
    EXPECT_EQ(rec.notices[0].module.moduleVersion, 1);

    // Module 1 needs only its two missing blocks; module 2 starts over, so
    // its third block alone does not complete it.
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 1, Slice(a, 16, 16)));
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 2, Slice(a, 32, 16)));
    // Had the two old blocks of module 2 been kept, this one would complete it with mixed content.
    feed.Ddb(DdbMessage(kDownloadId, 2, 1, 2, Slice(b2, 32, 16)));
    ASSERT_EQ(rec.Of(TSN_MODULE_COMPLETE).size(), 1u);
    EXPECT_EQ(rec.Of(TSN_MODULE_COMPLETE)[0].module.moduleId, 1);
    feed.Ddb(DdbMessage(kDownloadId, 2, 1, 0, Slice(b2, 0, 16)));
    feed.Ddb(DdbMessage(kDownloadId, 2, 1, 1, Slice(b2, 16, 16)));
    EXPECT_EQ(rec.Of(TSN_MODULE_COMPLETE).size(), 2u);
    // The carousel counts as complete only when both modules are, so the notice comes once, after
    // module 2.
    EXPECT_EQ(rec.Of(TSN_CAROUSEL_COMPLETE).size(), 1u);
    EXPECT_EQ(Saved("40/0001.png"), a);
    EXPECT_EQ(Saved("40/0002.png"), b2);
}

TEST_F(CarouselTest, ModuleGoneFromTheDiiIsDroppedWithNoticeOnlyWhenItHadCompleted)
{
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {Png(1, 16), Png(2, 32), Png(3, 16)})));
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 0, Pattern(16)));
    // Module 1 is complete after its one block, module 2 has one of two and module 3 none, so the
    // next DII removes one finished and one unfinished module.
    feed.Ddb(DdbMessage(kDownloadId, 2, 0, 0, Pattern(16)));
    rec.notices.clear();

    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {Png(3, 16)})));
    ASSERT_EQ(rec.Codes(), (std::vector<uint32_t>{TSN_MODULE_DROPPED}));
    EXPECT_EQ(rec.notices[0].module.moduleId, 1);
    EXPECT_EQ(rec.notices[0].module.moduleSize, 16u);
    EXPECT_FALSE(Saved("40/0001.png"));

    // A module that came back starts from nothing, unannounced.
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {Png(3, 16), Png(2, 32)})));
    // Block 1 would complete module 2 if block 0 from before the removal had been remembered.
    feed.Ddb(DdbMessage(kDownloadId, 2, 0, 1, Pattern(16)));
    EXPECT_EQ(rec.Codes(), (std::vector<uint32_t>{TSN_MODULE_DROPPED}));
}

TEST_F(CarouselTest, ModuleFirstSeenInALaterDiiIsCollectedWithoutAnnouncement)
{
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {Png(1, 16)})));
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {Png(1, 16), Png(7, 20)})));
    EXPECT_EQ(rec.Of(TSN_MODULE_ANNOUNCED).size(), 1u);
    const Bytes content = Pattern(20);
    feed.AllBlocks(kDownloadId, 7, 0, 16, content);
    ASSERT_EQ(rec.Of(TSN_MODULE_COMPLETE).size(), 1u);
    EXPECT_EQ(rec.Of(TSN_MODULE_COMPLETE)[0].module.moduleId, 7);
    EXPECT_TRUE(rec.Of(TSN_CAROUSEL_COMPLETE).empty()) << "module 1 is still missing";
    EXPECT_EQ(Saved("40/0007.png"), content);
}

TEST_F(CarouselTest, DdbsThatDoNotBelongAreIgnored)
{
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {Png(1, 16)})));
    // Each of these four blocks is right but for one thing, so each puts a different check to the
    // test.
    feed.Ddb(DdbMessage(2, 1, 0, 0, Pattern(16)));                 // other download id
    feed.Ddb(DdbMessage(kDownloadId, 9, 0, 0, Pattern(16)));       // unknown module
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 1, Pattern(16)));       // block past the module
    CarouselFeeder other{carousel, 0x0141};
    other.Ddb(DdbMessage(kDownloadId, 1, 0, 0, Pattern(16)));      // PID without DII
    EXPECT_TRUE(rec.Of(TSN_MODULE_COMPLETE).empty());

    // The DDB's moduleVersion is not compared; the completing one is reported.
    feed.Ddb(DdbMessage(kDownloadId, 1, 4, 0, Pattern(16, 1)));
    ASSERT_EQ(rec.Of(TSN_MODULE_COMPLETE).size(), 1u);
    EXPECT_EQ(rec.Of(TSN_MODULE_COMPLETE)[0].module.moduleVersion, 4);
    // The other pattern shows that a finished module is not overwritten: the saved file below must
    // still hold the bytes of seed 1.
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 0, Pattern(16, 2)));    // module complete
    EXPECT_EQ(rec.Of(TSN_MODULE_COMPLETE).size(), 1u);
    EXPECT_EQ(Saved("40/0001.png"), Pattern(16, 1));
}

TEST_F(CarouselTest, BlockLongerThanTheBlockSizeFillsOnlyItsOwnBlock)
{
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {Png(1, 40)})));
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 1, Pattern(16, 1)));
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 2, Pattern(8, 2)));
    // Blocks 1 and 2 are already in place, so they would be overwritten if all 40 bytes were
    // copied. The first 16 count and the rest is ignored.
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 0, Pattern(40, 3)));  // overlong block 0
    Bytes expected = Pattern(16, 3);
    const Bytes b1 = Pattern(16, 1), b2 = Pattern(8, 2);
    expected.insert(expected.end(), b1.begin(), b1.end());
    expected.insert(expected.end(), b2.begin(), b2.end());
    EXPECT_EQ(Saved("40/0001.png"), expected);
}

TEST_F(CarouselTest, CompressedModuleIsInflatedBeforeExtraction)
{
    const std::string body =
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: image/X-arib-png\r\n"
        "Content-Location: logo.png\r\nContent-Length: 5\r\n\r\nPNG!!\r\n--b--\r\n";
    const Bytes plain(body.begin(), body.end());
    const Bytes packed = Deflate(plain);
    Bytes info = TypeDescriptor("multipart/mixed");
    const Bytes compression = CompressionDescriptor(0, static_cast<uint32_t>(plain.size()));
    info.insert(info.end(), compression.begin(), compression.end());
    // The DII's module size is that of the compressed data, since this is what the blocks carry;
    // the size after inflation is told by the descriptor.
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 64, {{1, static_cast<uint32_t>(packed.size()), 0, info}})));
    feed.AllBlocks(kDownloadId, 1, 0, 64, packed);
    EXPECT_EQ(rec.Of(TSN_MODULE_COMPLETE).size(), 1u);
    // A multipart module is saved as a folder named by the module, with its parts under the names
    // of their Content-Location.
    EXPECT_EQ(Saved("40/0001/logo.png"), (Bytes{'P', 'N', 'G', '!', '!'}));
}

// Every way inflation can go wrong leaves the module complete: reported by
// 83, not collected again, and with the resources only a whole stream gives.
TEST_F(CarouselTest, InflationOutcomes)
{
    const Bytes plain = Pattern(3000);
    const Bytes packed = Deflate(plain);
    Bytes corrupt = packed;
    // Two bytes in the middle are changed, leaving the start of the stream intact, so the fault
    // shows only while inflating.
    corrupt[corrupt.size() / 2] ^= 0x55;
    corrupt[corrupt.size() / 2 + 1] ^= 0xAA;
    const struct {
        const char* name;
        Bytes data;
        uint32_t announced;
        std::optional<Bytes> saved;
    } cases[] = {
        {"exact size", packed, 3000, plain},
        {"inflates to less than announced: only what it gave", packed, 5000, plain},
        {"inflates to more than announced", packed, 2999, std::nullopt},
        {"not a zlib stream", Pattern(200), 3000, std::nullopt},
        {"corrupt stream", corrupt, 3000, std::nullopt},
        {"truncated stream", Slice(packed, 0, packed.size() / 2), 3000, std::nullopt},
    };
    uint8_t version = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes info = TypeDescriptor("image/X-arib-png");
        const Bytes compression = CompressionDescriptor(0, c.announced);
        info.insert(info.end(), compression.begin(), compression.end());
        // ClearAll sends its own notices, so the recorder is emptied after it, not before.
        carousel.ClearAll();
        rec.notices.clear();
        ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 256, {{1, static_cast<uint32_t>(c.data.size()), version, info}})));
        feed.AllBlocks(kDownloadId, 1, version, 256, c.data);
        // The second pass of the same blocks must not complete the module again, even where
        // inflation has failed.
        feed.AllBlocks(kDownloadId, 1, version, 256, c.data);
        EXPECT_EQ(rec.Of(TSN_MODULE_COMPLETE).size(), 1u);
        EXPECT_EQ(Saved("40/0001.png"), c.saved);
        ++version;
    }
}

TEST_F(CarouselTest, ModuleOfSizeZeroCompletesWhenAnnounced)
{
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {Png(1, 0)})));
    // With no blocks to wait for, completion follows the announcement within the same call.
    EXPECT_EQ(rec.Codes(), (std::vector<uint32_t>{TSN_MODULE_ANNOUNCED, TSN_MODULE_COMPLETE, TSN_CAROUSEL_COMPLETE}));
    // Empty bytes, not nullopt: the file has to exist.
    EXPECT_EQ(Saved("40/0001.png"), Bytes{});
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {Png(1, 0)})));
    EXPECT_EQ(rec.notices.size(), 3u) << "completion is once per version";
}

TEST_F(CarouselTest, ClearAllForgetsEveryPidAndReannouncesAfterwards)
{
    CarouselFeeder second{carousel, 0x0150, 1032, 0x41};
    ASSERT_TRUE(second.Dii(DiiMessage(kDownloadId, 16, {Png(1, 16)})));
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {Png(1, 16), Png(2, 16)})));
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 0, Pattern(16)));
    rec.notices.clear();

    carousel.ClearAll();
    ASSERT_EQ(rec.Codes(), (std::vector<uint32_t>{TSN_CAROUSEL_CLEARED, TSN_CAROUSEL_CLEARED}));
    // The notices come in the order of the PIDs, not that in which their DIIs arrived: 0x0150 was
    // fed first.
    EXPECT_EQ(rec.notices[0].pid, 0x0140u);
    EXPECT_EQ(rec.notices[0].value, 0x40u);
    EXPECT_EQ(rec.notices[1].pid, 0x0150u);
    EXPECT_EQ(rec.notices[1].value, 0x41u);
    EXPECT_EQ(carousel.SaveFiles(Path("x"), feed.pid), 0);
    EXPECT_TRUE(carousel.Carousels().empty());

    rec.notices.clear();
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {Png(1, 16), Png(2, 16)})));
    // Both are announced again because this counts as the first DII of the PID; a module added by
    // a later one would go unannounced.
    EXPECT_EQ(rec.Of(TSN_MODULE_ANNOUNCED).size(), 2u);
    EXPECT_FALSE(Saved("40/0001.png"));
}

// Each length field of a DII wrong in turn: nothing is read past the
// message, and what lies wholly inside it is used.
TEST_F(CarouselTest, MalformedDiiIsReadOnlyWithinItsPayload)
{
    const Bytes good = DiiMessage(kDownloadId, 16, {Png(1, 16), Png(2, 16)});
    // Works on a copy, so each case has one changed byte and is otherwise valid.
    auto with = [&](size_t at, uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // Offsets in the message: 9 adaptationLength, 16 blockSize (2 bytes),
    // 28 compatibilityDescriptorLength, 30 numberOfModules, 32 first module,
    // 39 its moduleInfoLength, 41 its type descriptor's length.
    const struct {
        const char* name;
        Bytes message;
        size_t announced;
    } cases[] = {
        {"adaptationLength past the end", with(9, 0xFF), 0},
        {"compatibilityDescriptorLength past the end", with(28, 0xFF), 0},
        {"numberOfModules larger than the loop", with(31, 5), 2},
        {"moduleInfoLength of the second module past the end", with(32 + 26 + 7, 0xF0), 1},
        {"moduleInfoLength of the first module past the end", with(39, 0xF0), 0},
        {"descriptor longer than its module info", with(41, 0x7F), 2},
        {"block size 0", with(17, 0), 0},
        {"wrong protocol", with(0, 0x12), 0},
        {"wrong message id", with(3, 0x06), 0},
        {"cut inside the header", Slice(good, 0, 10), 0},
        {"cut inside the body", Slice(good, 0, 25), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        carousel.ClearAll();
        rec.notices.clear();
        // A malformed DII still returns true; false is what the module count and block limits give
        // in the tests above.
        EXPECT_TRUE(feed.Dii(c.message));
        EXPECT_EQ(rec.Of(TSN_MODULE_ANNOUNCED).size(), c.announced);
    }
    // A payload said to reach past any section is not read at all.
    const Bytes s = CarouselSection(0x3B, good);
    carousel.ClearAll();
    rec.notices.clear();
    // 8 + 0xFFFFFFF7 is 0xFFFFFFFF, the largest 32-bit value, far past the end of s.
    EXPECT_TRUE(carousel.OnDownloadControl(feed.pid, 1, s.data(), 8, 0xFFFFFFF7u, 0x40));
    EXPECT_TRUE(rec.notices.empty());
}

TEST_F(CarouselTest, DescriptorCutByItsModuleInfoKeepsTheTypeBeforeIt)
{
    Bytes info = TypeDescriptor("application/X-arib-bml");
    // The descriptor gives its length as 5 but the module info ends there. If it were used, the
    // plain block would be inflated, fail as no zlib stream, and nothing would be saved.
    info.push_back(0xC2);
    info.push_back(5);  // its five bytes are missing
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {{1, 16, 0, info}})));
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 0, Pattern(16)));
    EXPECT_EQ(Saved("40/0001.bml"), Pattern(16)) << "not taken for compressed";
}

TEST_F(CarouselTest, MalformedDdbIsIgnored)
{
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {Png(1, 16)})));
    const Bytes good = DdbMessage(kDownloadId, 1, 0, 0, Pattern(16));
    Bytes longAdaptation = good;
    longAdaptation[9] = 0xFF;
    Bytes wrongType = good;
    wrongType[1] = 0x04;
    // The block header is 18 bytes: 12 of message header and 6 for module id, version, a reserved
    // byte and block number. The cuts fall at the end of the first part and one byte short of the
    // whole.
    for (const Bytes& bad : {longAdaptation, wrongType, Slice(good, 0, 12), Slice(good, 0, 17)})
        feed.Ddb(bad);
    EXPECT_TRUE(rec.Of(TSN_MODULE_COMPLETE).empty());
    // The header alone is a block of no bytes.
    feed.Ddb(Slice(good, 0, 18));
    // Block 0 counts as received although it brought nothing, so the module completes, and the
    // bytes that were not sent are zeros.
    EXPECT_EQ(Saved("40/0001.png"), Bytes(16, 0));
}

TEST_F(CarouselTest, SameVersionWithAnotherSizeStartsTheModuleOver)
{
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {Png(1, 32)})));
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 0, Pattern(16)));
    ASSERT_TRUE(feed.Dii(DiiMessage(kDownloadId, 16, {Png(1, 64)})));
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 1, Pattern(16)));
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 2, Pattern(16)));
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 3, Pattern(16)));
    // Growing from 32 to 64 bytes turns two blocks into four; blocks 1 to 3 would be enough if the
    // old block 0 still counted.
    EXPECT_TRUE(rec.Of(TSN_MODULE_COMPLETE).empty()) << "block 0 came for the smaller module";
    feed.Ddb(DdbMessage(kDownloadId, 1, 0, 0, Pattern(16)));
    EXPECT_EQ(rec.Of(TSN_MODULE_COMPLETE).size(), 1u);
}

// A zlib module that claims an original size of 4 GiB and really inflates
// to 40 MiB is given up at the module limit: nothing of it is kept, it is
// counted once however often the DII repeats, and the module beside it in
// the same carousel is still saved.
TEST_F(CarouselTest, ModuleInflatingPastTheLimitIsSkippedAndCountedOnce)
{
    // A run of one letter packs about a thousand to one, so 40 MiB travels in a few blocks and the
    // block limit does not come into play.
    const Bytes packed = Deflate(Bytes(size_t{40} << 20, 'A'));
    Bytes info = TypeDescriptor("image/X-arib-png");
    const Bytes compression = CompressionDescriptor(0, 0xFFFFFFFF);
    info.insert(info.end(), compression.begin(), compression.end());
    const Bytes dii =
        DiiMessage(kDownloadId, 4066, {{1, static_cast<uint32_t>(packed.size()), 0, info}, Png(2, 100)});
    ASSERT_TRUE(feed.Dii(dii));
    feed.AllBlocks(kDownloadId, 1, 0, 4066, packed);
    feed.AllBlocks(kDownloadId, 2, 0, 4066, Pattern(100));
    ASSERT_TRUE(feed.Dii(dii));
    feed.AllBlocks(kDownloadId, 1, 0, 4066, packed);

    EXPECT_EQ(carousel.SkippedModules(), 1u);
    ASSERT_EQ(rec.Of(TSN_CAROUSEL_MODULE_TOO_LARGE).size(), 1u);
    // The notice gives the size claimed in the descriptor, not what was inflated.
    EXPECT_EQ(rec.Of(TSN_CAROUSEL_MODULE_TOO_LARGE)[0].length, 0xFFFFFFFFu);
    EXPECT_EQ(Saved("40/0001.png"), std::nullopt);
    EXPECT_EQ(Saved("40/0002.png"), Pattern(100));
}

TEST_F(CarouselTest, LimitsSkipOversizedModulesAndHoldBackWhatTheStoreCannotTake)
{
    // The first limit is for one module, the second for all kept together: two modules of 1000
    // bytes fit in 2500, a third would make 3000.
    carousel.SetLimits(1000, 2500);
    const auto dii = [](std::vector<DiiModule> modules) { return DiiMessage(kDownloadId, 500, modules); };
    // Unlike a module of more than 1024 blocks, one over this limit does not refuse the DII; the
    // modules beside it are still taken up.
    ASSERT_TRUE(feed.Dii(dii({Png(1, 1000), Png(2, 1000), Png(3, 1000), Png(4, 1001)})));
    EXPECT_EQ(carousel.SkippedModules(), 1u) << "module 4 is over the module limit when announced";
    // The ids go up, so modules 1 and 2 fill the store before module 3 comes.
    for (uint16_t id = 1; id <= 4; ++id)
        feed.AllBlocks(kDownloadId, id, 0, 500, Pattern(id == 4 ? 1001 : 1000, static_cast<uint8_t>(id)));
    EXPECT_EQ(Saved("40/0002.png"), Pattern(1000, 2));
    EXPECT_EQ(Saved("40/0003.png"), std::nullopt) << "a third module would pass the store limit";
    EXPECT_EQ(Saved("40/0004.png"), std::nullopt);

    // Once module 1 is gone from the DII, module 3 has room in the next cycle.
    ASSERT_TRUE(feed.Dii(dii({Png(2, 1000), Png(3, 1000), Png(4, 1001)})));
    feed.AllBlocks(kDownloadId, 3, 0, 500, Pattern(1000, 3));
    EXPECT_EQ(Saved("40/0003.png"), Pattern(1000, 3));
    // Module 4 was announced again and module 3 was held back, and neither adds to the count.
    EXPECT_EQ(carousel.SkippedModules(), 1u);
}
