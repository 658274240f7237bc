/*
 * Tests the building blocks of the soak checks on small, made-up inputs. StreamDigest hashes a
 * byte stream and remembers checkpoints, MemoryTrend judges whether memory samples keep growing,
 * and BlockHashes tells whether a copy consists of whole blocks of an original in order. Pattern
 * supplies repeatable bytes for the digest and block tests, while the memory cases compute their
 * samples from formulas.
 */
#include "soak/BlockHashes.h"
#include "soak/MemoryTrend.h"
#include "soak/StreamDigest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace torvex;

namespace {

StreamDigest DigestOf(const std::string& text)
{
    StreamDigest d;
    d.Add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return d;
}

// The i * 131 part alone would repeat every 256 bytes; adding i >> 8 changes each run, so byte 0
// is 0 and byte 256 is 1. Misplaced data therefore shows up in the hashes.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
    return bytes;
}

TEST(StreamDigestTest, MatchesThePublishedFnv1a64Values)
{
    EXPECT_EQ(DigestOf("").Hash(), 0xcbf29ce484222325ull);
    EXPECT_EQ(DigestOf("a").Hash(), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(DigestOf("foobar").Hash(), 0x85944171f73967e8ull);
    EXPECT_EQ(DigestOf("foobar").Bytes(), 6u);
}

TEST(StreamDigestTest, PiecesAndCheckpointsDoNotChangeTheHash)
{
    const std::vector<uint8_t> bytes = Pattern(10000);
    // This is the hash before any byte was added; the check below makes sure that the data changes
    // it at all.
    const uint64_t whole = StreamDigest().HashAt(0).value();
    StreamDigest once;
    once.Add(bytes.data(), bytes.size());
    ASSERT_NE(once.Hash(), whole);
    // Pieces that end before, on and after the checkpoints of a 1000-byte step.
    for (size_t piece : {1u, 188u, 999u, 1000u, 1001u, 4096u}) {
        StreamDigest d(1000);
        // The last piece is shortened to what is left: with 4096 the pieces are 4096, 4096 and
        // 1808 bytes.
        for (size_t at = 0; at < bytes.size(); at += piece)
            d.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(d.Hash(), once.Hash()) << "pieces of " << piece;
        EXPECT_EQ(d.Bytes(), bytes.size());
    }
}

TEST(StreamDigestTest, KeepsTheHashOfTheLastWholeSteps)
{
    const std::vector<uint8_t> bytes = Pattern(12345);
    StreamDigest d(1000);
    d.Add(bytes.data(), bytes.size());
    // 12345 bytes in steps of 1000 pass checkpoints 1000 to 12000, and the last eight of those are
    // 5000 to 12000. Each must equal a fresh digest of just that prefix.
    for (uint64_t k = 5; k <= 12; ++k) {
        StreamDigest prefix;
        prefix.Add(bytes.data(), k * 1000);
        EXPECT_EQ(d.HashAt(k * 1000), prefix.Hash()) << k;
    }
    // The current end can be asked for too, even though 12345 is no multiple of the step.
    EXPECT_EQ(d.HashAt(12345), d.Hash());
    EXPECT_FALSE(d.HashAt(4000)) << "only the last eight checkpoints are kept";
    EXPECT_FALSE(d.HashAt(12000 + 188)) << "not a checkpoint";
    EXPECT_FALSE(StreamDigest().HashAt(1000));
}

TEST(StreamDigestTest, OfFileReadsEveryByte)
{
    // The process id keeps test runs going on at the same time from sharing a file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("torvex-digest-" + std::to_string(::getpid()))).string();
    // The shift binds tighter than the OR, giving 3145728 + 77 = 3145805 bytes, so the file also
    // ends in an odd piece.
    const std::vector<uint8_t> bytes = Pattern(3 << 20 | 77);  // more than one read
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    StreamDigest expected;
    expected.Add(bytes.data(), bytes.size());
    const std::optional<StreamDigest> read = StreamDigest::OfFile(path);
    // Removed before the assertions, so a failing one leaves no file behind; the last check then
    // needs the path to be gone.
    std::filesystem::remove(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Bytes(), bytes.size());
    EXPECT_EQ(read->Hash(), expected.Hash());
    EXPECT_FALSE(StreamDigest::OfFile(path));
}

constexpr uint64_t kMiB = 1 << 20;

struct TrendCase {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, so a case cannot carry
    // state from one second to the next.
    uint64_t (*at)(int second);  // resident bytes at each second of a 120 s run
    bool judged;
    bool bounded;
};

TEST(MemoryTrendTest, JudgesGrowthAfterWarmUp)
{
    // The size of a swing does not decide alone: 3 MiB of noise passes around 200 MiB, while a
    // lasting rise of 3 MiB fails at 11 MiB. The spike at 50 s lies after the warm-up, so a single
    // high sample must not count as growth.
    const TrendCase cases[] = {
        {"flat with noise", [](int s) { return 200 * kMiB + (s % 7) * kMiB / 2; }, true, true},
        {"fills during warm-up, then flat", [](int s) { return (s < 40 ? 100 + 2 * s : 180) * kMiB; }, true, true},
        {"one early spike", [](int s) { return (s == 50 ? 260 : 200) * kMiB; }, true, true},
        {"leaks 200 KiB a second", [](int s) { return 200 * kMiB + static_cast<uint64_t>(s) * 200 * 1024; }, true,
         false},
        {"jumps late", [](int s) { return (s < 100 ? 200 : 212) * kMiB; }, true, false},
        {"a small process grows 3 MiB late", [](int s) { return (s < 100 ? 11 : 14) * kMiB; }, true, false},
        {"a small process wobbles by 1 MiB", [](int s) { return (s % 2 ? 11 : 12) * kMiB; }, true, true},
    };
    for (const TrendCase& c : cases) {
        MemoryTrend trend;
        for (int s = 0; s < 120; ++s)
            trend.Add(s, c.at(s));
        const MemoryTrend::Verdict v = trend.Judge(40);
        EXPECT_EQ(v.judged, c.judged) << c.name;
        EXPECT_EQ(v.bounded, c.bounded) << c.name;
        // Judge(40) leaves out seconds 0 to 39 and keeps 40 to 119, which are 80 samples.
        EXPECT_EQ(v.samples, 80u) << c.name;
    }
}

TEST(MemoryTrendTest, SlopeAndTooFewSamples)
{
    MemoryTrend leak;
    for (int s = 0; s < 60; ++s)
        leak.Add(s, 100 * kMiB + static_cast<uint64_t>(s) * 1024);  // 1 KiB a second
    // 1 KiB a second is 60 KiB a minute, and a warm-up of 0 keeps every sample.
    EXPECT_NEAR(leak.Judge(0).slopeKiBPerMinute, 60.0, 0.01);

    MemoryTrend shortRun;
    for (int s = 0; s < 5; ++s)
        shortRun.Add(s, 100 * kMiB);
    const MemoryTrend::Verdict v = shortRun.Judge(2);
    EXPECT_FALSE(v.judged) << "three samples after warm-up say nothing";
    // A run that could not be judged is not reported as bounded either, so it cannot be mistaken
    // for a pass.
    EXPECT_FALSE(v.bounded);
}

// What a receiver behind a busy network may hold: the stream's datagrams
// with some missing, nothing cut, nothing out of order, nothing foreign.
TEST(BlockHashesTest, ACopyHoldsOnlyWholeBlocksOfTheStreamInOrder)
{
    constexpr uint32_t kBlock = 100;
    const std::vector<uint8_t> stream = Pattern(1050);  // ten blocks and a tail
    BlockHashes original(kBlock);
    // The pieces are 7 and 1043 bytes, so blocks have to be assembled across calls. Ten full
    // blocks leave a tail of 1050 - 1000 = 50 bytes.
    original.Add(stream.data(), 7);  // pieces that do not line up with blocks
    original.Add(stream.data() + 7, stream.size() - 7);
    EXPECT_EQ(original.Blocks(), 10u);
    EXPECT_EQ(original.Tail(), 50u);

    const auto block = [&](size_t k) {
        return std::vector<uint8_t>(stream.begin() + k * kBlock, stream.begin() + (k + 1) * kBlock);
    };
    const std::vector<uint8_t> foreign(kBlock, 0x47);
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> pieces;
        bool holds;
    };
    // Gaps are allowed, and so is an empty copy, but each match must lie after the one before,
    // which rules out swaps and repeats. The cut block has the right bytes of block 2, yet its
    // 50-byte tail is no whole block.
    const Case cases[] = {
        {"nothing", {}, true},
        {"every block",
         {block(0), block(1), block(2), block(3), block(4), block(5), block(6), block(7), block(8), block(9)},
         true},
        {"some dropped", {block(0), block(3), block(4), block(9)}, true},
        {"two swapped", {block(0), block(4), block(3)}, false},
        {"one twice", {block(2), block(2)}, false},
        {"a foreign block", {block(1), foreign}, false},
        {"a cut block", {block(1), std::vector<uint8_t>(stream.begin() + 200, stream.begin() + 250)}, false},
    };
    for (const Case& c : cases) {
        BlockHashes copy(kBlock);
        for (const auto& p : c.pieces)
            copy.Add(p.data(), p.size());
        EXPECT_EQ(original.HoldsInOrder(copy), c.holds) << c.what;
    }
}

}  // namespace
