#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace torvex {

// A datagram socket bound to one local address that waits for datagrams,
// with the hop limit each came with and the system's count of those it
// dropped for want of buffer room.
class UdpReceiver {
public:
    enum class Result { Datagram, TimedOut, Failed };
    struct Datagram {
        const uint8_t* data = nullptr;  // valid until the next Receive
        size_t size = 0;
        int hops = -1;  // -1: the system did not say
    };

    UdpReceiver() = default;
    ~UdpReceiver() { Close(); }
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    // Binds a numeric IPv4 or IPv6 address and port (0: a free one). A
    // receiveBuffer above 0 asks for a buffer of that many bytes, past the
    // system's limit where the process may. False, with Error() saying why
    // and nothing left open, when any step fails.
    bool Bind(const std::string& address, uint16_t port = 0, int receiveBuffer = 0);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    uint16_t Port() const { return port_; }
    // The receive buffer as the system granted it.
    int ReceiveBuffer() const { return receiveBuffer_; }
    const std::string& Error() const { return error_; }

    // Waits up to timeoutMs (negative: without end) for the next datagram.
    Result Receive(int timeoutMs, Datagram& datagram);
    // Datagrams the system dropped because the buffer was full, as last told.
    uint32_t Dropped() const { return dropped_; }

private:
    bool Fail(const char* what);
    void Configure(int family, int receiveBuffer);

    int fd_ = -1;
    uint16_t port_ = 0;
    int receiveBuffer_ = 0;
    uint32_t dropped_ = 0;
    std::string error_;
    std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace torvex
