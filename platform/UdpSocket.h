#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace torvex {

// A datagram socket bound for one IPv4 or IPv6 destination, unicast or
// multicast. Sends never wait: a network that cannot take a datagram now
// says so, and the caller decides what waits.
class UdpSocket {
public:
    enum class SendResult { Sent, WouldBlock, Failed };

    UdpSocket() = default;
    ~UdpSocket() { Close(); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Resolves host (a name, IPv4 or IPv6 text; a name's IPv4 address first)
    // and creates the socket, with the hop limit for unicast and multicast
    // when hops > 0. False, with nothing left open, when any step fails.
    bool Open(const char* host, uint16_t port, int hops);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    SendResult Send(const uint8_t* data, uint32_t length);

    // The four bytes of an IPv4 destination, most significant first (zeros
    // for IPv6).
    std::array<uint8_t, 4> DestAddressV4() const;
    // "192.0.2.1:1234" or "[2001:db8::1]:1234"; empty while not open.
    std::string DestText() const;

private:
    int fd_ = -1;
    std::array<uint8_t, 28> destination_{};  // the resolved sockaddr_in or sockaddr_in6
    uint32_t destinationLength_ = 0;
    uint16_t port_ = 0;
};

}  // namespace torvex
