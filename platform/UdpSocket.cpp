/*
 * Resolves a host to one destination and sends datagrams to it from an unconnected socket. Open
 * does the lookup, the socket and the hop limit on local variables and stores them once all have
 * worked, so a failed Open leaves the object closed. The destination is kept as raw bytes with a
 * length, from which Send and the address readers rebuild a socket address. Close drops just the
 * descriptor, so those readers test fd_ and not the bytes.
 */
#include "platform/UdpSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torvex {

namespace {

// host's first IPv4 address, else its first IPv6 one: a name that has both
// (localhost) keeps going where it went before IPv6 destinations existed.
bool ResolveDestination(const char* host, uint16_t port, sockaddr_storage& to, socklen_t& length)
{
    if (!host || !*host)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the lookup may list each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return false;
    const addrinfo* chosen = nullptr;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const bool v4 = a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in);
        const bool v6 = a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6);
        if (v4 && (!chosen || chosen->ai_family != AF_INET))
            chosen = a;
        else if (v6 && !chosen)
            chosen = a;
    }
    if (chosen) {
        to = {};
        length = chosen->ai_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        std::memcpy(&to, chosen->ai_addr, length);
        if (chosen->ai_family == AF_INET)
            reinterpret_cast<sockaddr_in&>(to).sin_port = htons(port);
        else
            reinterpret_cast<sockaddr_in6&>(to).sin6_port = htons(port);
    }
    // The list owns the address, hence the copy above; after this call chosen may only be compared
    // with null.
    freeaddrinfo(found);
    return chosen != nullptr;
}

// The hop limit for unicast and multicast datagrams alike; false when the
// system refuses it.
bool ApplyHopLimit(int s, int family, int hops)
{
    if (family == AF_INET) {
        // The IPv4 multicast option is set from one byte. Linux refuses an IP_TTL above 255, and
        // that call comes first, so a value the cast would cut never reaches the second call.
        const unsigned char multicastTtl = static_cast<unsigned char>(hops);
        return ::setsockopt(s, IPPROTO_IP, IP_TTL, &hops, sizeof hops) == 0 &&
               ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &multicastTtl, sizeof multicastTtl) == 0;
    }
    return ::setsockopt(s, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops) == 0 &&
           ::setsockopt(s, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops) == 0;
}

sockaddr_storage Stored(const std::array<uint8_t, 28>& bytes, uint32_t length)
{
    // Copying into a sockaddr_storage gives the alignment that the byte array lacks. Before the
    // first Open the length is 0, and the result has family 0, neither IPv4 nor IPv6.
    sockaddr_storage to{};
    std::memcpy(&to, bytes.data(), length);
    return to;
}

}  // namespace

bool UdpSocket::Open(const char* host, uint16_t port, int hops)
{
    Close();
    sockaddr_storage to{};
    socklen_t length = 0;
    if (!ResolveDestination(host, port, to, length))
        return false;
    const int s = ::socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    // A hops of 0 or less leaves the system's default limits in place. The descriptor is still
    // local here, so Close would not find it.
    if (hops > 0 && !ApplyHopLimit(s, to.ss_family, hops)) {
        ::close(s);
        return false;
    }
    fd_ = s;
    static_assert(sizeof(sockaddr_in6) <= sizeof(destination_));
    std::memcpy(destination_.data(), &to, length);
    destinationLength_ = length;
    port_ = port;
    return true;
}

void UdpSocket::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

UdpSocket::SendResult UdpSocket::Send(const uint8_t* data, uint32_t length)
{
    const sockaddr_storage to = Stored(destination_, destinationLength_);
    for (;;) {
        // On a closed socket fd_ is -1, which fails with EBADF and so returns Failed.
        const ssize_t n =
            ::sendto(fd_, data, length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), destinationLength_);
        if (n >= 0)
            return static_cast<uint32_t>(n) == length ? SendResult::Sent : SendResult::Failed;
        // A full send buffer or a full queue of the interface: the link is
        // busy now and may take the datagram later.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)
            return SendResult::WouldBlock;
        // An interrupted call sent nothing, so the same datagram is tried again.
        if (errno != EINTR)
            return SendResult::Failed;
    }
}

std::array<uint8_t, 4> UdpSocket::DestAddressV4() const
{
    std::array<uint8_t, 4> address{};
    const sockaddr_storage to = Stored(destination_, destinationLength_);
    if (fd_ >= 0 && to.ss_family == AF_INET)  // network order: most significant first
        std::memcpy(address.data(), &reinterpret_cast<const sockaddr_in&>(to).sin_addr.s_addr, 4);
    return address;
}

std::string UdpSocket::DestText() const
{
    if (fd_ < 0)
        return {};
    const sockaddr_storage to = Stored(destination_, destinationLength_);
    char text[INET6_ADDRSTRLEN] = "";
    if (to.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(to).sin6_addr, text, sizeof text);
        // The brackets keep the colons of the address apart from the one before the port.
        return "[" + std::string(text) + "]:" + std::to_string(port_);
    }
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(to).sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(port_);
}

}  // namespace torvex
