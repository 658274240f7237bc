#pragma once
#include "service/ApiRouter.h"
#include "service/CCatalog.h"
#include "service/ServiceConfig.h"

#include <memory>
#include <string>

namespace torvex {

class CHttpServer;
class CScheduleRunner;
class CTunerPool;
class StreamSession;

// The service as a whole: the catalog (kept across reloads), the tuners and
// the HTTP server, built from one configuration.
class CTorvexDaemon : private ApiRouter::Backend {
public:
    CTorvexDaemon();
    ~CTorvexDaemon() override;

    // Starts everything on the configuration; false with a message when the
    // HTTP server cannot listen.
    bool Start(const ServiceConfig& config, std::string& error);
    // Ends every stream and stops the tuners and the server.
    void Stop();
    // Stops and starts again on a new configuration; on failure the old one
    // is started again.
    bool Reload(const ServiceConfig& config, std::string& error);
    uint16_t Port() const;

private:
    const CCatalog& Catalog() const override { return catalog_; }
    std::vector<TunerInfo> Tuners() const override;
    bool Receivable(const std::string& type, const std::string& channel) const override;
    int64_t NowMs() const override;
    ApiRouter::ScheduleApi* Schedule() const override;

    std::shared_ptr<StreamSession> StartStream(const StreamOrder& order, const std::string& agent, ApiReply& error);

    ServiceConfig config_;
    CCatalog catalog_;
    ApiRouter router_{*this};
    std::unique_ptr<CTunerPool> pool_;
    std::unique_ptr<CScheduleRunner> schedule_;
    std::unique_ptr<CHttpServer> server_;
};

// Fills in the channels of tuners configured without a list: those their
// device lists, as terrestrial channels.
void CompleteTunerChannels(ServiceConfig& config);

}  // namespace torvex
