/*
 * Refills a token bucket from elapsed time at each write, then passes a datagram to the loopback
 * socket only when the bucket covers its whole length; a busy socket gives the same answer as a
 * short bucket.
 */
#include "soak/ThrottledLink.h"

#include <algorithm>

namespace torvex {

namespace {

// A few datagrams of slack, as a link's queue has.
constexpr double kBurstBytes = 4 * 65536.0;

}  // namespace

ThrottledLink::ThrottledLink(double bitsPerSecond, uint16_t port)
    : bytesPerSecond_(bitsPerSecond / 8),
      burst_(kBurstBytes),
      tokens_(kBurstBytes),
      last_(Clock::now())
{
    socket_.Open("127.0.0.1", port, 0);
}

CUdpSend::DatagramWriter ThrottledLink::Writer()
{
    return [this](const uint8_t* data, uint32_t length) { return Write(data, length); };
}

CUdpSend::WriteResult ThrottledLink::Write(const uint8_t* data, uint32_t length)
{
    const Clock::time_point now = Clock::now();
    // At 8 Mbit/s, 10 ms adds 10,000 bytes; the cap keeps a long pause from saving up more than
    // one burst.
    tokens_ = std::min(burst_, tokens_ + std::chrono::duration<double>(now - last_).count() * bytesPerSecond_);
    last_ = now;
    if (tokens_ < length)
        return CUdpSend::WriteResult::WouldBlock;
    const UdpSocket::SendResult sent = socket_.Send(data, length);
    if (sent == UdpSocket::SendResult::WouldBlock)
        return CUdpSend::WriteResult::WouldBlock;
    if (sent == UdpSocket::SendResult::Failed)
        return CUdpSend::WriteResult::Failed;
    // Charged only after a successful send, so a busy or failed socket costs no tokens.
    tokens_ -= length;
    return CUdpSend::WriteResult::Sent;
}

}  // namespace torvex
