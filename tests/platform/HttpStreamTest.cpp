/*
 * Runs HttpStream against a real loopback socket. For each case a OneReplyServer takes one
 * connection on its own thread, reads the request head, sends a canned reply and closes; the test
 * opens the server's URL and checks the body, the error text or the request that arrived. Closing
 * the connection is part of the cases, since it ends bodies without a length and cuts others
 * short. ParseUrl is checked on its own, without a server.
 */
#include "platform/HttpStream.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

using namespace torvex;

namespace {

// A loopback server on an ephemeral port that answers one request with the
// bytes given, then closes; it keeps the request it read.
class OneReplyServer {
public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back.
    // Listening starts before the thread does, so a client can connect even if accept has not been
    // reached yet.
    explicit OneReplyServer(std::string reply) : reply_(std::move(reply))
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(listen(listener_, 1), 0);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~OneReplyServer()
    {
        // Serve blocks in accept until a client connects, so a test that creates a server must
        // also open a connection to it, or this join never returns.
        thread_.join();
        close(listener_);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::string request;

private:
    void Serve()
    {
        const int c = accept(listener_, nullptr, nullptr);
        if (c < 0)
            return;
        char buffer[4096];
        // The blank line that ends the head may arrive split over several reads, so the search
        // covers the whole text gathered so far. A client that leaves early ends the loop through
        // recv.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(c, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
        }
        // MSG_NOSIGNAL turns a client that has already closed into a failed send; otherwise
        // SIGPIPE could end the whole test program.
        send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        close(c);
    }

    std::string reply_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

// Everything the stream hands out until its end.
std::string ReadAll(HttpStream& s)
{
    std::string body;
    uint8_t buffer[3];  // small, so that reads cross chunk boundaries
    // A negative result ends the loop both at the end of the body and on an error, so callers look
    // at Error() to tell them apart. A result of 0 adds nothing and reads on.
    for (long n; (n = s.Read(buffer, sizeof buffer, 2000)) >= 0;)
        body.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    return body;
}

}  // namespace

TEST(HttpStream, BodiesPlainAndChunked)
{
    // Chunk sizes are hexadecimal: "a" announces 10 bytes, and "100" announces 256 of which only 7
    // arrive. In "6;x=1" the part after the semicolon is an extension, and the 6 bytes are "
    // world" with its leading space. Eighteen F digits need 72 bits, more than a 64-bit size
    // holds.
    const struct {
        const char* reply;
        const char* body;
        bool error;  // the stream ends with an error rather than at its end
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Type: video/MP2T\r\n\r\nabcdef", "abcdef", false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=1\r\n world\r\n0\r\n\r\n",
         "hello world", false},
        {"HTTP/1.1 200 OK\nTRANSFER-ENCODING: Chunked\n\na\n0123456789\n0\n\n", "0123456789", false},
        // A chunk size that is no number, and one that overflows.
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\nzz\r\nrest", "ok", true},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFF\r\nx", "", true},
        // The server goes away in the middle of a chunk: what came is kept.
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100\r\npartial", "partial", false},
    };
    for (const auto& c : cases) {
        OneReplyServer server(c.reply);
        HttpStream s;
        std::string error;
        ASSERT_TRUE(s.Open(server.Url("/api/channels/GR/20/stream"), "test", 2000, error)) << c.reply << error;
        EXPECT_EQ(ReadAll(s), c.body) << c.reply;
        EXPECT_EQ(!s.Error().empty(), c.error) << c.reply;
        s.Close();
        // rfind with position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(server.request.rfind("GET /api/channels/GR/20/stream HTTP/1.1\r\n", 0), 0u) << server.request;
    }
}

TEST(HttpStream, RefusalsCarryTheStatusAndReason)
{
    const struct {
        const char* reply;
        const char* expect;
    } cases[] = {
        {"HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n\r\n"
         "{\"code\":503,\"reason\":\"no free tuner\"}",
         "503"},
        {"HTTP/1.1 404 Not Found\r\n\r\n", "404"},
        {"SSH-2.0-OpenSSH\r\n", "no HTTP reply"},
        {"HTTP/1.1 200 OK\r\nX: y", "malformed"},  // the head never ends
    };
    for (const auto& c : cases) {
        OneReplyServer server(c.reply);
        HttpStream s;
        std::string error;
        EXPECT_FALSE(s.Open(server.Url("/x"), "test", 2000, error)) << c.reply;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
    // The JSON reason in the body must reach the error text too, not just the status.
    OneReplyServer server("HTTP/1.1 503 x\r\n\r\n{\"code\":503,\"reason\":\"no free tuner\"}");
    HttpStream s;
    std::string error;
    EXPECT_FALSE(s.Open(server.Url("/x"), "test", 2000, error));
    EXPECT_NE(error.find("no free tuner"), std::string::npos) << error;
}

TEST(HttpStream, UrlsThatCannotBeRequested)
{
    // A missing port means 80, and an IPv6 host loses its brackets. Ports 0 and 65536 lie just
    // outside the valid 1 to 65535. A space or line break in the path would split the request line
    // or add a header of its own.
    const struct {
        const char* url;
        bool ok;
        const char* host;
        uint16_t port;
        const char* path;
    } cases[] = {
        {"http://127.0.0.1:40772/api/channels/GR/27/stream", true, "127.0.0.1", 40772, "/api/channels/GR/27/stream"},
        {"http://tuner.local/api/services/1/stream", true, "tuner.local", 80, "/api/services/1/stream"},
        {"http://[::1]:8080/s", true, "::1", 8080, "/s"},
        {"http://host:0/s", false, "", 0, ""},
        {"http://host:65536/s", false, "", 0, ""},
        {"http://host:80x/s", false, "", 0, ""},
        {"http:///s", false, "", 0, ""},
        {"https://host/s", false, "", 0, ""},
        {"http://host/a b", false, "", 0, ""},
        {"http://host/a\r\nX-Injected: 1", false, "", 0, ""},
        {"http://[::1/s", false, "", 0, ""},
    };
    for (const auto& c : cases) {
        std::string host, path;
        uint16_t port = 0;
        EXPECT_EQ(HttpStream::ParseUrl(c.url, host, port, path), c.ok) << c.url;
        // For a refused URL only the return value is checked; what the outputs then hold is left
        // open.
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
            EXPECT_EQ(path, c.path);
        }
    }
}
