#include "platform/UdpReceiver.h"

#include "platform/UdpSocket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace torvex;

namespace {

std::string Text(const UdpReceiver::Datagram& d) { return {reinterpret_cast<const char*>(d.data), d.size}; }

// Bound to a free port of each loopback, it hands over each datagram whole,
// with the hop limit it was sent with, and times out when none comes.
TEST(UdpReceiverTest, ReceivesWholeDatagramsWithTheirHopLimitOnEachFamily)
{
    for (const char* address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        UdpReceiver rx;
        if (!rx.Bind(address)) {
            EXPECT_STREQ(address, "::1") << rx.Error();
            continue;  // a host without IPv6
        }
        ASSERT_NE(rx.Port(), 0);
        UdpSocket tx;
        ASSERT_TRUE(tx.Open(address, rx.Port(), 3));
        UdpReceiver::Datagram d;
        EXPECT_EQ(rx.Receive(10, d), UdpReceiver::Result::TimedOut);
        const std::string big(65000, 'x');
        for (const std::string& sent : {std::string("first"), std::string(), big}) {
            ASSERT_EQ(tx.Send(reinterpret_cast<const uint8_t*>(sent.data()), static_cast<uint32_t>(sent.size())),
                      UdpSocket::SendResult::Sent);
            ASSERT_EQ(rx.Receive(5000, d), UdpReceiver::Result::Datagram);
            EXPECT_EQ(Text(d), sent);
            EXPECT_EQ(d.hops, 3);
        }
        EXPECT_EQ(rx.Dropped(), 0u);
    }
}

// A small buffer that overflows: the system counts the datagrams that did
// not fit and tells the count with the next one it takes in.
TEST(UdpReceiverTest, TellsHowManyDatagramsTheFullBufferDropped)
{
    UdpReceiver rx;
    ASSERT_TRUE(rx.Bind("127.0.0.1", 0, 4096)) << rx.Error();
    EXPECT_GT(rx.ReceiveBuffer(), 0);
    UdpSocket tx;
    ASSERT_TRUE(tx.Open("127.0.0.1", rx.Port(), 0));
    const std::vector<uint8_t> payload(8000, 0x47);
    auto send = [&] {
        return tx.Send(payload.data(), static_cast<uint32_t>(payload.size())) == UdpSocket::SendResult::Sent;
    };
    // Far more than any buffer the system grants for a 4 KiB request holds.
    int sent = 0;
    for (int i = 0; i < 2000; ++i)
        sent += send();
    int received = 0;
    UdpReceiver::Datagram d;
    while (rx.Receive(0, d) == UdpReceiver::Result::Datagram)
        ++received;
    ASSERT_GT(received, 0);
    ASSERT_LT(received, sent);
    EXPECT_EQ(rx.Dropped(), 0u) << "taken in before anything was dropped";
    ASSERT_TRUE(send());
    ASSERT_EQ(rx.Receive(5000, d), UdpReceiver::Result::Datagram);
    EXPECT_EQ(rx.Dropped(), static_cast<uint32_t>(sent - received));
}

TEST(UdpReceiverTest, RefusesWhatItCannotBind)
{
    UdpReceiver taken;
    ASSERT_TRUE(taken.Bind("127.0.0.1"));
    const struct {
        std::string address;
        uint16_t port;
        const char* error;
    } cases[] = {
        {"localhost", 0, "not a numeric address"},  // names are for senders
        {"", 0, "not a numeric address"},
        {"127.0.0.1", taken.Port(), "bind 127.0.0.1"},
        {"192.0.2.1", 0, "bind 192.0.2.1"},  // not this host's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        UdpReceiver rx;
        EXPECT_FALSE(rx.Bind(c.address, c.port));
        EXPECT_FALSE(rx.IsOpen());
        EXPECT_EQ(rx.Error().rfind(c.error, 0), 0u) << rx.Error();
        UdpReceiver::Datagram d;
        EXPECT_EQ(rx.Receive(0, d), UdpReceiver::Result::Failed);
    }
}

}  // namespace
