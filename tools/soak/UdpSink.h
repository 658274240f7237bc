#pragma once
#include "platform/UdpReceiver.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace torvex {

// A UDP receiver on 127.0.0.1 that writes every datagram's bytes to a file,
// in arrival order, on a thread of its own. It stands for the player at the
// other end of the program's UDP sending.
class UdpSink {
public:
    UdpSink() = default;
    ~UdpSink();
    UdpSink(const UdpSink&) = delete;
    UdpSink& operator=(const UdpSink&) = delete;

    // Binds a free port on the loopback address, creates the file and starts
    // receiving; false, with Error() saying why, when any step fails.
    bool Start(const std::string& path);
    // Takes what is still waiting in the socket, then ends the thread and
    // closes the file. The sender must have stopped first.
    void Stop();

    uint16_t Port() const { return port_; }
    uint64_t Bytes() const { return bytes_; }
    uint64_t Datagrams() const { return datagrams_; }
    // Datagrams the system dropped because the socket's buffer was full.
    uint32_t Dropped() const { return dropped_; }
    // The socket's receive buffer as the system granted it.
    int ReceiveBuffer() const { return receiveBuffer_; }
    const std::string& Error() const { return error_; }
    // False when a receive or a write failed while running.
    bool Healthy() const { return !failed_; }

private:
    void Run();
    void Close();

    UdpReceiver socket_;
    std::FILE* file_ = nullptr;
    uint16_t port_ = 0;
    int receiveBuffer_ = 0;
    std::string error_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::atomic<uint64_t> bytes_{0};
    std::atomic<uint64_t> datagrams_{0};
    std::atomic<uint32_t> dropped_{0};
};

}  // namespace torvex
