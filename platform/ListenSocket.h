#pragma once
#include <cstdint>
#include <string>

namespace torvex {

// A listening stream socket that a server hands to its HTTP library: TCP on
// a numeric address (port 0 for one the system picks), or a Unix socket
// file. Closing it (or destroying it) closes the socket and removes the
// socket file it made.
class ListenSocket {
public:
    ListenSocket() = default;
    ~ListenSocket();
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    // A numeric IPv4 or IPv6 address; false with a message otherwise.
    bool ListenTcp(const std::string& address, uint16_t port, std::string& error);
    // Readable and writable by the owner and the group (0660). A socket
    // left by a server that did not stop cleanly is replaced; any other
    // file of that name is left alone and the call fails.
    bool ListenUnix(const std::string& path, std::string& error);
    void Close();

    int Fd() const { return fd_; }
    uint16_t Port() const { return port_; }

    // A peer's address (struct sockaddr) as text, for the log.
    static std::string AddressText(const void* sockaddr);
    // Caps the kernel's send buffer of a connection.
    static void SetSendBuffer(int fd, int bytes);

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::string unixPath_;  // the socket file to remove at Close
};

}  // namespace torvex
