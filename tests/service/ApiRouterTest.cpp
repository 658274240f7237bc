/*
 * Checks the HTTP API's routing without a network: a request is built by Get, passed to
 * ApiRouter::Route, and the reply's status, body or stream order is compared with values worked
 * out by hand. The router answers from a FakeBackend holding a small fixed catalog and a clock the
 * test can move. A stream request yields only an order saying what to send, so no tuner is needed.
 * The ids, times and names expected below all derive from the catalog set up in the FakeBackend
 * constructor, so a change there must be carried through to them.
 */
#include "service/ApiJson.h"
#include "service/ApiRouter.h"
#include "service/CCatalog.h"
#include "service/CTuner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

using namespace torvex;

namespace {

// A catalog as two channels would leave it: GR/20 with network 0x7FE0 and
// services 0x0400 and 0x0401, one event; GR/22 configured but not received.
class FakeBackend : public ApiRouter::Backend {
public:
    FakeBackend()
    {
        TunerConfig t;
        t.channels = {{"GR", "20", 20}, {"GR", "22", 22}};
        catalog_.SetChannels({t});
        catalog_.SetNetwork("GR", "20", 0x7FE0, "Minato");
        catalog_.SetServiceName("GR", "20", 0x0400, "One");
        // The ampersand and angle brackets are there for the guide test, which expects them
        // escaped in the XML.
        catalog_.SetServiceName("GR", "20", 0x0401, "Two & <Co>");
        EventRecord e{};
        // The only event belongs to the second service, so the first one serves as a service with
        // an empty programme list.
        e.serviceId = 0x0401;
        e.eventId = 0x1234;
        std::strcpy(e.name, "News");
        // MJD 60000 = 2023-02-25; 12:00 JST = 03:00 UTC.
        e.start = {60000, 12 * 3600};
        e.end = {60000, 13 * 3600};
        e.durationSeconds = 3600;
        catalog_.AddEvent(0x7FE0, e);
    }
    const CCatalog& Catalog() const override { return catalog_; }
    std::vector<TunerInfo> Tuners() const override { return {}; }
    // GR/22 is in the catalog but refused here, which separates "known but cannot be received"
    // (503) from "not configured" (404, as for GR/99).
    bool Receivable(const std::string& type, const std::string& channel) const override
    {
        return type == "GR" && channel == "20";
    }
    int64_t NowMs() const override { return now; }

    // Milliseconds since 1970 in UTC. The starting value 0 lies long before the event, so its
    // stream is still on offer until a test moves the clock past it.
    int64_t now = 0;

private:
    CCatalog catalog_;
};

// A request without headers; tests that need a Host header add it to the result.
ApiRequest Get(const std::string& path, std::map<std::string, std::string> query = {})
{
    ApiRequest r;
    r.method = "GET";
    r.path = path;
    r.query = std::move(query);
    return r;
}

// Service item id 0x7FE0 * 100000 + 0x0401 and programme id
// 0x7FE0 * 10^10 + 0x0401 * 10^5 + 0x1234, worked out by hand.
constexpr const char* kServiceId = "3273601025";
constexpr const char* kProgramId = "327360102504660";

}  // namespace

TEST(ApiRouter, StatusCodesOfGoodAndBadRequests)
{
    FakeBackend backend;
    ApiRouter router(backend);
    // Malformed or out-of-range input gives 400, a well-formed id that is not in the catalog 404.
    // Service 65536 does not fit 16 bits, and 18446744073709551616 is 2^64, one more than 64 bits
    // hold. 3273665535 splits into network 32736 and service 65535, both in range but unknown,
    // hence 404. 999999999999999999 divided by 10^10 gives network 99999999, which is too large,
    // hence 400.
    const struct {
        const char* path;
        std::map<std::string, std::string> query;
        int status;
    } cases[] = {
        {"/api/version", {}, 200},
        {"/api/channels", {}, 200},
        {"/api/channels/GR", {}, 200},
        {"/api/channels/XX", {}, 400},
        {"/api/channels/GR/20", {}, 200},
        {"/api/channels/GR/2a", {}, 400},
        {"/api/channels/GR/../../etc", {}, 400},
        {"/api/channels/GR/99", {}, 404},
        {"/api/channels/GR/20/services/1025", {}, 200},
        {"/api/channels/GR/20/services/65536", {}, 400},
        {"/api/channels/GR/20/services/7", {}, 404},
        {"/api/channels/GR/20/stream", {}, 200},
        {"/api/channels/GR/20/stream", {{"decode", "2"}}, 400},
        {"/api/channels/GR/22/stream", {}, 503},
        {"/api/services", {{"networkId", "-1"}}, 400},
        {"/api/services", {{"serviceId", "99999"}}, 400},
        {"/api/services/abc", {}, 400},
        {"/api/services/18446744073709551616", {}, 400},
        {"/api/services/3273601099", {}, 404},
        {"/api/services/3273665535", {}, 404},
        {"/api/services/3273601025", {}, 200},
        {"/api/services/3273601025/stream", {}, 200},
        {"/api/services/3273601025/nothing", {}, 404},
        {"/api/programs", {{"eventId", "0x10"}}, 400},
        {"/api/programs/327360102504660", {}, 200},
        {"/api/programs/327360102504661", {}, 404},
        {"/api/programs/999999999999999999", {}, 400},
        {"/api/unknown", {}, 404},
        {"/", {}, 404},
    };
    for (const auto& c : cases) {
        const ApiReply reply = router.Route(Get(c.path, c.query));
        EXPECT_EQ(reply.status, c.status) << c.path;
        // Errors carry a JSON body too, repeating the status as code and giving a reason that is
        // not empty.
        if (reply.status >= 400) {
            const nlohmann::json body = nlohmann::json::parse(reply.body);
            EXPECT_EQ(body["code"], c.status) << c.path;
            EXPECT_FALSE(body["reason"].get<std::string>().empty()) << c.path;
        }
    }
    // The path answers 200 to a GET in the table above, so the 405 can only come from the method.
    ApiRequest post = Get("/api/version");
    post.method = "DELETE";
    EXPECT_EQ(router.Route(post).status, 405);
}

TEST(ApiRouter, IdsAndFieldsFollowTheApi)
{
    // Declared before the router so that it is destroyed after it: the router keeps asking the
    // backend while it handles requests.
    FakeBackend backend;
    ApiRouter router(backend);
    const nlohmann::json service = nlohmann::json::parse(router.Route(Get(std::string("/api/services/") + kServiceId)).body);
    EXPECT_EQ(service["id"], 3273601025ull);
    EXPECT_EQ(service["serviceId"], 0x0401);
    EXPECT_EQ(service["networkId"], 0x7FE0);
    EXPECT_EQ(service["channel"]["type"], "GR");
    EXPECT_EQ(service["channel"]["channel"], "20");

    const nlohmann::json programs =
        nlohmann::json::parse(router.Route(Get("/api/programs", {{"serviceId", "1025"}})).body);
    // Stops the test here if the count is off, because the lines below read element 0.
    ASSERT_EQ(programs.size(), 1u);
    EXPECT_EQ(programs[0]["id"], 327360102504660ull);
    EXPECT_EQ(programs[0]["eventId"], 0x1234);
    // 2023-02-25 03:00:00 UTC.
    EXPECT_EQ(programs[0]["startAt"], 1677294000000ll);
    // The catalog holds seconds and the API gives milliseconds: 3600 * 1000.
    EXPECT_EQ(programs[0]["duration"], 3600000);
    EXPECT_EQ(programs[0]["name"], "News");
    // 1024 is 0x0400, a service that exists but has no events. A filter that matches nothing gives
    // an empty list, not an error.
    EXPECT_TRUE(nlohmann::json::parse(router.Route(Get("/api/programs", {{"serviceId", "1024"}})).body).empty());
    EXPECT_TRUE(nlohmann::json::parse(router.Route(Get("/api/programs", {{"networkId", "1"}})).body).empty());
}

TEST(ApiRouter, StreamOrdersNameTheChannelAndService)
{
    FakeBackend backend;
    ApiRouter router(backend);
    const ApiReply channel = router.Route(Get("/api/channels/GR/20/stream", {{"decode", "1"}}));
    ASSERT_TRUE(channel.stream);
    EXPECT_EQ(channel.order.channel, "20");
    // Service 0 in an order means that no single service was picked: the request was for the
    // channel as a whole.
    EXPECT_EQ(channel.order.serviceId, 0);
    EXPECT_TRUE(channel.order.decode);

    const ApiReply service = router.Route(Get(std::string("/api/services/") + kServiceId + "/stream"));
    ASSERT_TRUE(service.stream);
    EXPECT_EQ(service.order.serviceId, 0x0401);
    // Unlike a programme's stream below, a service's stream has no start time to wait for.
    EXPECT_EQ(service.order.startAtMs, 0);

    // A programme's stream is bounded by the programme; once it ended there is none.
    const std::string programStream = std::string("/api/programs/") + kProgramId + "/stream";
    const ApiReply program = router.Route(Get(programStream));
    ASSERT_TRUE(program.stream);
    EXPECT_EQ(program.order.startAtMs, 1677294000000ll);
    // The start plus the event's hour: 1677294000000 + 3600000.
    EXPECT_EQ(program.order.endAtMs, 1677297600000ll);
    // Exactly the end time, not a moment later: the end is exclusive, so a programme counts as
    // over once the clock reaches it.
    backend.now = 1677297600000ll;
    EXPECT_EQ(router.Route(Get(programStream)).status, 404);
}

TEST(ApiRouter, PlaylistAndGuideShareChannelIdsAndEscapeText)
{
    FakeBackend backend;
    ApiRouter router(backend);
    ApiRequest playlist = Get("/api/iptv/playlist");
    // The header is stored under its lower-case name, which is the key the router looks up.
    playlist.headers["host"] = "tv.local:40772";
    const std::string m3u = router.Route(playlist).body;
    // With position 0, rfind can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(m3u.rfind("#EXTM3U", 0), 0u);
    EXPECT_NE(m3u.find("tvg-id=\"3273601025\""), std::string::npos);
    // The line break is part of the search, so nothing may follow the URL on its line.
    EXPECT_NE(m3u.find("http://tv.local:40772/api/services/3273601025/stream\n"), std::string::npos);

    // A Host header that would break out of the URL is not echoed.
    playlist.headers["host"] = "evil\"\n#EXTINF";
    EXPECT_EQ(router.Route(playlist).body.find("evil"), std::string::npos);

    const std::string xml = router.Route(Get("/api/iptv/xmltv")).body;
    // The same id as tvg-id in the playlist; players use it to match a channel with its guide
    // entries.
    EXPECT_NE(xml.find("<channel id=\"3273601025\">"), std::string::npos);
    EXPECT_NE(xml.find("Two &amp; &lt;Co&gt;"), std::string::npos);
    // Guide times are in Japanese local time with the offset written out, so the event's 12:00
    // appears unshifted, whereas the JSON startAt for the same event is 03:00 UTC.
    EXPECT_NE(xml.find("start=\"20230225120000 +0900\" stop=\"20230225130000 +0900\" channel=\"3273601025\""),
              std::string::npos);
}

TEST(ApiRouter, DocsListTheOperationsTheClientLooksUp)
{
    FakeBackend backend;
    ApiRouter router(backend);
    const nlohmann::json docs = nlohmann::json::parse(router.Route(Get("/api/docs")).body);
    // Paths in the document leave out the /api prefix that requests carry.
    const nlohmann::json& op = docs["paths"]["/services/{id}/stream"];
    EXPECT_EQ(op["get"]["operationId"], "getServiceStream");
    EXPECT_EQ(op["get"]["tags"][0], "stream");
    // The id parameter sits on the path itself, beside get, while the query filters of /programs
    // sit inside its get operation.
    EXPECT_EQ(op["parameters"][0]["name"], "id");
    EXPECT_EQ(op["parameters"][0]["in"], "path");
    EXPECT_EQ(docs["paths"]["/programs"]["get"]["parameters"].size(), 3u);
}
