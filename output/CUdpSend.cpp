#include "output/CUdpSend.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint64_t kMinQueue = 0x100000;

uint32_t QueueCapacity(uint32_t datagramSize)
{
    const uint64_t wanted = std::max<uint64_t>(2ull * datagramSize, kMinQueue);
    return static_cast<uint32_t>(std::min<uint64_t>(wanted, UINT32_MAX));
}

// host's first IPv4 address, else its first IPv6 one: a name that has both
// (localhost) keeps going where it went before IPv6 destinations existed.
bool ResolveDestination(const char* host, uint16_t port, sockaddr_storage& to, socklen_t& length)
{
    if (!host || !*host)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return false;
    const addrinfo* chosen = nullptr;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const bool v4 = a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in);
        const bool v6 = a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6);
        if (v4 && (!chosen || chosen->ai_family != AF_INET))
            chosen = a;
        else if (v6 && !chosen)
            chosen = a;
    }
    if (chosen) {
        to = {};
        length = chosen->ai_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        std::memcpy(&to, chosen->ai_addr, length);
        if (chosen->ai_family == AF_INET)
            reinterpret_cast<sockaddr_in&>(to).sin_port = htons(port);
        else
            reinterpret_cast<sockaddr_in6&>(to).sin6_port = htons(port);
    }
    freeaddrinfo(found);
    return chosen != nullptr;
}

// The hop limit for unicast and multicast datagrams alike; false when the
// system refuses it.
bool ApplyHopLimit(int s, int family, int hops)
{
    if (family == AF_INET) {
        const unsigned char multicastTtl = static_cast<unsigned char>(hops);
        return ::setsockopt(s, IPPROTO_IP, IP_TTL, &hops, sizeof hops) == 0 &&
               ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &multicastTtl, sizeof multicastTtl) == 0;
    }
    return ::setsockopt(s, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops) == 0 &&
           ::setsockopt(s, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops) == 0;
}

}  // namespace

CUdpSend::CUdpSend(uint32_t datagramSize) : queue_(QueueCapacity(datagramSize)), datagramSize_(datagramSize) {}

CUdpSend::~CUdpSend()
{
    CloseSocket();
    queue_.Clear();
}

void CUdpSend::CloseSocket()
{
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

int CUdpSend::Open(const char* host, uint16_t port)
{
    CloseSocket();
    sockaddr_storage to{};
    socklen_t length = 0;
    if (!ResolveDestination(host, port, to, length))
        return 0;
    const int s = ::socket(to.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 0;
    if (hopLimit_ > 0 && !ApplyHopLimit(s, to.ss_family, hopLimit_)) {
        ::close(s);
        return 0;
    }
    socket_ = s;
    static_assert(sizeof(sockaddr_in6) <= sizeof(destination_));
    std::memcpy(destination_.data(), &to, length);
    destinationLength_ = length;
    destAddress_ = {};
    if (to.ss_family == AF_INET)  // network order: most significant first
        std::memcpy(destAddress_.data(), &reinterpret_cast<const sockaddr_in&>(to).sin_addr.s_addr, 4);
    destPort_ = port;
    sentBytes_ = 0;
    droppedDatagrams_ = 0;
    return 1;
}

std::string CUdpSend::GetDestText() const
{
    if (socket_ < 0)
        return {};
    sockaddr_storage to{};
    std::memcpy(&to, destination_.data(), destinationLength_);
    char text[INET6_ADDRSTRLEN] = "";
    if (to.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(to).sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(destPort_);
    }
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(to).sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(destPort_);
}

CUdpSend::WriteResult CUdpSend::WriteToSocket(const uint8_t* data, uint32_t length)
{
    sockaddr_storage to{};
    std::memcpy(&to, destination_.data(), destinationLength_);
    for (;;) {
        const ssize_t n =
            ::sendto(socket_, data, length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), destinationLength_);
        if (n >= 0)
            return static_cast<uint32_t>(n) == length ? WriteResult::Sent : WriteResult::Failed;
        // A full send buffer or a full queue of the interface: the link is
        // busy now and may take the datagram later.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)
            return WriteResult::WouldBlock;
        if (errno != EINTR)
            return WriteResult::Failed;
    }
}

CUdpSend::WriteResult CUdpSend::Write(const uint8_t* data, uint32_t length)
{
    return writer_ ? writer_(data, length) : WriteToSocket(data, length);
}

uint8_t* CUdpSend::Datagram()
{
    if (!datagram_)
        datagram_.reset(new uint8_t[datagramSize_]);
    return datagram_.get();
}

uint32_t CUdpSend::GetBacklogSize() const
{
    return queue_.GetDataSize() + (staged_ ? datagramSize_ : 0);
}

void CUdpSend::MakeRoom(uint32_t length)
{
    // Only whole datagrams go, oldest first (the staged one, then the
    // queue's), so the receiver never gets a cut one; a piece larger than
    // the whole queue still fails in PutData.
    while (queue_.GetMaxSize() - queue_.GetDataSize() < length && queue_.GetDataSize() >= datagramSize_) {
        if (staged_)
            staged_ = false;  // frees the buffer the next one is dropped through
        else
            queue_.GetData(Datagram(), datagramSize_, 1);
        ++droppedDatagrams_;
    }
}

bool CUdpSend::SendBacklog(uint32_t* sent)
{
    // Normally one datagram per call; with datagrams smaller than the pieces
    // handed over, every full one goes, or the queue would fill with them.
    // A datagram the network refused for now stays staged, copied out once,
    // however many calls it takes to leave.
    bool ok = true;
    while (staged_ || queue_.GetDataSize() > datagramSize_) {
        if (!staged_) {
            queue_.GetData(Datagram(), datagramSize_, 1);
            staged_ = true;
        }
        const WriteResult result = Write(datagram_.get(), datagramSize_);
        if (result == WriteResult::WouldBlock)
            break;
        staged_ = false;
        if (result == WriteResult::Failed) {
            ok = false;  // the datagram's bytes are lost
            continue;
        }
        sentBytes_ += datagramSize_;
        *sent += datagramSize_;
    }
    return ok;
}

int CUdpSend::Send(const uint8_t* data, uint32_t length, uint32_t* sent)
{
    if (sent)
        *sent = 0;
    if (socket_ < 0)
        return 0;
    if (datagramSize_ == 0) {
        // Each piece is its own datagram and nothing waits: a busy link drops it.
        const WriteResult result = Write(data, length);
        if (result == WriteResult::WouldBlock) {
            ++droppedDatagrams_;
            return 1;
        }
        if (result == WriteResult::Failed)
            return 0;
        sentBytes_ += length;
        if (sent)
            *sent = length;
        return 1;
    }
    MakeRoom(length);
    // As in the recorder: a piece the queue cannot take fails the call, but
    // full datagrams still leave, so the queue cannot jam.
    bool ok = queue_.PutData(data, length) == length;
    uint32_t total = 0;
    if (!SendBacklog(&total))
        ok = false;
    if (sent)
        *sent = total;
    return ok ? 1 : 0;
}
