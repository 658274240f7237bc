#include "soak/ThrottledLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace torvex {

namespace {

// A few datagrams of slack, as a link's queue has.
constexpr double kBurstBytes = 4 * 65536.0;

}  // namespace

ThrottledLink::ThrottledLink(double bitsPerSecond, uint16_t port)
    : bytesPerSecond_(bitsPerSecond / 8),
      burst_(kBurstBytes),
      tokens_(kBurstBytes),
      last_(Clock::now()),
      socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)),
      port_(port)
{
}

ThrottledLink::~ThrottledLink()
{
    if (socket_ >= 0)
        ::close(socket_);
}

CUdpSend::DatagramWriter ThrottledLink::Writer()
{
    return [this](const uint8_t* data, uint32_t length) { return Write(data, length); };
}

CUdpSend::WriteResult ThrottledLink::Write(const uint8_t* data, uint32_t length)
{
    const Clock::time_point now = Clock::now();
    tokens_ = std::min(burst_, tokens_ + std::chrono::duration<double>(now - last_).count() * bytesPerSecond_);
    last_ = now;
    if (tokens_ < length)
        return CUdpSend::WriteResult::WouldBlock;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port_);
    const ssize_t n = ::sendto(socket_, data, length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS ? CUdpSend::WriteResult::WouldBlock
                                                                             : CUdpSend::WriteResult::Failed;
    tokens_ -= length;
    return static_cast<uint32_t>(n) == length ? CUdpSend::WriteResult::Sent : CUdpSend::WriteResult::Failed;
}

}  // namespace torvex
