#pragma once
#include "base/CBuffer.h"
#include "platform/UdpSocket.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace torvex {

// Sends a byte stream as UDP datagrams of exactly one size to one IPv4 or
// IPv6 destination, unicast or multicast, cut without regard to packet boundaries. No lock of its own:
// the owner keeps Send apart from destruction.
//
// Send never waits for the network: it runs on the thread that also feeds
// the recorder, and a receiver or link that cannot keep up must not hold the
// recording back. Datagrams the system cannot take at once wait in a bounded
// backlog; when the backlog is full the oldest whole datagram is dropped and
// counted, so what does arrive is still whole datagrams in stream order.
class CUdpSend {
public:
    using WriteResult = UdpSocket::SendResult;
    // Hands one datagram to the network without waiting.
    using DatagramWriter = std::function<WriteResult(const uint8_t* data, uint32_t length)>;

    // datagramSize 0 sends every piece given to Send as one datagram.
    explicit CUdpSend(uint32_t datagramSize);
    ~CUdpSend();
    CUdpSend(const CUdpSend&) = delete;
    CUdpSend& operator=(const CUdpSend&) = delete;

    // The hop limit (TTL) of the datagrams, unicast and multicast, for the
    // next Open: 1 to 255; 0 keeps the system's (1 for multicast).
    void SetHopLimit(int hops) { hopLimit_ = hops; }
    // Resolves host (a name, IPv4 or IPv6 text; a name's IPv4 address first)
    // and creates the socket. 1 on success.
    int Open(const char* host, uint16_t port);
    int IsOpen() const { return socket_.IsOpen(); }
    // Non-zero on success; sent, when given, receives the bytes that left
    // during this call (0 while they only wait in the queue).
    int Send(const uint8_t* data, uint32_t length, uint32_t* sent = nullptr);
    uint64_t GetSentSize() const { return sentBytes_; }
    // Whole datagrams dropped because the network did not take them in time.
    uint64_t GetDroppedDatagrams() const { return droppedDatagrams_; }
    // Bytes cut or waiting that have not left yet.
    uint32_t GetBacklogSize() const;
    // The four bytes of an IPv4 destination address, most significant first
    // (zeros for IPv6).
    std::array<uint8_t, 4> GetDestAddress() const { return destAddress_; }
    // "192.0.2.1:1234" or "[2001:db8::1]:1234"; empty while not open.
    std::string GetDestText() const { return socket_.DestText(); }
    uint16_t GetDestPort() const { return destPort_; }
    // Replaces the socket write, for a link of a chosen speed; the socket is still opened.
    void SetDatagramWriter(DatagramWriter writer) { writer_ = std::move(writer); }

private:
    WriteResult Write(const uint8_t* data, uint32_t length);
    // Drops the oldest whole datagrams until length more bytes fit.
    void MakeRoom(uint32_t length);
    // Sends the datagrams that are complete, oldest first, until the network
    // would block; false when one was refused and lost.
    bool SendBacklog(uint32_t* sent);
    uint8_t* Datagram();

    CBuffer queue_;
    UdpSocket socket_;
    std::array<uint8_t, 4> destAddress_{};
    int hopLimit_ = 0;
    uint16_t destPort_ = 0;  // host byte order
    const uint32_t datagramSize_;
    uint64_t sentBytes_ = 0;
    uint64_t droppedDatagrams_ = 0;
    DatagramWriter writer_;
    std::unique_ptr<uint8_t[]> datagram_;  // the one temporary buffer for queued datagrams
    bool staged_ = false;                  // datagram_ holds the oldest datagram, not yet sent
};

// The largest payload an IPv4 UDP datagram can carry.
constexpr uint32_t kMaxUdpPayload = 65507;

}  // namespace torvex
