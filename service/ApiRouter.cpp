/*
 * Answers API requests by matching the split path against known routes and building the reply from
 * what the backend supplies. Route hands schedule paths over first, because they accept writing
 * methods, and lets just GET and HEAD through to the rest. The handlers check path parts and ids,
 * look the item up in the catalog and return JSON, playlist or guide text, or an error. Stream
 * paths end in StreamReply, which returns a filled order and opens nothing itself. The router
 * holds no state besides its backend reference, so requests don't depend on one another.
 */
#include "service/ApiRouter.h"

#include "service/ApiJson.h"
#include "service/CCatalog.h"
#include "service/CTuner.h"
#include "platform/ResidentSize.h"

#include <sstream>

namespace torvex {

namespace {

// Empty pieces are dropped, so "/api//services/" gives the same two parts as "/api/services". The
// handlers can then tell routes apart by the number of parts.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/')) {
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

ApiReply JsonReply(const Json& j, int status = 200)
{
    ApiReply r;
    r.status = status;
    r.body = DumpJson(j);
    return r;
}

// The comparison is case-sensitive: "gr" is refused.
bool ValidType(const std::string& t) { return t == "GR" || t == "BS" || t == "CS" || t == "SKY"; }

// A channel string as clients send it: what a configuration may hold.
bool ValidChannel(const std::string& c)
{
    // The digits stay text and are later compared as text, so "027" and "27" both pass here but
    // name different channels.
    return !c.empty() && c.size() <= 16 && c.find_first_not_of("0123456789") == std::string::npos;
}

// Host header as the playlist's URLs may carry it: a name or address and a
// port, nothing that could break out of the URL.
std::string BaseUrl(const ApiRequest& r)
{
    // The key is in lower case because ApiRequest stores header names that way.
    auto it = r.headers.find("host");
    std::string host = it == r.headers.end() ? "" : it->second;
    // A missing, overlong or oddly written host is replaced as a whole by a fixed loopback one,
    // not repaired. A quote, slash or blank is enough, since the result is put inside a quoted
    // attribute in Playlist.
    if (host.empty() || host.size() > 255 ||
        host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") !=
            std::string::npos)
        host = "127.0.0.1:40772";
    return "http://" + host;
}

}  // namespace

std::optional<uint64_t> ApiRouter::ParseId(const std::string& text, uint64_t max)
{
    // The limit of 19 digits keeps std::stoull from throwing: the largest such number,
    // 9999999999999999999, still fits in 64 bits. Leading zeros count towards the 19 but are
    // otherwise harmless, "007" giving 7.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const uint64_t v = std::stoull(text);
    // The range is checked here so that callers can narrow the result: with a max of 65535,
    // "70000" gives nothing instead of wrapping to 4464.
    if (v > max)
        return std::nullopt;
    return v;
}

ApiReply ApiRouter::Error(int status, const std::string& reason)
{
    // The status is given twice, once for the JSON body and once for the HTTP reply.
    return JsonReply({{"code", status}, {"reason", reason}, {"errors", Json::array()}}, status);
}

ApiReply ApiRouter::Route(const ApiRequest& r) const
{
    const std::vector<std::string> parts = SplitPath(r.path);
    // This has to come before the method check below, which would turn away the POST and DELETE
    // that RouteSchedule takes. The size test comes first because parts[2] is read.
    if (parts.size() >= 3 && parts[0] == "api" && parts[1] == "torvex" &&
        (parts[2] == "reservations" || parts[2] == "recordings"))
        return RouteSchedule(r, parts);
    if (r.method != "GET" && r.method != "HEAD")
        return Error(405, "method not allowed");
    if (parts.empty() || parts[0] != "api")
        return Error(404, "not found");
    // From here on parts[1] exists, and the handlers below rely on having at least two parts.
    if (parts.size() == 1)
        return Error(404, "not found");
    const std::string& what = parts[1];
    if (what == "docs" && parts.size() == 2)
        return JsonReply(ApiDocs());
    if (what == "version" && parts.size() == 2)
        return JsonReply({{"current", "0.1.0"}, {"latest", "0.1.0"}});
    if (what == "status" && parts.size() == 2)
        return Status();
    if (what == "tuners" && parts.size() == 2)
        return Tuners();
    if (what == "channels")
        return RouteChannels(r, parts);
    if (what == "services")
        return RouteServices(r, parts);
    if (what == "programs")
        return RoutePrograms(r, parts);
    if (what == "torvex" && parts.size() == 3 && parts[2] == "reception")
        return Reception();
    if (what == "iptv" && parts.size() == 3 && parts[2] == "playlist")
        return Playlist(r);
    if (what == "iptv" && parts.size() == 3 && parts[2] == "xmltv")
        return Xmltv();
    return Error(404, "not found");
}

// The caller fills in the type, channel, service and time bounds, and this adds the decode flag
// from the query. A bad flag is reported as 400 before the backend is asked, and a channel that no
// tuner can receive as 503.
ApiReply ApiRouter::StreamReply(const ApiRequest& r, StreamOrder order) const
{
    if (auto it = r.query.find("decode"); it != r.query.end()) {
        if (it->second != "0" && it->second != "1")
            return Error(400, "decode must be 0 or 1");
        order.decode = it->second == "1";
    }
    if (!backend_.Receivable(order.type, order.channel))
        return Error(503, "no tuner can receive " + order.type + "/" + order.channel);
    ApiReply reply;
    reply.contentType = "video/MP2T";
    reply.stream = true;
    reply.order = order;
    return reply;
}

ApiReply ApiRouter::RouteChannels(const ApiRequest& r, const std::vector<std::string>& p) const
{
    const CCatalog& catalog = backend_.Catalog();
    // Two parts list the channels of any type, three just those of the type in the path.
    if (p.size() == 2 || p.size() == 3) {
        if (p.size() == 3 && !ValidType(p[2]))
            return Error(400, "unknown channel type");
        Json list = Json::array();
        const std::string type = p.size() == 3 ? p[2] : "";
        for (const CatalogChannel& c : catalog.Channels()) {
            // The path's type and the query's type must both match, so /channels/GR?type=BS gives
            // an empty list. Query values are compared and not checked here: an unknown one
            // matches nothing and is no error.
            auto q = r.query.find("type");
            if ((!type.empty() && c.type != type) || (q != r.query.end() && q->second != c.type))
                continue;
            if (auto ch = r.query.find("channel"); ch != r.query.end() && ch->second != c.channel)
                continue;
            list.push_back(ChannelJson(c));
        }
        return JsonReply(list);
    }
    // The branch above has returned for two and three parts, so p[2] and p[3] exist.
    if (!ValidType(p[2]) || !ValidChannel(p[3]))
        return Error(400, "bad channel type or channel");
    const std::optional<CatalogChannel> channel = catalog.FindChannel(p[2], p[3]);
    if (!channel)
        return Error(404, "no such channel");
    if (p.size() == 4)
        return JsonReply(ChannelJson(*channel));
    // Service id 0 in the order asks for the whole channel.
    if (p.size() == 5 && p[4] == "stream")
        return StreamReply(r, {p[2], p[3], 0, false, 0, 0});
    // Four parts were answered above, so p[4] exists. Past this line it is "services", with five
    // to seven parts.
    if (p[4] != "services" || p.size() > 7)
        return Error(404, "not found");
    if (p.size() == 5) {
        Json list = Json::array();
        for (const CatalogService& s : channel->services)
            list.push_back(ServiceJson(s, true));
        return JsonReply(list);
    }
    const std::optional<uint64_t> sid = ParseId(p[5], 65535);
    if (!sid)
        return Error(400, "bad service id");
    // The search stays within this channel, so a service that exists on another channel gives a
    // 404 here.
    for (const CatalogService& s : channel->services) {
        if (s.serviceId != *sid)
            continue;
        if (p.size() == 6)
            return JsonReply(ServiceJson(s, true));
        // Six parts have just been answered, which leaves seven, so p[6] can be read.
        if (p[6] == "stream")
            return StreamReply(r, {p[2], p[3], s.serviceId, false, 0, 0});
        return Error(404, "not found");
    }
    return Error(404, "no such service");
}

ApiReply ApiRouter::ServiceList(const ApiRequest& r) const
{
    // The loop further down uses these entries by position, 0 to 2, so their order matters. The
    // optional tells "not asked for" from 0, so serviceId=0 is a real filter here, unlike in
    // ProgramList.
    struct NumberFilter {
        const char* name;
        uint64_t max;
        std::optional<uint64_t> value;
    } numbers[] = {{"serviceId", 65535, {}}, {"networkId", 65535, {}}, {"type", 255, {}}};
    for (NumberFilter& f : numbers) {
        if (auto it = r.query.find(f.name); it != r.query.end()) {
            f.value = ParseId(it->second, f.max);
            if (!f.value)
                return Error(400, std::string("bad ") + f.name);
        }
    }
    // Returns a pointer into the request's query, or null when the name is absent. The request
    // outlives the list being built, so no copy is needed.
    auto text = [&](const char* name) -> const std::string* {
        auto it = r.query.find(name);
        return it == r.query.end() ? nullptr : &it->second;
    };
    const std::string* name = text("name");
    const std::string* channelType = text("channel.type");
    const std::string* channel = text("channel.channel");
    Json list = Json::array();
    for (const CatalogService& s : backend_.Catalog().Services()) {
        // A service has to pass each filter given. Type is measured against the constant 1 that
        // ServiceJson reports, so type=2 empties the list. The name matches as a case-sensitive
        // part of the service name, the channel fields as a whole.
        if ((numbers[0].value && s.serviceId != *numbers[0].value) ||
            (numbers[1].value && s.networkId != *numbers[1].value) || (numbers[2].value && *numbers[2].value != 1) ||
            (name && s.name.find(*name) == std::string::npos) || (channelType && s.type != *channelType) ||
            (channel && s.channel != *channel))
            continue;
        list.push_back(ServiceJson(s, true));
    }
    return JsonReply(list);
}

ApiReply ApiRouter::RouteServices(const ApiRequest& r, const std::vector<std::string>& p) const
{
    if (p.size() == 2)
        return ServiceList(r);
    // The limit is the largest id possible, 65535 x 100000 + 65535. An id splits back by division:
    // 3273601024 is network 32736 and service 1024.
    const std::optional<uint64_t> id = ParseId(p[2], 6553565535ull);
    if (!id)
        return Error(400, "bad service id");
    const std::optional<CatalogService> s =
        backend_.Catalog().FindService(static_cast<uint16_t>(*id / 100000), static_cast<uint16_t>(*id % 100000));
    // The remainder can be as high as 99999, and the cast above wraps it, 70000 becoming 4464.
    // This test drops a service that was found under such a wrapped number.
    if (!s || *id % 100000 > 65535)
        return Error(404, "no such service");
    if (p.size() == 3)
        return JsonReply(ServiceJson(*s, true));
    if (p.size() == 4 && p[3] == "stream")
        return StreamReply(r, {s->type, s->channel, s->serviceId, false, 0, 0});
    return Error(404, "not found");
}

ApiReply ApiRouter::ProgramList(const ApiRequest& r) const
{
    // For the network and service 0 means any, which is how CCatalog::Events reads it. Event id 0
    // can be asked for, so haveEvent records whether the filter was given, and -1 is passed when
    // it wasn't.
    uint64_t filters[3] = {0, 0, 0};
    bool haveEvent = false;
    const char* names[] = {"networkId", "serviceId", "eventId"};
    for (int i = 0; i < 3; ++i) {
        auto it = r.query.find(names[i]);
        if (it == r.query.end())
            continue;
        const std::optional<uint64_t> v = ParseId(it->second, 65535);
        if (!v)
            return Error(400, std::string("bad ") + names[i]);
        filters[i] = *v;
        haveEvent = haveEvent || i == 2;
    }
    Json list = Json::array();
    for (const CatalogEvent& e :
         backend_.Catalog().Events(static_cast<uint16_t>(filters[0]), static_cast<uint16_t>(filters[1]),
                                   haveEvent ? static_cast<int32_t>(filters[2]) : -1))
        list.push_back(ProgramJson(e));
    return JsonReply(list);
}

ApiReply ApiRouter::RoutePrograms(const ApiRequest& r, const std::vector<std::string>& p) const
{
    if (p.size() == 2)
        return ProgramList(r);
    // The limit is the id with network, service and event at 65535 each, so the network part needs
    // no check of its own.
    const std::optional<uint64_t> id = ParseId(p[2], 655356553565535ull);
    if (!id)
        return Error(400, "bad programme id");
    // 327360102400123 splits into network 32736, service 1024 and event 123.
    const uint64_t nid = *id / 10000000000ull, sid = *id / 100000 % 100000, eid = *id % 100000;
    // Service and event take five digits each and can reach 99999, so they are checked before the
    // casts below could wrap them onto another programme.
    if (sid > 65535 || eid > 65535)
        return Error(404, "no such programme");
    const std::optional<CatalogEvent> e = backend_.Catalog().FindEvent(
        static_cast<uint16_t>(nid), static_cast<uint16_t>(sid), static_cast<uint16_t>(eid));
    if (!e)
        return Error(404, "no such programme");
    if (p.size() == 3)
        return JsonReply(ProgramJson(*e));
    if (p.size() != 4 || p[3] != "stream")
        return Error(404, "not found");
    // An event doesn't say which channel carries it; the type and channel for the order come from
    // the service. Events and services are stored apart, so an event can be known while its
    // service is not.
    const std::optional<CatalogService> s = backend_.Catalog().FindService(e->networkId, e->record.serviceId);
    if (!s)
        return Error(404, "no such service");
    const int64_t start = UnixMs(e->record.start.mjd, e->record.start.seconds);
    // An unknown end becomes 0, which StreamOrder takes as not bounded and which skips the test
    // below. A programme that hasn't begun is accepted, its start time going into the order.
    const int64_t end = HasKnownEnd(e->record) ? UnixMs(e->record.end.mjd, e->record.end.seconds) : 0;
    if (end && end <= backend_.NowMs())
        return Error(404, "the programme has ended");
    return StreamReply(r, {s->type, s->channel, s->serviceId, false, start, end});
}

ApiReply ApiRouter::Status() const
{
    const std::vector<TunerInfo> tuners = backend_.Tuners();
    int running = 0;
    for (const TunerInfo& t : tuners)
        running += t.running ? 1 : 0;
    const CCatalog& catalog = backend_.Catalog();
    const uint64_t rss = ResidentBytes();
    // The time, pid, resident size, event count and number of running tuners are read now; the
    // other figures are constants that fill out the object.
    return JsonReply({
        {"time", backend_.NowMs()},
        {"version", "0.1.0"},
        {"process",
         {{"arch", "x64"},
          {"platform", "linux"},
          {"versions", Json::object()},
          {"env", Json::object()},
          {"pid", getpid()},
          {"memoryUsage", {{"rss", rss}, {"heapTotal", 0}, {"heapUsed", 0}}}}},
        {"epg", {{"gatheringNetworks", Json::array()}, {"storedEvents", catalog.EventCount()}}},
        {"streamCount", {{"tunerDevice", running}, {"tsFilter", 0}, {"decoder", 0}}},
        {"errorCount", {{"uncaughtException", 0}, {"unhandledRejection", 0}, {"bufferOverflow", 0},
                        {"tunerDeviceRespawn", 0}}},
    });
}

ApiReply ApiRouter::Tuners() const
{
    Json list = Json::array();
    for (const TunerInfo& t : backend_.Tuners())
        list.push_back(TunerJson(t));
    return JsonReply(list);
}

ApiReply ApiRouter::RouteSchedule(const ApiRequest& r, const std::vector<std::string>& p) const
{
    ScheduleApi* schedule = backend_.Schedule();
    if (!schedule)
        return Error(404, "the service runs no schedule");
    // HEAD counts as GET, as it does in Route, whose method check these paths have bypassed.
    const bool get = r.method == "GET" || r.method == "HEAD";
    if (p[2] == "recordings") {
        // The method is checked before the rest of the path, so a POST below recordings is a 405
        // whatever follows.
        if (!get)
            return Error(405, "method not allowed");
        if (p.size() == 3)
            return schedule->List(true);
        if (p.size() != 5 || p[4] != "log")
            return Error(404, "not found");
        const std::optional<uint64_t> index = ParseId(p[3], 9999);
        if (!index)
            return Error(400, "bad recording index");
        return schedule->RecordingLog(static_cast<uint32_t>(*index));
    }
    // Without an index, GET lists what is not finished and POST adds a reservation from the body.
    if (p.size() == 3) {
        if (get)
            return schedule->List(false);
        return r.method == "POST" ? schedule->Add(r.body) : Error(405, "method not allowed");
    }
    if (p.size() != 4)
        return Error(404, "not found");
    const std::optional<uint64_t> index = ParseId(p[3], 9999);
    if (!index)
        return Error(400, "bad reservation index");
    // A single reservation can just be removed; reading one by its index is a 405.
    return r.method == "DELETE" ? schedule->Remove(static_cast<uint32_t>(*index)) : Error(405, "method not allowed");
}

ApiReply ApiRouter::Reception() const
{
    Json list = Json::array();
    for (const TunerInfo& t : backend_.Tuners()) {
        // Takes the two objects from TunerJson so that the figures agree with the tuner list. The
        // value is const, and operator[] on a const object requires the key to exist, so renaming
        // either key there must be followed here.
        const Json tuner = TunerJson(t);
        list.push_back({{"index", t.index}, {"name", t.name}, {"channel", tuner["channel"]},
                        {"clients", t.users.size()}, {"reception", tuner["reception"]}});
    }
    return JsonReply(list);
}

ApiReply ApiRouter::Playlist(const ApiRequest& r) const
{
    const std::string base = BaseUrl(r);
    // The header points players at the guide route that Xmltv answers.
    std::string m3u = "#EXTM3U url-tvg=\"" + base + "/api/iptv/xmltv\"\n";
    for (const CatalogService& s : backend_.Catalog().Services()) {
        const std::string id = std::to_string(ServiceItemId(s.networkId, s.serviceId));
        // A service whose name isn't known yet is listed under its id, so the entry is never
        // blank.
        std::string name = s.name.empty() ? id : s.name;
        // A line break would end the #EXTINF line early, and a comma separates the attributes from
        // the title, so both become blanks.
        for (char& ch : name) {
            if (ch == '\n' || ch == '\r' || ch == ',')
                ch = ' ';
        }
        m3u += "#EXTINF:-1 tvg-id=\"" + id + "\" group-title=\"" + s.type + "\"," + name + "\n";
        // The stream's URL must directly follow its #EXTINF line. It carries the same item id that
        // RouteServices takes apart.
        m3u += base + "/api/services/" + id + "/stream\n";
    }
    ApiReply reply;
    reply.contentType = "audio/x-mpegurl; charset=utf-8";
    reply.body = m3u;
    return reply;
}

ApiReply ApiRouter::Xmltv() const
{
    // Channel ids as the playlist's tvg-id, so that media centres pair them.
    GuideOptions options;
    options.channelIds = GuideChannelIds::ServiceItem;
    ApiReply reply;
    reply.contentType = "application/xml; charset=utf-8";
    reply.body = backend_.Catalog().Guide(options).Xmltv();
    return reply;
}

}  // namespace torvex
