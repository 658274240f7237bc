/*
 * Turns catalog and tuner records into the JSON objects that the HTTP API answers with. Each
 * converter reads one record and returns a new value, so nothing is shared between calls and no
 * order of calls is needed. ApiRouter picks the converter for a path, gathers the results into a
 * list where one is asked for, and has DumpJson make the reply's text. The API description is
 * built in the same way, but from a fixed table of operations instead of live data.
 */
#include "service/ApiJson.h"

#include "service/CCatalog.h"
#include "service/CTuner.h"

#include <sstream>

namespace torvex {

// The day is made signed before the epoch is taken off, so a date before 1970 gives a negative
// result instead of wrapping. Day 60000 at 0 seconds: 19413 days x 86400 - 32400 = 1677250800,
// returned as 1677250800000.
int64_t UnixMs(uint32_t mjd, uint32_t seconds)
{
    constexpr int64_t kUnixEpochMjd = 40587;
    constexpr int64_t kJstOffset = 9 * 3600;
    return ((static_cast<int64_t>(mjd) - kUnixEpochMjd) * 86400 + seconds - kJstOffset) * 1000;
}

Json ServiceJson(const CatalogService& s, bool withChannel)
{
    // The type is a constant 1, and ApiRouter::ServiceList compares its type filter with the same
    // number, so the two have to change together.
    Json j = {
        {"id", ServiceItemId(s.networkId, s.serviceId)},
        {"serviceId", s.serviceId},
        {"networkId", s.networkId},
        {"name", s.name},
        {"type", 1},
        {"hasLogoData", false},
    };
    if (withChannel)
        j["channel"] = {{"type", s.type}, {"channel", s.channel}};
    return j;
}

Json ChannelJson(const CatalogChannel& c)
{
    // Starting from an explicit array makes a channel without services give [] and not null. The
    // entries are a shorter form than ServiceJson gives, without type, logo flag or channel.
    Json services = Json::array();
    for (const CatalogService& s : c.services)
        services.push_back({{"id", ServiceItemId(s.networkId, s.serviceId)},
                            {"serviceId", s.serviceId},
                            {"networkId", s.networkId},
                            {"name", s.name}});
    return {{"type", c.type}, {"channel", c.channel}, {"name", c.name}, {"services", services}};
}

Json ProgramJson(const CatalogEvent& e)
{
    const EventRecord& r = e.record;
    // A negative duration marks an open end and is sent as 1. Otherwise seconds become
    // milliseconds, 1800 giving 1800000, widened to 64 bits before the multiplication so that a
    // long programme can't overflow.
    Json j = {
        {"id", ProgramItemId(e.networkId, r.serviceId, r.eventId)},
        {"eventId", r.eventId},
        {"serviceId", r.serviceId},
        {"networkId", e.networkId},
        {"startAt", UnixMs(r.start.mjd, r.start.seconds)},
        // An end that is not announced: the API's "unknown" duration.
        {"duration", r.durationSeconds < 0 ? 1 : static_cast<int64_t>(r.durationSeconds) * 1000},
        {"isFree", true},
        {"name", r.name},
        {"description", r.text},
    };
    // A component type of 0 counts as not known, and the whole video or audio object is then left
    // out.
    if (r.videoComponentType)
        j["video"] = {{"componentType", r.videoComponentType}};
    if (r.audioComponentType)
        j["audio"] = {{"componentType", r.audioComponentType}};
    return j;
}

Json TunerJson(const TunerInfo& t)
{
    Json types = Json::array();
    std::istringstream in(t.types);
    // Splits at commas, trims spaces and drops blank pieces: "GR, BS ,,CS" gives GR, BS and CS.
    for (std::string type; std::getline(in, type, ',');) {
        const size_t b = type.find_first_not_of(' ');
        if (b != std::string::npos)
            types.push_back(type.substr(b, type.find_last_not_of(' ') - b + 1));
    }
    Json users = Json::array();
    for (const TunerUserInfo& u : t.users)
        users.push_back({{"id", u.id},
                         {"priority", 0},
                         {"agent", u.agent},
                         {"droppedPackets", u.droppedPackets},
                         {"deliveredBytes", u.deliveredBytes}});
    // isFree and isUsing depend on the user list alone, isAvailable on the fault flag alone, so a
    // faulted tuner without users is free but not available. The channel is null unless the tuner
    // runs. ApiRouter::Reception reads "channel" and "reception" back by name.
    return {
        {"index", t.index},
        {"name", t.name},
        {"types", types},
        {"command", t.device},
        {"pid", -1},
        {"users", users},
        {"isAvailable", !t.fault},
        {"isRemote", t.device.rfind("http://", 0) == 0},
        {"isFree", t.users.empty()},
        {"isUsing", !t.users.empty()},
        {"isFault", t.fault},
        {"channel", t.running ? Json{{"type", t.type}, {"channel", t.channel}} : Json(nullptr)},
        {"reception", {{"bitrate", t.rate * 8},
                       {"packetSize", t.stats.packetSize},
                       {"continuityErrors", t.stats.continuityErrors},
                       {"syncErrors", t.stats.syncErrors},
                       {"scrambledPackets", t.stats.scrambledPackets}}},
    };
}

namespace {

Json Param(const char* name, const char* in, const char* type, bool required)
{
    return {{"name", name}, {"in", in}, {"type", type}, {"required", required}};
}

struct Operation {
    const char* path;
    const char* id;
    const char* tag;
    std::vector<const char*> query;  // query parameters besides those in the path
};

}  // namespace

Json ApiDocs()
{
    // Nothing ties this table to ApiRouter::Route; a path added or renamed there has to be entered
    // here by hand to show up in the description.
    const std::vector<Operation> ops = {
        {"/version", "checkVersion", "version", {}},
        {"/status", "getStatus", "status", {}},
        {"/channels", "getChannels", "channels", {"type", "channel", "name"}},
        {"/channels/{type}", "getChannelsByType", "channels", {"channel", "name"}},
        {"/channels/{type}/{channel}", "getChannel", "channels", {}},
        {"/channels/{type}/{channel}/services", "getServicesByChannel", "services", {}},
        {"/channels/{type}/{channel}/services/{sid}", "getServiceByChannel", "services", {}},
        {"/channels/{type}/{channel}/stream", "getChannelStream", "stream", {"decode"}},
        {"/channels/{type}/{channel}/services/{sid}/stream", "getServiceStreamByChannel", "stream", {"decode"}},
        {"/services", "getServices", "services",
         {"serviceId", "networkId", "name", "type", "channel.type", "channel.channel"}},
        {"/services/{id}", "getService", "services", {}},
        {"/services/{id}/stream", "getServiceStream", "stream", {"decode"}},
        {"/programs", "getPrograms", "programs", {"networkId", "serviceId", "eventId"}},
        {"/programs/{id}", "getProgram", "programs", {}},
        {"/programs/{id}/stream", "getProgramStream", "stream", {"decode"}},
        {"/tuners", "getTuners", "tuners", {}},
        {"/tuners/{index}", "getTuner", "tuners", {}},
    };
    Json paths = Json::object();
    for (const Operation& op : ops) {
        Json pathParams = Json::array();
        const std::string path = op.path;
        // Takes the parameter names from the path itself. In "/channels/{type}/{channel}" the
        // first brace is at 10 and its partner at 15, so 4 characters from 11 give "type"; the
        // next search starts at 11 and finds "{channel}".
        for (size_t at = path.find('{'); at != std::string::npos; at = path.find('{', at + 1)) {
            const std::string name = path.substr(at + 1, path.find('}', at) - at - 1);
            pathParams.push_back(Param(name.c_str(), "path", "string", true));
        }
        Json params = Json::array();
        for (const char* q : op.query)
            params.push_back(Param(q, "query", "string", false));
        if (std::string(op.tag) == "stream")
            params.push_back(Param("X-Mirakurun-Priority", "header", "integer", false));
        // Path parameters go beside "get", where they hold for the path as a whole, and the query
        // and header ones go inside it.
        paths[path] = {{"parameters", pathParams},
                       {"get", {{"operationId", op.id}, {"tags", Json::array({op.tag})}, {"parameters", params}}}};
    }
    return {{"swagger", "2.0"}, {"info", {{"title", "torvexd"}, {"version", "0.1.0"}}}, {"basePath", "/api"},
            {"paths", paths}};
}

std::string DumpJson(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace torvex
