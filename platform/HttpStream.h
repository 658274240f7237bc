#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

// The client side of one streamed HTTP GET over TCP: connect, send the
// request, check the status line, then hand out the body, de-chunked when
// the server sends it in chunks. The server is outside input: header lines
// and chunk sizes are checked against limits, and anything malformed ends
// the stream with an error instead of a guess.
class HttpStream {
public:
    HttpStream() = default;
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    // http://HOST[:PORT]/PATH with a numeric or named host; false otherwise.
    static bool ParseUrl(const std::string& url, std::string& host, uint16_t& port, std::string& path);

    // Connects and reads the reply's head; false with a message (the
    // server's status and, for a JSON error, its reason) when the reply is
    // not a 200.
    bool Open(const std::string& url, const std::string& userAgent, int timeoutMs, std::string& error);
    // Up to max body bytes, waiting up to timeoutMs; 0 on a time-out, -1 at
    // the end of the stream or on an error (see Error()).
    long Read(uint8_t* out, size_t max, int timeoutMs);
    // Makes a Read waiting on another thread return; safe from any thread.
    void Interrupt();
    void Close();
    const std::string& Error() const { return error_; }

private:
    bool ReadHead(int timeoutMs, std::string& error);
    // Fills the raw buffer with at least one more byte; false at the end.
    long Fill(int timeoutMs);
    bool ReadLine(std::string& line, int timeoutMs);
    long ReadChunked(uint8_t* out, size_t max, int timeoutMs);

    std::atomic<int> socket_{-1};
    std::atomic<bool> interrupted_{false};
    std::vector<uint8_t> raw_;  // bytes received and not yet handed out
    size_t rawAt_ = 0;
    bool chunked_ = false;
    uint64_t chunkLeft_ = 0;
    bool ended_ = false;
    std::string error_;
};

}  // namespace torvex
