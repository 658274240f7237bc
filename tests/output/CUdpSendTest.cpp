/*
 * Sends bytes through CUdpSend to a receiver on the loopback address and compares the datagrams
 * that arrive with slices of what was handed over. With a datagram size set, bytes queue until
 * there are more than one datagram's worth and leave in slices that ignore packet borders; with
 * size 0 each piece goes out by itself. For a busy network, a ThrottledLink or a lambda replaces
 * the socket write. Bytes sent, dropped and still waiting must then account for the whole stream.
 */
#include "LoopbackReceiver.h"
#include "output/CUdpSend.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

using namespace torvex;

namespace {

// Since 31 is odd, 256 consecutive indexes give 256 different packets; after that the contents
// repeat.
std::vector<uint8_t> Packet(uint32_t index)
{
    std::vector<uint8_t> p(188);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(index * 31 + i);
    p[0] = 0x47;
    return p;
}

TEST(CUdpSendTest, DatagramOf32767LeavesAtThe175thPacketCutMidPacket)
{
    LoopbackReceiver rx;
    CUdpSend tx(32767);
    ASSERT_EQ(tx.Open("127.0.0.1", rx.Port()), 1);
    std::vector<uint8_t> stream;
    // 174 packets make 32712 bytes, which still fit in one datagram of 32767, so nothing may leave
    // yet.
    for (uint32_t i = 1; i <= 174; ++i) {
        const auto p = Packet(i);
        stream.insert(stream.end(), p.begin(), p.end());
        uint32_t sent = 1;
        ASSERT_EQ(tx.Send(p.data(), 188, &sent), 1);
        EXPECT_EQ(sent, 0u);
    }
    EXPECT_TRUE(rx.Drain(50).empty());
    EXPECT_EQ(tx.GetSentSize(), 0u);

    const auto p175 = Packet(175);
    stream.insert(stream.end(), p175.begin(), p175.end());
    uint32_t sent = 0;
    // The 175th packet brings the queue to 32900 bytes. One datagram leaves, and 32900 - 32767 =
    // 133 bytes remain.
    ASSERT_EQ(tx.Send(p175.data(), 188, &sent), 1);
    EXPECT_EQ(sent, 32767u);
    auto got = rx.Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::vector<uint8_t>(stream.begin(), stream.begin() + 32767));
    EXPECT_EQ(tx.GetSentSize(), 32767u);

    // The 133 bytes left over open the next datagram.
    for (uint32_t i = 176; i <= 349; ++i) {
        const auto p = Packet(i);
        stream.insert(stream.end(), p.begin(), p.end());
        tx.Send(p.data(), 188);
    }
    // 133 bytes and 174 more packets make 32845, so the second datagram leaves with packet 349 and
    // not before: up to 348 there are only 32657.
    got = rx.Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::vector<uint8_t>(stream.begin() + 32767, stream.begin() + 2 * 32767));
}

TEST(CUdpSendTest, SizeZeroSendsEveryPieceAsItsOwnDatagram)
{
    LoopbackReceiver rx;
    CUdpSend tx(0);
    ASSERT_EQ(tx.Open("127.0.0.1", rx.Port()), 1);
    const std::vector<uint32_t> lengths = {188, 1, 1316, 204};
    std::vector<std::vector<uint8_t>> pieces;
    for (uint32_t n : lengths) {
        std::vector<uint8_t> piece(n, static_cast<uint8_t>(n));
        uint32_t sent = 0;
        ASSERT_EQ(tx.Send(piece.data(), n, &sent), 1);
        EXPECT_EQ(sent, n);
        pieces.push_back(piece);
    }
    // Comparing the list of datagrams, not the joined bytes, shows that no piece was merged with
    // another or split.
    EXPECT_EQ(rx.Drain(), pieces);
    EXPECT_EQ(tx.GetSentSize(), 188u + 1 + 1316 + 204);
}

TEST(CUdpSendTest, DatagramsSmallerThanThePiecesAllLeaveInOrder)
{
    // At one datagram per call the queue would grow by 88 bytes per packet.
    LoopbackReceiver rx;
    CUdpSend tx(100);
    ASSERT_EQ(tx.Open("127.0.0.1", rx.Port()), 1);
    std::vector<uint8_t> stream;
    for (uint32_t i = 0; i < 50; ++i) {
        const auto p = Packet(i);
        stream.insert(stream.end(), p.begin(), p.end());
        // One call may send several datagrams. The first packet sends one and leaves 88 bytes; the
        // second makes 276, sends two and leaves 76.
        ASSERT_EQ(tx.Send(p.data(), 188), 1);
    }
    std::vector<uint8_t> received;
    for (const auto& d : rx.Drain()) {
        EXPECT_EQ(d.size(), 100u);
        received.insert(received.end(), d.begin(), d.end());
    }
    // 9400 bytes: 93 datagrams out, the last 100 still wait for one more byte.
    EXPECT_EQ(received, std::vector<uint8_t>(stream.begin(), stream.begin() + 9300));
    EXPECT_EQ(tx.GetSentSize(), 9300u);
}

TEST(CUdpSendTest, OversizedDatagramIsDroppedAndSendingGoesOn)
{
    LoopbackReceiver rx;
    // One byte more than a UDP datagram can carry over IPv4, so the send itself has to fail.
    CUdpSend tx(kMaxUdpPayload + 1);
    ASSERT_EQ(tx.Open("127.0.0.1", rx.Port()), 1);
    // One byte longer than the datagram size, so that a single call makes the datagram due and
    // leaves one byte queued.
    std::vector<uint8_t> big(kMaxUdpPayload + 2, 0x47);
    uint32_t sent = 5;
    EXPECT_EQ(tx.Send(big.data(), static_cast<uint32_t>(big.size()), &sent), 0);
    EXPECT_EQ(sent, 0u);
    EXPECT_EQ(tx.GetSentSize(), 0u);
    EXPECT_TRUE(rx.Drain(50).empty());
    EXPECT_EQ(tx.Send(big.data(), 10), 1);  // 11 bytes queued: the lost datagram is gone
}

TEST(CUdpSendTest, OpenResolvesLocalNamesAndRefusesEmptyOnes)
{
    CUdpSend tx(188);
    EXPECT_EQ(tx.Open("", 1234), 0);
    EXPECT_EQ(tx.Open(nullptr, 1234), 0);
    EXPECT_FALSE(tx.IsOpen());
    const uint8_t byte = 0x47;
    // After the refused Opens there is no destination, and Send reports failure.
    EXPECT_EQ(tx.Send(&byte, 1), 0);

    ASSERT_EQ(tx.Open("localhost", 1234), 1);
    EXPECT_TRUE(tx.IsOpen());
    EXPECT_EQ(tx.GetDestAddress(), (std::array<uint8_t, 4>{127, 0, 0, 1}));
    // Opening again without a Close replaces the destination.
    ASSERT_EQ(tx.Open("127.1.2.3", 1234), 1);
    EXPECT_EQ(tx.GetDestAddress(), (std::array<uint8_t, 4>{127, 1, 2, 3}));
    EXPECT_EQ(tx.GetDestPort(), 1234);
}

TEST(CUdpSendTest, SentSizeCountsWholeMegabytes)
{
    LoopbackReceiver rx;
    CUdpSend tx(32768);
    ASSERT_EQ(tx.Open("127.0.0.1", rx.Port()), 1);
    std::vector<uint8_t> chunk(32768, 0x47);
    // 97 pieces of 32 KiB: 96 datagrams leave (each once more than one is queued).
    for (int i = 0; i < 97; ++i) {
        ASSERT_EQ(tx.Send(chunk.data(), 32768), 1);
        // Empties the receiver at each step so that its socket buffer does not fill up over 3 MiB.
        rx.Drain(0);
    }
    // 96 × 32768 = 3145728 bytes, exactly 3 MiB. The 97th piece is still queued and not counted.
    EXPECT_EQ(tx.GetSentSize(), 3u * 1048576);
    EXPECT_EQ(tx.GetSentSize() / 1048576, 3u);
}

// A link that takes a share of what is offered, through a real socket, and
// tells the sender it is busy otherwise, as a full send queue does.
class ThrottledLink {
public:
    ThrottledLink(uint16_t port, uint32_t percent) : percent_(percent)
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to_.sin_port = htons(port);
    }
    ~ThrottledLink() { ::close(fd_); }
    // Grants credit for a share of the stream, for example 188 × 50 / 100 = 94 bytes per packet.
    // Unused credit adds up until a whole datagram fits.
    void Offered(uint64_t bytes) { budget_ += bytes * percent_ / 100; }
    // The returned function keeps a pointer to this link, so the link must outlive the sender that
    // uses it. The test declares the link first for that reason.
    CUdpSend::DatagramWriter Writer()
    {
        return [this](const uint8_t* data, uint32_t length) {
            // A datagram is taken whole or not at all; a refusal uses up no credit.
            if (budget_ < length)
                return CUdpSend::WriteResult::WouldBlock;
            budget_ -= length;
            ::sendto(fd_, data, length, 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
            return CUdpSend::WriteResult::Sent;
        };
    }

private:
    int fd_ = -1;
    sockaddr_in to_{};
    const uint32_t percent_;
    uint64_t budget_ = 0;
};

TEST(CUdpSendTest, BusyLinkDropsWholeDatagramsOldestFirstAndKeepsTheBacklogBounded)
{
    // Seven packets of 188 bytes, so datagram borders fall on packet borders here.
    constexpr uint32_t kSize = 1316;
    constexpr uint32_t kPackets = 20000;  // 3.76 MB, over three times the backlog
    // Per cent of the stream's rate the link carries.
    for (const uint32_t percent : {50u, 0u, 100u}) {
        SCOPED_TRACE(percent);
        LoopbackReceiver rx;
        ThrottledLink link(rx.Port(), percent);
        CUdpSend tx(kSize);
        tx.SetDatagramWriter(link.Writer());
        ASSERT_EQ(tx.Open("127.0.0.1", rx.Port()), 1);
        std::vector<uint8_t> stream;
        std::vector<std::vector<uint8_t>> got;
        for (uint32_t i = 0; i < kPackets; ++i) {
            const auto p = Packet(i);
            stream.insert(stream.end(), p.begin(), p.end());
            // The credit for a packet comes before its Send, otherwise the link at 100 per cent
            // would lag behind and refuse datagrams.
            link.Offered(p.size());
            // Read as we go: the system may grant the receiver a small buffer.
            if (i % 64 == 0)
                for (auto& d : rx.Drain(0))
                    got.push_back(std::move(d));
            // A busy link is no failure for the caller: Send returns 1 even when it has to drop
            // old datagrams.
            ASSERT_EQ(tx.Send(p.data(), 188), 1) << "packet " << i;
            ASSERT_LE(tx.GetBacklogSize(), 0x100000u + kSize);  // the queue and the one staged datagram
        }
        // Every byte handed over is sent, dropped as part of a whole datagram or waiting.
        EXPECT_EQ(tx.GetSentSize() + tx.GetDroppedDatagrams() * kSize + tx.GetBacklogSize(), stream.size());
        // Only whole datagrams count. At 50 per cent, 1880000 bytes of credit carry 1428
        // datagrams, or 1879248 bytes; at 100 per cent 2857 leave and the last 188 bytes wait.
        EXPECT_EQ(tx.GetSentSize(), uint64_t{stream.size()} * percent / 100 / kSize * kSize);
        EXPECT_EQ(tx.GetDroppedDatagrams() > 0, percent < 100);

        // What arrives is whole datagrams at their own places, in order.
        for (auto& d : rx.Drain())
            got.push_back(std::move(d));
        EXPECT_EQ(got.size() * kSize, tx.GetSentSize());
        size_t at = 0;
        // Drops remove whole datagrams, so each survivor still starts at a multiple of 1316 in the
        // stream. The search skips the dropped ones and never moves back, so a datagram out of
        // order would run off the end.
        for (const auto& d : got) {
            ASSERT_EQ(d.size(), kSize);
            while (at + kSize <= stream.size() && !std::equal(d.begin(), d.end(), stream.begin() + at))
                at += kSize;
            ASSERT_LE(at + kSize, stream.size()) << "a datagram that is no slice of the stream";
            at += kSize;
        }
        if (percent == 0) {  // the newest stream waits, the oldest went
            // Making room removes a whole datagram at a time, so the backlog may fall short of the
            // full 1 MiB by about one datagram and one packet.
            EXPECT_GE(tx.GetBacklogSize(), 0x100000u - kSize - 188);
        }
    }
}

TEST(CUdpSendTest, BusyLinkDropsAndCountsPiecesSentAsTheyCome)
{
    LoopbackReceiver rx;
    bool busy = true;
    CUdpSend tx(0);
    // busy is held by reference, so the test can free the link between two calls. Nothing goes to
    // the socket here; only the counters are checked.
    tx.SetDatagramWriter([&busy](const uint8_t*, uint32_t) {
        return busy ? CUdpSend::WriteResult::WouldBlock : CUdpSend::WriteResult::Sent;
    });
    ASSERT_EQ(tx.Open("127.0.0.1", rx.Port()), 1);
    const auto p = Packet(1);
    EXPECT_EQ(tx.Send(p.data(), 188), 1);
    EXPECT_EQ(tx.Send(p.data(), 188), 1);
    busy = false;
    EXPECT_EQ(tx.Send(p.data(), 188), 1);
    // With size 0 a refused piece is not kept for later: the first two are lost and counted, and
    // only the third adds its 188 bytes to the sent size.
    EXPECT_EQ(tx.GetDroppedDatagrams(), 2u);
    EXPECT_EQ(tx.GetSentSize(), 188u);
}

}  // namespace
