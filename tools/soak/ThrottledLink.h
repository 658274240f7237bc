#pragma once
#include "output/CUdpSend.h"
#include "platform/UdpSocket.h"

#include <chrono>
#include <cstdint>

namespace torvex {

// A network of a fixed rate between the program's UDP sender and a receiver
// on 127.0.0.1: a token bucket in front of a socket of its own. When the
// bucket is empty it answers "busy", as a full send queue of a slow link
// does, so that the sender's handling of a network that cannot keep up is
// exercised without changing the host's network set-up.
class ThrottledLink {
public:
    ThrottledLink(double bitsPerSecond, uint16_t port);
    ThrottledLink(const ThrottledLink&) = delete;
    ThrottledLink& operator=(const ThrottledLink&) = delete;

    bool IsOpen() const { return socket_.IsOpen(); }
    // The writer for CUdpSend; it must not outlive the link.
    CUdpSend::DatagramWriter Writer();

private:
    CUdpSend::WriteResult Write(const uint8_t* data, uint32_t length);

    using Clock = std::chrono::steady_clock;
    const double bytesPerSecond_;
    const double burst_;
    double tokens_;
    Clock::time_point last_;
    UdpSocket socket_;
};

}  // namespace torvex
