/*
 * Checks that StreamQueue stores and hands out whole 188-byte packets, counts what it drops, and
 * lets readers finish after Close. The mark that Packet writes into the payload shows which
 * packets survived and in what order.
 */
#include "service/StreamQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace torvex;

namespace {
std::vector<uint8_t> Packet(uint8_t mark)
{
    std::vector<uint8_t> p(188, mark);
    p[0] = 0x47;
    return p;
}
}  // namespace

TEST(StreamQueue, FullQueueDropsWholePacketsAndKeepsOrder)
{
    StreamQueue q(188 * 3);
    for (uint8_t i = 1; i <= 5; ++i)
        q.Push(Packet(i).data(), 188);
    // Room for three packets means that 4 and 5 are refused, while the older 1 to 3 stay.
    EXPECT_EQ(q.DroppedPackets(), 2u);
    std::vector<uint8_t> out(188 * 10);
    // A read of less than two packets gives one whole packet.
    ASSERT_EQ(q.Read(out.data(), 300), 188u);
    EXPECT_EQ(out[1], 1);
    // The ring wraps: the packet after a read lands at the start of the buffer.
    q.Push(Packet(6).data(), 188);
    ASSERT_EQ(q.Read(out.data(), out.size()), 188u * 3);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[188 + 1], 3);
    EXPECT_EQ(out[376 + 1], 6);
    EXPECT_EQ(out[376], 0x47);
    EXPECT_EQ(q.DeliveredBytes(), 188u * 4);
}

TEST(StreamQueue, CloseWakesAWaitingReaderAfterTheRest)
{
    StreamQueue q(188 * 4);
    q.Push(Packet(9).data(), 188);
    q.Close();
    std::vector<uint8_t> out(188 * 4);
    EXPECT_EQ(q.Read(out.data(), out.size()), 188u);
    EXPECT_EQ(q.Read(out.data(), out.size()), 0u);
    q.Push(Packet(1).data(), 188);
    EXPECT_EQ(q.DroppedPackets(), 1u);

    StreamQueue waiting(188 * 4);
    // Starting at 1 makes the final 0 proof that Read returned it. The result is the same whether
    // Close runs before or after the reader starts waiting.
    size_t got = 1;
    std::thread reader([&] { got = waiting.Read(out.data(), out.size()); });
    waiting.Close();
    reader.join();
    EXPECT_EQ(got, 0u);
}
