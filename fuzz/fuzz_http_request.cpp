// The service's request handling: arbitrary bytes cut into a method, a path
// with a query and headers, routed against a catalog with a channel, its
// services and an event; and the same bytes as a configuration file and an
// allow-list entry. Nothing may crash, and every reply is 2xx with a body or
// an error with a JSON reason.
#include "service/ApiRouter.h"
#include "service/CCatalog.h"
#include "service/CTuner.h"
#include "service/ServiceConfig.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace torvex;

namespace {

class Backend : public ApiRouter::Backend {
public:
    Backend()
    {
        TunerConfig t;
        t.channels = {{"GR", "20", 20}, {"BS", "101", 101}};
        catalog_.SetChannels({t});
        catalog_.SetNetwork("GR", "20", 0x7FE0, "net");
        catalog_.SetServiceName("GR", "20", 0x0400, "a");
        EventRecord e{};
        e.serviceId = 0x0400;
        e.eventId = 1;
        e.start = {60000, 0};
        e.end = {kUnknownEndSeconds, kUnknownEndSeconds};
        e.durationSeconds = -1;
        catalog_.AddEvent(0x7FE0, e);
    }
    const CCatalog& Catalog() const override { return catalog_; }
    std::vector<TunerInfo> Tuners() const override { return {TunerInfo{}}; }
    bool Receivable(const std::string& type, const std::string&) const override { return type == "GR"; }
    int64_t NowMs() const override { return 0; }

private:
    CCatalog catalog_;
};

// Cuts s at the first sep: the part before is returned, s keeps the rest.
std::string Take(std::string& s, char sep)
{
    const size_t at = s.find(sep);
    std::string head = s.substr(0, at);
    s = at == std::string::npos ? "" : s.substr(at + 1);
    return head;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Backend backend;
    static ApiRouter router(backend);
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::string rest = input;
    ApiRequest r;
    r.method = Take(rest, ' ');
    std::string target = Take(rest, '\n');
    r.path = Take(target, '?');
    while (!target.empty()) {
        std::string pair = Take(target, '&');
        std::string key = Take(pair, '=');
        r.query.try_emplace(key, pair);
    }
    while (!rest.empty()) {
        std::string line = Take(rest, '\n');
        std::string name = Take(line, ':');
        r.headers.try_emplace(name, line);
    }
    const ApiReply reply = router.Route(r);
    if (reply.status >= 400) {
        const nlohmann::json body = nlohmann::json::parse(reply.body);
        if (body["code"] != reply.status || body["reason"].get<std::string>().empty())
            std::abort();
    } else if (!reply.stream && reply.body.empty()) {
        std::abort();
    }

    ServiceConfig config = DefaultServiceConfig();
    std::string error;
    if (!ParseServiceConfig(input, config, error) && error.empty())
        std::abort();
    AllowedNetwork network;
    ParseAllowedNetwork(input.substr(0, 64), network);
    return 0;
}
