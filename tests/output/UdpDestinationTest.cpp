// Where the sender's datagrams go: IPv4 and IPv6 destinations, the hop limit
// they carry, and the address a name resolves to.
#include "output/CUdpSend.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// A datagram socket on the loopback of one family, on a free port, that
// reports the hop limit each datagram arrived with.
class HopReceiver {
public:
    explicit HopReceiver(int family) : family_(family)
    {
        fd_ = ::socket(family, SOCK_DGRAM, 0);
        const int on = 1;
        sockaddr_storage a{};
        socklen_t len = 0;
        if (family == AF_INET) {
            ::setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
            auto& v4 = reinterpret_cast<sockaddr_in&>(a);
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof v4;
        } else {
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
            auto& v6 = reinterpret_cast<sockaddr_in6&>(a);
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            len = sizeof v6;
        }
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(a).sin_port
                                        : reinterpret_cast<sockaddr_in6&>(a).sin6_port);
    }
    ~HopReceiver()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Bound() const { return bound_; }
    uint16_t Port() const { return port_; }

    // The payload and hop limit of the next datagram; false when none comes.
    bool Receive(std::string& payload, int& hops)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            return false;
        char data[2048];
        alignas(cmsghdr) char control[256];
        iovec io{data, sizeof data};
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_, &m, 0);
        if (n < 0)
            return false;
        payload.assign(data, static_cast<size_t>(n));
        hops = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
            if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) ||
                (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT))
                std::memcpy(&hops, CMSG_DATA(c), sizeof hops);
        }
        return true;
    }

private:
    int family_;
    int fd_ = -1;
    bool bound_ = false;
    uint16_t port_ = 0;
};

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
        HopReceiver rx(c.family);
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
