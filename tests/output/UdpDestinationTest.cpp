// Where the sender's datagrams go: IPv4 and IPv6 destinations, the hop limit
// they carry, and the address a name resolves to.
#include "LoopbackReceiver.h"
#include "output/CUdpSend.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <string>

using namespace torvex;

namespace {

TEST(UdpDestination, DatagramsReachIpv4AndIpv6DestinationsWithTheGivenHopLimit)
{
    struct Case {
        const char* host;
        int family;
        int hops;  // 0: the system's
        std::string text;  // the destination as shown, without the port
    };
    const Case cases[] = {
        {"127.0.0.1", AF_INET, 9, "127.0.0.1:"},
        {"::1", AF_INET6, 7, "[::1]:"},
        {"::1", AF_INET6, 0, "[::1]:"},
        // A name with both addresses goes to IPv4, as before IPv6 existed.
        {"localhost", AF_INET, 3, "127.0.0.1:"},
    };
    for (const Case& c : cases) {
        LoopbackReceiver rx(c.family);
        if (!rx.Bound()) {
            ADD_FAILURE() << "no loopback for family " << c.family;
            continue;
        }
        CUdpSend tx(0);
        tx.SetHopLimit(c.hops);
        ASSERT_EQ(tx.Open(c.host, rx.Port()), 1) << c.host;
        EXPECT_EQ(tx.GetDestText(), c.text + std::to_string(rx.Port())) << c.host;
        const std::string sent = std::string("datagram to ") + c.host;
        ASSERT_EQ(tx.Send(reinterpret_cast<const uint8_t*>(sent.data()), static_cast<uint32_t>(sent.size())), 1)
            << c.host;
        std::string got;
        int hops = 0;
        ASSERT_TRUE(rx.Receive(got, hops)) << c.host;
        EXPECT_EQ(got, sent);
        if (c.hops)
            EXPECT_EQ(hops, c.hops) << c.host;
        else
            EXPECT_GT(hops, 1) << c.host << ": the system's unicast default";
    }
}

TEST(UdpDestination, EmptyNamesAndHopLimitsOutOfRangeAreRefused)
{
    CUdpSend tx(0);
    EXPECT_EQ(tx.Open("", 1234), 0);
    tx.SetHopLimit(300);
    EXPECT_EQ(tx.Open("127.0.0.1", 1234), 0) << "the system refuses a hop limit above 255";
    EXPECT_EQ(tx.IsOpen(), 0);
}

}  // namespace
