/*
 * Fetches one URL over a plain TCP socket and hands its body out piece by piece. Open parses the
 * URL, connects, sends the request and reads the head; Read then serves the body, through
 * ReadChunked when the head announced chunks. Received bytes pass through raw_, where rawAt_ marks
 * the first one not yet used, so body bytes that arrive together with the head are kept for the
 * first Read. An Interrupt stays in force until Close resets it, which Open does before anything
 * else.
 */
#include "platform/HttpStream.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace torvex {

namespace {
// Checked only while a line has no line feed yet, so it bounds how much an endless line can pile
// up.
constexpr size_t kMaxHeadLine = 8192;
// Header lines allowed after the status line, without the blank one: n runs from 0 to 100, so the
// 101st line read must be that blank.
constexpr size_t kMaxHeadLines = 100;
constexpr size_t kRawSize = 65536;

std::string Lower(std::string s)
{
    // tolower needs a value in the unsigned char range; a plain char above 0x7F could be negative.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

HttpStream::~HttpStream() { Close(); }

// Cuts the authority down to the port's digits: box:8080 leaves box in name and 8080 in authority.
// host is set only on success, while port and path may already have changed when this returns
// false.
bool HttpStream::ParseUrl(const std::string& url, std::string& host, uint16_t& port, std::string& path)
{
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0)
        return false;
    const size_t slash = url.find('/', scheme.size());
    std::string authority = url.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size());
    path = slash == std::string::npos ? "/" : url.substr(slash);
    port = 80;
    std::string name = authority;
    // Inside brackets the colons belong to the name, so only one right after the closing bracket
    // starts a port.
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        name = authority.substr(1, close - 1);
        authority = authority.substr(close + 1);
        if (!authority.empty() && authority[0] != ':')
            return false;
        authority = authority.empty() ? "" : authority.substr(1);
    } else if (const size_t colon = authority.rfind(':'); colon != std::string::npos) {
        name = authority.substr(0, colon);
        authority = authority.substr(colon + 1);
    } else {
        authority.clear();
    }
    if (!authority.empty()) {
        // At most five digits keep stoul from overflowing; 99999 passes here and is turned down by
        // the range check.
        if (authority.size() > 5 || authority.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned long p = std::stoul(authority);
        if (p == 0 || p > 65535)
            return false;
        port = static_cast<uint16_t>(p);
    }
    // Nothing that could split the request line or add a header.
    const auto bad = [](unsigned char c) { return c <= 0x20 || c == 0x7F; };
    if (name.empty() || std::any_of(name.begin(), name.end(), bad) || std::any_of(path.begin(), path.end(), bad))
        return false;
    host = name;
    return true;
}

bool HttpStream::Open(const std::string& url, const std::string& userAgent, int timeoutMs, std::string& error)
{
    Close();
    std::string host, path;
    uint16_t port = 0;
    if (!ParseUrl(url, host, port, path)) {
        error = "not an http:// URL: " + url;
        return false;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        error = "cannot resolve " + host;
        return false;
    }
    // Takes the resolved addresses in order; the first that connects leaves socket_ set, which
    // ends the loop.
    for (addrinfo* a = found; a && socket_ < 0; a = a->ai_next) {
        socket_ = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (socket_ >= 0 && connect(socket_, a->ai_addr, a->ai_addrlen) != 0) {
            close(socket_);
            socket_ = -1;
        }
    }
    freeaddrinfo(found);
    if (socket_ < 0) {
        error = "cannot connect to " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    // "Connection: close" asks the server to hang up after the body, which is how the end of an
    // unchunked body shows.
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
                                "\r\nUser-Agent: " + userAgent + "\r\nAccept: video/MP2T\r\nConnection: close\r\n\r\n";
    // A partly sent request counts as a failure; MSG_NOSIGNAL turns a closed peer into an error
    // return instead of a SIGPIPE.
    if (send(socket_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        error = "cannot send the request";
        Close();
        return false;
    }
    if (!ReadHead(timeoutMs, error)) {
        Close();
        return false;
    }
    return true;
}

// Returns the number of bytes added, 0 on a time-out, and -1 on an error, an interrupt or the
// peer's close. Used bytes are dropped first, so raw_ does not grow with the length of the stream.
long HttpStream::Fill(int timeoutMs)
{
    if (rawAt_ > 0) {
        raw_.erase(raw_.begin(), raw_.begin() + static_cast<long>(rawAt_));
        rawAt_ = 0;
    }
    pollfd p{socket_, POLLIN, 0};
    const int ready = poll(&p, 1, timeoutMs);
    // The shutdown in Interrupt wakes poll too, so the flag is looked at before poll's result.
    if (interrupted_)
        return -1;
    if (ready == 0)
        return 0;
    uint8_t buffer[kRawSize];
    const ssize_t n = ready > 0 ? recv(socket_, buffer, sizeof buffer, 0) : -1;
    if (n <= 0)
        return -1;
    raw_.insert(raw_.end(), buffer, buffer + n);
    return n;
}

bool HttpStream::ReadLine(std::string& line, int timeoutMs)
{
    for (;;) {
        // Worked out anew on each pass, since Fill may shift or reallocate raw_.
        const auto begin = raw_.begin() + static_cast<long>(rawAt_);
        const auto lf = std::find(begin, raw_.end(), '\n');
        if (lf != raw_.end()) {
            line.assign(begin, lf);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            rawAt_ = static_cast<size_t>(lf - raw_.begin()) + 1;
            return true;
        }
        if (raw_.size() - rawAt_ > kMaxHeadLine || Fill(timeoutMs) <= 0)
            return false;
    }
}

bool HttpStream::ReadHead(int timeoutMs, std::string& error)
{
    std::string line;
    // Twelve characters are the least that hold a status: in "HTTP/1.1 200" the code starts at
    // offset 9.
    if (!ReadLine(line, timeoutMs) || line.rfind("HTTP/1.", 0) != 0 || line.size() < 12) {
        error = "no HTTP reply";
        return false;
    }
    const std::string status = line.substr(9, 3);
    bool knownLength = false;
    for (size_t n = 0;; ++n) {
        std::string header;
        if (n > kMaxHeadLines || !ReadLine(header, timeoutMs)) {
            error = "malformed reply head";
            return false;
        }
        if (header.empty())
            break;
        const std::string lower = Lower(header);
        if (lower.rfind("transfer-encoding:", 0) == 0 && lower.find("chunked") != std::string::npos)
            chunked_ = true;
        if (lower.rfind("content-length:", 0) == 0)
            knownLength = true;
    }
    (void)knownLength;
    if (status != "200") {
        // The API's errors carry their reason in a short JSON body.
        std::string body(raw_.begin() + static_cast<long>(rawAt_), raw_.end());
        // Searches just the bytes that came along with the head, without waiting for more, and
        // quotes at most 200 of them.
        if (const size_t at = body.find("\"reason\""); at != std::string::npos)
            body = body.substr(at, std::min<size_t>(body.size() - at, 200));
        else
            body.clear();
        error = "the server answered " + status + (body.empty() ? "" : " " + body);
        return false;
    }
    return true;
}

long HttpStream::ReadChunked(uint8_t* out, size_t max, int timeoutMs)
{
    // chunkLeft_ outlives the call: after a time-out inside a chunk the next call goes on there
    // and reads no header.
    if (chunkLeft_ == 0) {
        std::string line;
        if (!ReadLine(line, timeoutMs)) {
            error_ = "the stream ended in a chunk header";
            return -1;
        }
        if (line.empty() && !ReadLine(line, timeoutMs))  // the CR LF after the previous chunk
            return -1;
        // An extension after a semicolon is ignored, so "1a;x" means 26 bytes. Fifteen hex digits
        // fit in 60 bits, so stoull cannot overflow.
        const std::string size = line.substr(0, line.find(';'));
        if (size.empty() || size.size() > 15 || size.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            error_ = "bad chunk size";
            return -1;
        }
        chunkLeft_ = std::stoull(size, nullptr, 16);
        // A chunk of size zero closes the body; ended_ makes later Reads return at once.
        if (chunkLeft_ == 0) {
            ended_ = true;
            return -1;
        }
    }
    if (rawAt_ == raw_.size()) {
        const long n = Fill(timeoutMs);
        if (n <= 0)
            return n;
    }
    // Stops at the chunk's end even when more is buffered: with max 1000, 300 left and 500
    // buffered, 300 bytes go out and the next call reads a header.
    const size_t n = static_cast<size_t>(std::min<uint64_t>({max, chunkLeft_, raw_.size() - rawAt_}));
    std::memcpy(out, raw_.data() + rawAt_, n);
    rawAt_ += n;
    chunkLeft_ -= n;
    return static_cast<long>(n);
}

long HttpStream::Read(uint8_t* out, size_t max, int timeoutMs)
{
    // 0 is kept for a time-out, so a call with no room gets -1 as well.
    if (socket_ < 0 || ended_ || interrupted_ || max == 0)
        return -1;
    if (chunked_)
        return ReadChunked(out, max, timeoutMs);
    if (rawAt_ == raw_.size()) {
        const long n = Fill(timeoutMs);
        if (n <= 0)
            return n;
    }
    const size_t n = std::min(max, raw_.size() - rawAt_);
    std::memcpy(out, raw_.data() + rawAt_, n);
    rawAt_ += n;
    return static_cast<long>(n);
}

void HttpStream::Interrupt()
{
    // Set before the shutdown, so that the thread it wakes sees the flag; the descriptor itself
    // stays open until Close.
    interrupted_ = true;
    if (socket_ >= 0)
        shutdown(socket_, SHUT_RDWR);
}

void HttpStream::Close()
{
    if (socket_ >= 0)
        close(socket_);
    socket_ = -1;
    raw_.clear();
    rawAt_ = 0;
    chunked_ = false;
    chunkLeft_ = 0;
    ended_ = false;
    interrupted_ = false;
}

}  // namespace torvex
