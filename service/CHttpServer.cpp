/*
 * Serves HTTP with libmicrohttpd on up to two sockets, one TCP and one Unix, both leading into one
 * request handler. The library calls that handler several times per request: the body is gathered
 * in a RequestState, then the token is checked and the router asked for a reply. A plain reply is
 * copied into a response; a stream reply becomes a session whose bytes the connection's thread
 * pulls until it ends. Running sessions are kept in a locked set, so that Stop can end them before
 * it joins the threads reading from them.
 */
#include "service/CHttpServer.h"

#include "service/ApiRouter.h"
#include "service/ServiceLog.h"
#include "service/StreamSession.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace torvex {

namespace {

// Request bodies are small JSON objects; anything larger is refused.
constexpr size_t kMaxBody = 64 * 1024;
constexpr size_t kChunk = 188 * 348;  // about 64 KiB of whole packets
constexpr int kSocketBuffer = 256 * 1024;

// What a connection carries between the calls for one request.
struct RequestState {
    std::string body;
    // Once set, later pieces are dropped but still consumed, and the 413 goes out when the upload
    // is over.
    bool tooLarge = false;
};

// A repeated key keeps its first value: ?a=1&a=2 stores a as 1. A key without a value is stored as
// an empty string. MHD_YES keeps the iteration going.
int CollectValue(void* context, enum MHD_ValueKind, const char* key, const char* value)
{
    if (!key)
        return MHD_YES;
    auto* map = static_cast<std::map<std::string, std::string>*>(context);
    map->try_emplace(key, value ? value : "");
    return MHD_YES;
}

// Names are lower-cased because HTTP header names ignore case; Handle relies on this when it looks
// up "user-agent". The first of several equal headers wins.
int CollectHeader(void* context, enum MHD_ValueKind, const char* key, const char* value)
{
    if (!key)
        return MHD_YES;
    std::string name = key;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    static_cast<std::map<std::string, std::string>*>(context)->try_emplace(name, value ? value : "");
    return MHD_YES;
}


// The order of the arguments matters: a is what the client sent and b is the expected text,
// because the loop runs over the length of b.
bool SameToken(const std::string& a, const std::string& b)
{
    // Constant time in the token's length, so timing tells nothing of it.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    // Past the end of a the byte counts as 0, so a shorter a is never read out of bounds; the
    // unequal sizes have already made diff nonzero.
    for (size_t i = 0; i < b.size(); ++i)
        diff |= static_cast<unsigned>(static_cast<unsigned char>(i < a.size() ? a[i] : 0) ^
                                      static_cast<unsigned char>(b[i]));
    return diff == 0;
}

}  // namespace

CHttpServer::CHttpServer(const ServiceConfig& config, Router router, StreamStarter starter)
    : config_(config), router_(std::move(router)), starter_(std::move(starter))
{
}

// Stop may run again after an explicit call, since it leaves the daemons null and the sockets at
// -1.
CHttpServer::~CHttpServer() { Stop(); }

bool CHttpServer::BindTcp(std::string& error)
{
    // The storage is large enough for either family, and v4 and v6 are two views of it; the text
    // is tried as IPv4 first, then as IPv6. Host names are not resolved.
    sockaddr_storage address{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, config_.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(config_.port);
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, config_.address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(config_.port);
        length = sizeof *v6;
    } else {
        error = "bad listening address " + config_.address;
        return false;
    }
    tcpSocket_ = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // SO_REUSEADDR must be set before bind, so that a restarted service can take the port while
    // old connections linger in TIME_WAIT. On failure the socket stays in tcpSocket_ for Stop to
    // close.
    if (tcpSocket_ < 0 || setsockopt(tcpSocket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(tcpSocket_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(tcpSocket_, 64) != 0) {
        error = "cannot listen on " + config_.address + ":" + std::to_string(config_.port) + ": " +
                std::strerror(errno);
        return false;
    }
    // Asks the kernel for the port really bound: with a configured port of 0 it picks one, and
    // Port() then reports that one.
    socklen_t bound = sizeof address;
    getsockname(tcpSocket_, reinterpret_cast<sockaddr*>(&address), &bound);
    port_ = ntohs(address.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    return true;
}

bool CHttpServer::BindUnix(std::string& error)
{
    sockaddr_un address{};
    // The comparison is >= because the terminating NUL needs a place too: with a 108-byte
    // sun_path, 107 characters fit and 108 are refused.
    if (config_.socketPath.size() >= sizeof address.sun_path) {
        error = "socket path too long: " + config_.socketPath;
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, config_.socketPath.c_str(), config_.socketPath.size() + 1);
    // A socket left by a service that did not stop cleanly is replaced;
    // any other file of that name is left alone.
    struct stat st{};
    if (lstat(config_.socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        unlink(config_.socketPath.c_str());
    unixSocket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind creates the file, and chmod comes before listen, so no client can connect until the
    // permissions are in place.
    if (unixSocket_ < 0 || bind(unixSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(config_.socketPath.c_str(), 0660) != 0 || listen(unixSocket_, 64) != 0) {
        error = "cannot listen on " + config_.socketPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool CHttpServer::Start(std::string& error)
{
    stopping_ = false;
    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION;
    // Both daemons share these callbacks and differ in their Listener, which tells OnRequest where
    // a request came in. The Unix socket gets no accept check, as its peers have no IP address to
    // compare with the allow-list.
    auto start = [&](int socket, Listener* l, bool checkAddress) {
        return MHD_start_daemon(flags, 0, checkAddress ? reinterpret_cast<MHD_AcceptPolicyCallback>(&OnAccept) : nullptr,
                                this, reinterpret_cast<MHD_AccessHandlerCallback>(&OnRequest), l,
                                MHD_OPTION_LISTEN_SOCKET, socket, MHD_OPTION_NOTIFY_COMPLETED,
                                reinterpret_cast<MHD_RequestCompletedCallback>(&OnCompleted), this,
                                MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(128 * 1024),
                                MHD_OPTION_CONNECTION_LIMIT, 256u, MHD_OPTION_END);
    };
    bool ok = true;
    if (!config_.address.empty()) {
        ok = BindTcp(error) && (tcp_ = start(tcpSocket_, &tcpListener_, true)) != nullptr;
        if (ok)
            Log(LogLevel::Info, "listening on http://%s:%u/", config_.address.c_str(), port_);
    }
    if (ok && !config_.socketPath.empty()) {
        ok = BindUnix(error) && (unix_ = start(unixSocket_, &unixListener_, false)) != nullptr;
        if (ok)
            Log(LogLevel::Info, "listening on unix:%s", config_.socketPath.c_str());
    }
    // A failure of the second listener also takes down the first: Stop closes whatever came up.
    // The general text covers a daemon that did not start, where the bind functions left no error.
    if (!ok) {
        if (error.empty())
            error = "the HTTP server did not start";
        Stop();
    }
    return ok;
}

// The order matters. The flag makes Handle refuse new streams, and End comes before
// MHD_stop_daemon because that call joins the connection threads, which may be waiting in Read.
// The lock is given up before the join, since a finishing stream takes it in Forget.
void CHttpServer::Stop()
{
    stopping_ = true;
    {
        std::lock_guard lock(sessionsLock_);
        for (const auto& s : sessions_)
            s->End();
    }
    for (MHD_Daemon** d : {&tcp_, &unix_}) {
        if (*d)
            MHD_stop_daemon(*d);
        *d = nullptr;
    }
    if (tcpSocket_ >= 0)
        close(tcpSocket_);
    if (unixSocket_ >= 0) {
        close(unixSocket_);
        unlink(config_.socketPath.c_str());
    }
    tcpSocket_ = unixSocket_ = -1;
}

int CHttpServer::OnAccept(void* context, const struct sockaddr* address, unsigned int)
{
    auto* self = static_cast<CHttpServer*>(context);
    if (AddressAllowed(self->config_.allow, address))
        return MHD_YES;
    char text[INET6_ADDRSTRLEN] = "?";
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    Log(LogLevel::Warning, "refused a connection from %s (not in AllowNetworks)", text);
    return MHD_NO;
}

int CHttpServer::OnRequest(void* context, MHD_Connection* connection, const char* url, const char* method,
                           const char*, const char* upload, size_t* uploadSize, void** state)
{
    auto* l = static_cast<Listener*>(context);
    return l->server->Handle(connection, url, method, upload, uploadSize, state, l->local);
}

void CHttpServer::OnCompleted(void*, MHD_Connection*, void** state, int)
{
    // The state is null if the request ended before Handle made one; deleting null does nothing.
    delete static_cast<RequestState*>(*state);
    *state = nullptr;
}

bool CHttpServer::Authorized(MHD_Connection* connection, bool local) const
{
    // The Unix socket is guarded by its file permissions.
    if (config_.token.empty() || local)
        return true;
    const char* header = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Authorization");
    const std::string expected = "Bearer " + config_.token;
    return header && SameToken(header, expected);
}

int CHttpServer::Handle(MHD_Connection* connection, const char* url, const char* method, const char* upload,
                        size_t* uploadSize, void** state, bool local)
{
    // The first call for a request brings the headers alone. Returning MHD_YES without queueing a
    // reply asks the library to go on and deliver the body.
    if (!*state) {
        *state = new RequestState;
        return MHD_YES;
    }
    auto* rs = static_cast<RequestState*>(*state);
    // Each piece of the body comes in its own call, and setting the size to 0 reports it as
    // consumed. A body of exactly 65536 bytes is still accepted. The call after the last piece has
    // size 0 and goes on below.
    if (*uploadSize) {
        if (rs->body.size() + *uploadSize > kMaxBody)
            rs->tooLarge = true;
        else
            rs->body.append(upload, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    if (rs->tooLarge)
        return Send(connection, ApiRouter::Error(413, "request body too large"));
    if (!Authorized(connection, local))
        return Send(connection, ApiRouter::Error(401, "a valid bearer token is required"));
    ApiRequest request;
    request.method = method ? method : "";
    request.path = url ? url : "";
    request.body = rs->body;
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, reinterpret_cast<MHD_KeyValueIterator>(&CollectValue),
                              &request.query);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, reinterpret_cast<MHD_KeyValueIterator>(&CollectHeader),
                              &request.headers);
    ApiReply reply = router_(request);
    // A HEAD request for a stream gets the headers of the plain reply, so it takes no tuner.
    if (!reply.stream || request.method == "HEAD")
        return Send(connection, reply);
    if (stopping_)
        return Send(connection, ApiRouter::Error(503, "the service is stopping"));
    auto agent = request.headers.find("user-agent");
    ApiReply error;
    std::shared_ptr<StreamSession> session =
        starter_(reply.order, agent == request.headers.end() ? "" : agent->second, error);
    if (!session)
        return Send(connection, error);
    return SendStream(connection, session);
}

int CHttpServer::Send(MHD_Connection* connection, const ApiReply& reply)
{
    // The library sends the body after this function has returned and the reply is gone, hence the
    // copy.
    MHD_Response* response = MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, "Content-Type",
                            reply.contentType == "application/json" ? "application/json; charset=utf-8"
                                                                    : reply.contentType.c_str());
    MHD_add_response_header(response, "Cache-Control", "no-store");
    const int rc = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    // This gives up only the reference held here; a queued response keeps its own until it is
    // sent.
    MHD_destroy_response(response);
    return rc;
}

// Registers the session for Stop, then hands it to a response of unknown length that pulls from
// it. From the holder's creation on, OnStreamFreed is the one place that releases the session and
// deletes the holder.
int CHttpServer::SendStream(MHD_Connection* connection, std::shared_ptr<StreamSession> session)
{
    {
        std::lock_guard lock(sessionsLock_);
        sessions_.insert(session);
    }
    // The kernel's buffer of a stream connection stays small: a slow client
    // then falls behind in its own queue, where it is counted, instead of
    // parking megabytes of stream in the socket.
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
        const int size = kSocketBuffer;
        setsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    auto* holder = new StreamHolder{this, session};
    MHD_Response* response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kChunk, &ReadStream, holder, &OnStreamFreed);
    // Without a response the library has nothing to free later, so the cleanup is called by hand.
    if (!response) {
        OnStreamFreed(holder);
        return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", "video/MP2T");
    MHD_add_response_header(response, "Cache-Control", "no-cache");
    const int rc = MHD_queue_response(connection, MHD_HTTP_OK, response);
    // If queueing failed, this drops the last reference, which runs OnStreamFreed; no separate
    // cleanup is needed.
    MHD_destroy_response(response);
    return rc;
}

ssize_t CHttpServer::ReadStream(void* context, uint64_t, char* buffer, size_t max)
{
    auto* holder = static_cast<StreamHolder*>(context);
    const size_t n = holder->session->Read(reinterpret_cast<uint8_t*>(buffer), max);
    // Read returning 0 means the stream is over. It is turned into the end marker because a plain
    // 0 would tell the library to call again.
    return n ? static_cast<ssize_t>(n) : MHD_CONTENT_READER_END_OF_STREAM;
}

// The connection is gone (or the reply could not be made): the tuner is
// given back at once.
void CHttpServer::OnStreamFreed(void* context)
{
    auto* holder = static_cast<StreamHolder*>(context);
    // The holder goes last: its shared pointer keeps the session alive while Forget erases the
    // set's own.
    holder->session->Release();
    holder->server->Forget(holder->session.get());
    delete holder;
}

// The set is ordered by shared pointer and the caller has a raw one, so it is searched from the
// start. A session that is not in it is ignored.
void CHttpServer::Forget(StreamSession* session)
{
    std::lock_guard lock(sessionsLock_);
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        if (it->get() == session) {
            sessions_.erase(it);
            return;
        }
    }
}

}  // namespace torvex
