#pragma once
#include "service/ApiRequest.h"
#include "service/ServiceConfig.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sys/types.h>
#include <string>

struct MHD_Daemon;
struct MHD_Connection;

struct sockaddr;

namespace torvex {

class StreamSession;
class StreamQueue;

// The HTTP front of the service, on libmicrohttpd: a thread per connection,
// so a stream's reader can wait on its queue while other connections go on,
// with no pool that a few long streams could fill. It listens on sockets it
// binds itself (TCP on the configured address, and the Unix socket), checks
// clients against the allow-list and the bearer token, hands requests to the
// router and sends stream replies chunk by chunk from the client's queue.
class CHttpServer {
public:
    using Router = std::function<ApiReply(const ApiRequest&)>;
    // Starts a stream order on a tuner: a session that feeds the reply, or
    // null with an error reply filled in (503 when no tuner is free).
    using StreamStarter = std::function<std::shared_ptr<StreamSession>(const StreamOrder&, const std::string& agent,
                                                                       ApiReply& error)>;

    CHttpServer(const ServiceConfig& config, Router router, StreamStarter starter);
    ~CHttpServer();
    CHttpServer(const CHttpServer&) = delete;
    CHttpServer& operator=(const CHttpServer&) = delete;

    bool Start(std::string& error);
    // Ends every stream, then stops the daemons (joining their threads).
    void Stop();
    uint16_t Port() const { return port_; }

private:
    static int OnAccept(void* context, const struct sockaddr* address, unsigned int length);
    static int OnRequest(void* context, MHD_Connection* connection, const char* url, const char* method,
                         const char* version, const char* upload, size_t* uploadSize, void** state);
    static void OnCompleted(void* context, MHD_Connection* connection, void** state, int reason);
    int Handle(MHD_Connection* connection, const char* url, const char* method, const char* upload,
               size_t* uploadSize, void** state, bool local);
    int Send(MHD_Connection* connection, const ApiReply& reply);
    int SendStream(MHD_Connection* connection, std::shared_ptr<StreamSession> session);
    bool Authorized(MHD_Connection* connection, bool local) const;
    bool BindTcp(std::string& error);
    bool BindUnix(std::string& error);
    void Forget(StreamSession* session);

    struct Listener {
        CHttpServer* server;
        bool local;  // the Unix socket
    };
    struct StreamHolder {
        CHttpServer* server;
        std::shared_ptr<StreamSession> session;
    };
    static void OnStreamFreed(void* context);
    static ssize_t ReadStream(void* context, uint64_t position, char* buffer, size_t max);

    const ServiceConfig config_;
    Listener tcpListener_{this, false};
    Listener unixListener_{this, true};
    Router router_;
    StreamStarter starter_;
    int tcpSocket_ = -1;
    int unixSocket_ = -1;
    MHD_Daemon* tcp_ = nullptr;
    MHD_Daemon* unix_ = nullptr;
    uint16_t port_ = 0;

    std::mutex sessionsLock_;
    std::set<std::shared_ptr<StreamSession>> sessions_;
    std::atomic<bool> stopping_{false};
};

}  // namespace torvex
