/*
 * Exercises the parser for the service settings and the address allow list. The parsing tests
 * start from DefaultServiceConfig(), let ParseServiceConfig work on it, then look at the resulting
 * fields or at the error text. The last test builds networks with ParseAllowedNetwork and hands
 * socket addresses to AddressAllowed, so the two are tried together.
 */
#include "service/ServiceConfig.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace torvex;

TEST(ServiceConfig, ReadsServerAndTuners)
{
    ServiceConfig c = DefaultServiceConfig();
    std::string error;
    // The text mixes CRLF and LF line ends, blanks after commas and a lower-case section name, and
    // all of them have to parse.
    ASSERT_TRUE(ParseServiceConfig("[Server]\r\nAddress=0.0.0.0\r\nPort=0\r\nAllowNetworks=192.168.0.0/16, ::1\r\n"
                                   "Token=secret\r\nClientQueueKiB=128\r\n"
                                   "[Tuner1]\r\nDevice=sim\r\nTypes=GR\r\nChannels=20, GR:27=22\r\n"
                                   "[tuner2]\nDevice=file:/x.ts\nTypes=BS,CS\nChannels=CS:2=2\n",
                                   c, error))
        << error;
    EXPECT_EQ(c.address, "0.0.0.0");
    EXPECT_EQ(c.port, 0);
    EXPECT_EQ(c.allow.size(), 2u);
    EXPECT_EQ(c.token, "secret");
    EXPECT_EQ(c.clientQueueBytes, 128u * 1024);
    ASSERT_EQ(c.tuners.size(), 2u);
    ASSERT_EQ(c.tuners[0].channels.size(), 2u);
    // GR:27=22 splits into type GR, channel 27 and device channel 22.
    EXPECT_EQ(c.tuners[0].channels[1].type, "GR");
    EXPECT_EQ(c.tuners[0].channels[1].channel, "27");
    EXPECT_EQ(c.tuners[0].channels[1].deviceChannel, 22);
    EXPECT_EQ(c.tuners[1].channels[0].type, "CS");
}

TEST(ServiceConfig, RefusesUnusableValues)
{
    const char* bad[] = {
        "[Server]\nAddress=localhost\n",      // names are not resolved
        "[Server]\nPort=70000\n",
        "[Server]\nPort=80x\n",
        "[Server]\nAllowNetworks=10.0.0.0/33\n",
        "[Server]\nClientQueueKiB=1\n",
        "[Tuner1]\nTypes=SKY\n",
        "[Tuner1]\nChannels=GR:../x\n",
        "[Tuner1]\nDevice=/dev/sda\n",
    };
    for (const char* text : bad) {
        ServiceConfig c = DefaultServiceConfig();
        // A refused text must leave the caller's settings alone, so port and tuner count are
        // compared with this copy.
        const ServiceConfig before = c;
        std::string error;
        EXPECT_FALSE(ParseServiceConfig(text, c, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(c.port, before.port) << text;
        EXPECT_EQ(c.tuners.size(), before.tuners.size()) << text;
    }
}

TEST(ServiceConfig, AllowListMatchesByPrefix)
{
    std::vector<AllowedNetwork> allow(3);
    ASSERT_TRUE(ParseAllowedNetwork("192.168.4.0/22", allow[0]));
    ASSERT_TRUE(ParseAllowedNetwork("10.0.0.1", allow[1]));
    ASSERT_TRUE(ParseAllowedNetwork("fd00::/8", allow[2]));
    const struct {
        const char* address;
        bool allowed;
    } cases[] = {
        {"192.168.4.1", true}, {"192.168.7.255", true}, {"192.168.8.0", false}, {"10.0.0.1", true},
        {"10.0.0.2", false},   {"fd12::1", true},       {"fe80::1", false},     {"::ffff:192.168.5.5", true},
        {"::ffff:10.0.0.2", false},
    };
    for (const auto& c : cases) {
        sockaddr_in v4{};
        sockaddr_in6 v6{};
        const void* sa = nullptr;
        // inet_pton returns 1 only for text valid in the family asked for, so IPv6 text falls
        // through to the second try.
        if (inet_pton(AF_INET, c.address, &v4.sin_addr) == 1) {
            v4.sin_family = AF_INET;
            sa = &v4;
        } else {
            ASSERT_EQ(inet_pton(AF_INET6, c.address, &v6.sin6_addr), 1) << c.address;
            v6.sin6_family = AF_INET6;
            sa = &v6;
        }
        EXPECT_EQ(AddressAllowed(allow, sa), c.allowed) << c.address;
    }
}
