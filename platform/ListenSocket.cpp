/*
 * Opens one listening socket at a time, on a numeric IPv4 or IPv6 address or at a Unix path, and
 * keeps its descriptor for the caller to accept on. Both listen calls start with Close, so a
 * second call gives up the earlier socket first. A failure at any later step leaves fd_ at -1 and
 * port_ at 0. Close may be called repeatedly.
 */
#include "platform/ListenSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torvex {

namespace {
constexpr int kBacklog = 64;
}

ListenSocket::~ListenSocket() { Close(); }

bool ListenSocket::ListenTcp(const std::string& address, uint16_t port, std::string& error)
{
    Close();
    // Large enough and aligned for either family, so v4 and v6 are two views of the same bytes and
    // ss_family tells which one holds.
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        error = "bad listening address " + address;
        return false;
    }
    fd_ = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // The chain stops at the first failure, so errno belongs to the call that failed. SO_REUSEADDR
    // has to come before bind to let a restarted server take a port whose old connections are
    // still in TIME_WAIT.
    if (fd_ < 0 || setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd_, kBacklog) != 0) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        Close();
        return false;
    }
    // Asked for port 0, the system picks one at bind; reading the address back puts that real
    // number in port_.
    socklen_t bound = sizeof storage;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &bound);
    port_ = ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    return true;
}

bool ListenSocket::ListenUnix(const std::string& path, std::string& error)
{
    Close();
    sockaddr_un address{};
    // The terminating zero must fit too: with a sun_path of 108 bytes, 107 characters pass and 108
    // are refused.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "bad socket path: " + path;
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    struct stat st{};
    // lstat does not follow a symbolic link, so a link stays in place even when it points to a
    // socket, and bind then fails.
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        unlink(path.c_str());
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        Close();
        return false;
    }
    // Made by this socket from here on: removed again at Close.
    unixPath_ = path;
    // Clients are refused until listen, so the mode is in place before the first can connect.
    if (chmod(path.c_str(), 0660) != 0 || listen(fd_, kBacklog) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        Close();
        return false;
    }
    return true;
}

void ListenSocket::Close()
{
    if (fd_ >= 0)
        close(fd_);
    if (!unixPath_.empty())
        unlink(unixPath_.c_str());
    fd_ = -1;
    port_ = 0;
    unixPath_.clear();
}

std::string ListenSocket::AddressText(const void* address)
{
    const auto* sa = static_cast<const sockaddr*>(address);
    char text[INET6_ADDRSTRLEN] = "?";
    if (sa && sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    else if (sa && sa->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
    return text;
}

void ListenSocket::SetSendBuffer(int fd, int bytes)
{
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

}  // namespace torvex
