#include "soak/UdpSink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace torvex {

namespace {

// Enough for well over a second of a sped-up stream, so that a receiver
// held up by the disk for a moment loses nothing.
constexpr int kWantedReceiveBuffer = 64 << 20;
constexpr int kPollMs = 50;
constexpr size_t kFileBuffer = 1 << 20;

}  // namespace

UdpSink::~UdpSink()
{
    Stop();
    Close();
}

void UdpSink::Close()
{
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

bool UdpSink::Start(const std::string& path)
{
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        error_ = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // The forced size needs privileges; without them the plain request
    // gets what the system allows.
    int wanted = kWantedReceiveBuffer;
    if (::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0)
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    socklen_t size = sizeof receiveBuffer_;
    ::getsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, &size);
    // The system's count of datagrams this socket dropped comes with each one.
    const int on = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error_ = std::string("bind 127.0.0.1: ") + std::strerror(errno);
        Close();
        return false;
    }
    port_ = ntohs(address.sin_port);
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error_ = "cannot create '" + path + "': " + std::strerror(errno);
        Close();
        return false;
    }
    std::setvbuf(file_, nullptr, _IOFBF, kFileBuffer);
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void UdpSink::Stop()
{
    if (!thread_.joinable())
        return;
    stop_ = true;
    thread_.join();
    if (file_ && std::fflush(file_) != 0)
        failed_ = true;
    Close();
}

void UdpSink::Run()
{
    auto datagram = std::make_unique<uint8_t[]>(65536);
    pollfd p{socket_, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&p, 1, kPollMs);
        if (ready < 0 && errno != EINTR) {
            failed_ = true;
            return;
        }
        if (ready <= 0) {
            // Quiet for a whole poll after the stop: everything sent is in.
            if (stop_)
                return;
            continue;
        }
        iovec io{datagram.get(), 65536};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(socket_, &m, MSG_DONTWAIT);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                failed_ = true;
                return;
            }
            continue;
        }
        if (std::fwrite(datagram.get(), 1, static_cast<size_t>(n), file_) != static_cast<size_t>(n))
            failed_ = true;
        bytes_ += static_cast<uint64_t>(n);
        ++datagrams_;
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL && c->cmsg_len >= CMSG_LEN(sizeof(uint32_t))) {
                uint32_t count;
                std::memcpy(&count, CMSG_DATA(c), sizeof count);
                dropped_ = count;
            }
        }
    }
}

}  // namespace torvex
