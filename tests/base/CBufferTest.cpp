/*
 * Exercises a bounded byte queue, first on one thread, then with a producer and a consumer running
 * at once. Puts and gets return how many bytes moved, which may be fewer than asked, and both the
 * string helpers and the threaded loops depend on that count.
 */
#include "base/CBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace torvex;

namespace {

uint32_t Put(CBuffer& b, const std::string& s, int toFront = 0)
{
    return b.PutData(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()), toFront);
}

std::string Get(CBuffer& b, uint32_t n, int remove = 1)
{
    std::string out(n, '\0');
    uint32_t got = b.GetData(reinterpret_cast<uint8_t*>(out.data()), n, remove);
    // Cuts the buffer to the bytes delivered, so asking for 100 with one left compares as "e",
    // without trailing zeros.
    out.resize(got);
    return out;
}

}  // namespace

TEST(CBuffer, PutTakesOnlyTheRoomLeft)
{
    CBuffer b(10);
    EXPECT_EQ(Put(b, "abcdef"), 6u);
    EXPECT_EQ(Put(b, "0123456789"), 4u);
    EXPECT_EQ(Put(b, "x"), 0u);
    EXPECT_EQ(b.GetDataSize(), 10u);
    EXPECT_EQ(Get(b, 10), "abcdef0123");
    EXPECT_EQ(Put(b, ""), 0u);
    EXPECT_EQ(b.GetDataSize(), 0u);
}

TEST(CBuffer, GetCrossesChunksAndPeekLeavesContents)
{
    CBuffer b(100);
    Put(b, "abc");
    Put(b, "de");
    EXPECT_EQ(Get(b, 3, 0), "abc");
    EXPECT_EQ(Get(b, 3, 0), "abc");
    EXPECT_EQ(b.GetDataSize(), 5u);
    // Takes all of "abc" and one byte of "de", leaving 'e' at the head.
    EXPECT_EQ(Get(b, 4), "abcd");
    EXPECT_EQ(b.GetDataSize(), 1u);
    EXPECT_EQ(b.PeekFirstByte(), 'e');
    EXPECT_EQ(Get(b, 100), "e");
    EXPECT_EQ(b.PeekFirstByte(), 0);
}

TEST(CBuffer, FrontPutIsReadBeforeTheRestOfAPartlyReadChunk)
{
    CBuffer b(100);
    Put(b, "xyz");
    EXPECT_EQ(Get(b, 1), "x");
    Put(b, "!", 1);
    EXPECT_EQ(Get(b, 10), "!yz");
    // The queue keeps working after it ran empty.
    Put(b, "k");
    Put(b, "j", 1);
    EXPECT_EQ(Get(b, 10), "jk");
}

TEST(CBuffer, CrcOverQueuedBytesOnly)
{
    CBuffer b(100);
    EXPECT_EQ(b.CalcCrc32(0), 0xFFFFFFFFu);
    Put(b, "1234");
    Put(b, "56789");
    // The check value of CRC-32/MPEG-2 over "123456789" is 0x0376E6E7.
    EXPECT_EQ(b.CalcCrc32(9), 0x0376E6E7u);
    // A length past the end covers just the 9 queued bytes.
    EXPECT_EQ(b.CalcCrc32(1000), 0x0376E6E7u);
    EXPECT_EQ(b.GetDataSize(), 9u);
}

TEST(CBufferMT, OneProducerOneConsumerKeepEveryByteInOrder)
{
    CBufferMT b(4096);
    constexpr uint32_t kTotal = 200000;
    std::thread producer([&] {
        uint32_t next = 0;
        while (next < kTotal) {
            uint8_t chunk[97];
            uint32_t n = std::min<uint32_t>(sizeof chunk, kTotal - next);
            for (uint32_t i = 0; i < n; ++i)
                chunk[i] = static_cast<uint8_t>(next + i);
            // Advances by the accepted count only, so bytes refused by a full queue are built
            // again from next and retried.
            next += b.PutData(chunk, n);
        }
    });
    uint32_t seen = 0;
    // A flag instead of an ASSERT in the loop: returning early would destroy a joinable thread and
    // terminate the program.
    bool inOrder = true;
    while (seen < kTotal) {
        uint8_t out[61];
        uint32_t n = b.GetData(out, sizeof out);
        for (uint32_t i = 0; i < n; ++i)
            inOrder &= out[i] == static_cast<uint8_t>(seen + i);
        seen += n;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(b.GetDataSize(), 0u);
}
