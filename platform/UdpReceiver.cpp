/*
 * Opens a bound datagram socket and hands out one datagram per call, together with the hop limit
 * and drop count that the kernel attaches as control messages. Bind parses the address first,
 * since its family decides both the socket and its options, then creates, configures and binds the
 * socket and reads back the port. Receive polls, then reads without blocking into one buffer that
 * Bind allocates once and later calls reuse. Nothing here locks, so calls on one object must not
 * overlap.
 */
#include "platform/UdpReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torvex {

namespace {

// The largest datagram IPv4 or IPv6 carries without jumbograms.
constexpr size_t kMaxDatagram = 65536;

// address as a socket address with port; false when it is no numeric address.
bool ToSocketAddress(const std::string& address, uint16_t port, sockaddr_storage& to, socklen_t& length)
{
    to = {};
    auto& v4 = reinterpret_cast<sockaddr_in&>(to);
    if (::inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        length = sizeof v4;
        return true;
    }
    auto& v6 = reinterpret_cast<sockaddr_in6&>(to);
    if (::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        length = sizeof v6;
        return true;
    }
    return false;
}

uint16_t PortOf(const sockaddr_storage& a)
{
    return ntohs(a.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(a).sin_port
                                        : reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
}

// The hop limit and the drop count that came beside a datagram.
void ReadControl(msghdr& m, int& hops, uint32_t& dropped)
{
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        // IPv4 and IPv6 report the hop limit under different levels and types, but both carry it
        // as an int. Without such a message hops keeps the caller's value.
        const bool hopLimit = (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) ||
                              (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT);
        if (hopLimit && c->cmsg_len >= CMSG_LEN(sizeof(int)))
            std::memcpy(&hops, CMSG_DATA(c), sizeof(int));
        // The kernel's count is a running total for the socket, so it replaces the old value
        // instead of being added to it.
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL && c->cmsg_len >= CMSG_LEN(sizeof(uint32_t)))
            std::memcpy(&dropped, CMSG_DATA(c), sizeof(uint32_t));
    }
}

}  // namespace

bool UdpReceiver::Fail(const char* what)
{
    // The text is built before Close, whose own system call may change errno.
    error_ = std::string(what) + ": " + std::strerror(errno);
    Close();
    return false;
}

void UdpReceiver::Configure(int family, int receiveBuffer)
{
    if (receiveBuffer > 0) {
        // The forced size needs privileges; without them the plain request
        // gets what the system allows.
        if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof receiveBuffer) != 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    // Linux doubles the requested size for its own bookkeeping, so a granted request for 100000
    // reads back as 200000.
    socklen_t size = sizeof receiveBuffer_;
    ::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, &size);
    // Each datagram then comes with its hop limit and, once there are any,
    // the count of those dropped.
    const int on = 1;
    if (family == AF_INET)
        ::setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
    else
        ::setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);
    ::setsockopt(fd_, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
}

bool UdpReceiver::Bind(const std::string& address, uint16_t port, int receiveBuffer)
{
    // A repeated Bind starts afresh; the drop count goes too, because the kernel counts per
    // socket.
    Close();
    error_.clear();
    dropped_ = 0;
    sockaddr_storage local{};
    socklen_t length = 0;
    if (!ToSocketAddress(address, port, local, length)) {
        error_ = "not a numeric address: '" + address + "'";
        return false;
    }
    fd_ = ::socket(local.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return Fail("socket");
    // Set before bind, so that the buffer size and the control messages hold from the first
    // datagram on.
    Configure(local.ss_family, receiveBuffer);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), length) != 0)
        return Fail(("bind " + address).c_str());
    // With port 0 the system picks the port during bind, so it has to be read back.
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return Fail("getsockname");
    port_ = PortOf(local);
    if (!buffer_)
        buffer_ = std::make_unique<uint8_t[]>(kMaxDatagram);
    return true;
}

void UdpReceiver::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    port_ = 0;
}

UdpReceiver::Result UdpReceiver::Receive(int timeoutMs, Datagram& datagram)
{
    datagram = Datagram();
    if (fd_ < 0)
        return Result::Failed;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
    // A signal also ends the wait, so TimedOut can come before timeoutMs has passed.
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return Result::TimedOut;
    if (ready < 0)
        return Result::Failed;
    iovec io{buffer_.get(), kMaxDatagram};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int)) + CMSG_SPACE(sizeof(uint32_t)) + 64];
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    // Readiness is no promise: Linux may discard a datagram with a bad checksum after poll
    // reported it, and a blocking read would then outlast the timeout.
    const ssize_t n = ::recvmsg(fd_, &m, MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Result::TimedOut : Result::Failed;
    // An n of 0 is a valid empty datagram, not an end of stream.
    datagram.data = buffer_.get();
    datagram.size = static_cast<size_t>(n);
    ReadControl(m, datagram.hops, dropped_);
    return Result::Datagram;
}

}  // namespace torvex
