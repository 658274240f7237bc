#include "cli/CliArgs.h"
#include "cli/CliCommand.h"
#include "cli/FileFeed.h"
#include "cli/JstTime.h"
#include "cli/LiveSource.h"

#include "app/MjdTime.h"
#include "ts/AribNames.h"
#include "ts/AribToUtf8.h"
#include "ts/CEventStore.h"
#include "ts/CTsProcessor.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

// torvex-cli epg: every event of the engine's store after a whole file, as
// text, JSON or XMLTV. Broadcast times are JST and are printed as such.

namespace {

enum class EpgFormat { Text, Json, Xmltv };

struct EpgOptions {
    EpgFormat format = EpgFormat::Text;
    bool fullWidth = false;  // keep letters and digits sent full-width as sent
    std::string input;
};

bool ParseEpgOptions(const std::vector<std::string>& args, EpgOptions& o, bool live)
{
    for (const std::string& a : args) {
        if (a == "--json" || a == "--xmltv") {
            o.format = a == "--json" ? EpgFormat::Json : EpgFormat::Xmltv;
        } else if (a == "--fullwidth") {
            o.fullWidth = true;
        } else if (!TakeInputArgument("torvex-cli epg", a, o.input)) {
            return false;
        }
    }
    if (live && !o.input.empty()) {
        std::fprintf(stderr, "torvex-cli epg: give either a file or --device\n");
        return false;
    }
    if (o.input.empty() && !live) {
        std::fprintf(stderr, "torvex-cli epg: no input given (a file, or - for standard input)\n");
        return false;
    }
    return true;
}

// An event as the guide shows it: with the end the store knows for it.
struct GuideEvent {
    EventRecord record;
    std::optional<MjdTime> end;  // empty while the event is still open
};

using Guide = std::map<uint16_t, std::vector<GuideEvent>>;

// Every service's events, by service, then start.
Guide CollectEvents(CEventStore& store)
{
    Guide all;
    for (uint16_t serviceId : store.ServiceIds()) {
        EventRecord* events = nullptr;
        uint32_t count = 0;
        if (!store.ExportSorted(store.FindServiceTable(serviceId, 0), &events, &count))
            continue;
        std::vector<GuideEvent> list;
        for (uint32_t i = 0; i < count; ++i) {
            MjdTime end{};
            const bool known = store.GetEffectiveEnd(serviceId, events[i], &end);
            list.push_back({events[i], known ? std::optional<MjdTime>(end) : std::nullopt});
        }
        CEventStore::FreeEventArray(events, count);
        if (!list.empty())
            all[serviceId] = std::move(list);
    }
    return all;
}

// Broadcast text as XML character data: markup characters escaped, and the
// control characters that XML 1.0 cannot carry left out.
std::string XmlEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t' || ch == '\n' || ch == '\r')
                out += ch;
            break;
        }
    }
    return out;
}

std::string ChannelId(uint16_t serviceId)
{
    return std::to_string(serviceId) + ".torvex";
}

// Export text with the letters and digits sent full-width turned to ASCII,
// unless the user asked for them as sent.
std::string Text(const std::string& text, const EpgOptions& o)
{
    return o.fullWidth ? text : FoldFullWidthAlphanumerics(text);
}

// The short text, then the extended items as "heading: text" lines.
std::string Description(const EventRecord& e, const EpgOptions& o)
{
    std::string desc = Text(e.summary, o);
    for (const ExtendedItem& item : e.extended) {
        if (!desc.empty())
            desc += '\n';
        desc += item.heading.empty() ? Text(item.text, o) : Text(item.heading, o) + ": " + Text(item.text, o);
    }
    return desc;
}

// What the title says about the episode: its on-screen number (第N回, 第N話,
// #N), that number, and the words in 「」 after it as the episode's title.
struct Episode {
    std::string onscreen;
    int number = 0;
    std::string subTitle;
};

int LeadingNumber(const std::string& s, size_t at, size_t* end)
{
    int n = 0;
    size_t i = at;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 100000)
        n = n * 10 + (s[i++] - '0');
    *end = i;
    return i > at ? n : 0;
}

Episode FindEpisode(const std::string& title)
{
    Episode ep;
    for (size_t at = title.find("第"); at != std::string::npos && ep.number == 0; at = title.find("第", at + 1)) {
        size_t end = 0;
        const int n = LeadingNumber(title, at + 3, &end);
        for (const char* unit : {"回", "話"}) {
            if (n > 0 && title.compare(end, 3, unit) == 0) {
                ep = {title.substr(at, end + 3 - at), n, {}};
                break;
            }
        }
    }
    for (size_t at = title.find('#'); at != std::string::npos && ep.number == 0; at = title.find('#', at + 1)) {
        size_t end = 0;
        if (const int n = LeadingNumber(title, at + 1, &end); n > 0)
            ep = {title.substr(at, end - at), n, {}};
    }
    const size_t open = title.find("「");
    const size_t close = open == std::string::npos ? open : title.find("」", open);
    if (ep.number > 0 && close != std::string::npos)
        ep.subTitle = title.substr(open + 3, close - open - 3);
    return ep;
}

bool HasSymbol(const std::string& text, const char* symbol)
{
    return text.find(symbol) != std::string::npos;
}

constexpr const char* kSymbolNew = "\U0001F21F";        // [新]
constexpr const char* kSymbolFinal = "\U0001F221";      // [終]
constexpr const char* kSymbolRepeat = "\U0001F21E";     // [再]
constexpr const char* kSymbolPremiere = "\U0001F220";   // [初]

nlohmann::ordered_json GenresJson(const EventRecord& e)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Genre& g : e.genres) {
        list.push_back({{"level1", g.level1}, {"level2", g.level2}, {"name", GenreName(g.level1)},
                        {"subName", SubGenreName(g.level1, g.level2)}, {"category", GenreEnglishName(g.level1)}});
    }
    return list;
}

nlohmann::ordered_json ComponentsJson(const EventRecord& e)
{
    nlohmann::ordered_json video = nlohmann::ordered_json::array();
    for (const VideoComponent& v : e.video) {
        video.push_back({{"streamContent", v.streamContent}, {"componentType", v.componentType},
                         {"resolution", VideoResolutionName(v.componentType)},
                         {"aspect", VideoAspectName(v.componentType)}});
    }
    nlohmann::ordered_json audio = nlohmann::ordered_json::array();
    for (const AudioComponent& a : e.audio) {
        nlohmann::ordered_json languages = nlohmann::ordered_json::array();
        for (const char* l : {a.language, a.language2})
            if (l[0])
                languages.push_back(l);
        audio.push_back({{"componentType", a.componentType}, {"mode", AudioModeName(a.componentType)},
                         {"samplingRate", a.samplingRate}, {"languages", languages}});
    }
    return {{"video", video}, {"audio", audio}};
}

nlohmann::ordered_json EventJson(uint16_t serviceId, const GuideEvent& g, const EpgOptions& o)
{
    const EventRecord& e = g.record;
    nlohmann::ordered_json extended = nlohmann::ordered_json::array();
    for (const ExtendedItem& item : e.extended)
        extended.push_back({{"heading", Text(item.heading, o)}, {"text", Text(item.text, o)}});
    const nlohmann::ordered_json components = ComponentsJson(e);
    return {
        {"serviceId", serviceId},
        {"eventId", e.eventId},
        {"kind", e.kind},
        {"version", e.version},
        {"start", IsoJst(e.start)},
        {"end", g.end ? nlohmann::ordered_json(IsoJst(*g.end)) : nlohmann::ordered_json(nullptr)},
        {"durationSeconds",
         e.durationSeconds < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(e.durationSeconds)},
        {"name", e.name},
        {"text", e.text},
        {"title", Text(e.title, o)},
        {"summary", Text(e.summary, o)},
        {"extended", extended},
        {"genres", GenresJson(e)},
        {"video", e.videoComponentType},
        {"audio", e.audioComponentType},
        {"videoComponents", components["video"]},
        {"audioComponents", components["audio"]},
    };
}

void PrintJson(const Guide& all, const EpgOptions& o)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& [serviceId, events] : all)
        for (const GuideEvent& g : events)
            list.push_back(EventJson(serviceId, g, o));
    std::printf("%s\n", list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

void PrintXmlElement(const char* indent, const char* name, const std::string& text, const char* attributes = "")
{
    std::printf("%s<%s%s>%s</%s>\n", indent, name, attributes, XmlEscape(text).c_str(), name);
}

void PrintXmltvCategories(const EventRecord& e)
{
    for (const Genre& g : e.genres) {
        if (const char* ja = GenreName(g.level1); ja[0])
            PrintXmlElement("    ", "category", ja, " lang=\"ja\"");
        if (const char* sub = SubGenreName(g.level1, g.level2); sub[0])
            PrintXmlElement("    ", "category", sub, " lang=\"ja\"");
        if (const char* en = GenreEnglishName(g.level1); en[0])
            PrintXmlElement("    ", "category", en, " lang=\"en\"");
    }
}

void PrintXmltvEpisode(const Episode& ep)
{
    if (ep.number <= 0)
        return;
    std::printf("    <episode-num system=\"xmltv_ns\">.%d.</episode-num>\n", ep.number - 1);
    PrintXmlElement("    ", "episode-num", ep.onscreen, " system=\"onscreen\"");
}

void PrintXmltvComponents(const EventRecord& e)
{
    if (!e.video.empty()) {
        const VideoComponent& v = e.video.front();
        std::printf("    <video>\n      <present>yes</present>\n");
        if (const char* aspect = VideoAspectName(v.componentType); aspect[0] && aspect[0] != '>')
            PrintXmlElement("      ", "aspect", aspect);
        if (const char* quality = VideoResolutionName(v.componentType); quality[0])
            PrintXmlElement("      ", "quality", quality);
        std::printf("    </video>\n");
    }
    if (!e.audio.empty()) {
        std::printf("    <audio>\n      <present>yes</present>\n");
        if (const char* stereo = AudioXmltvStereo(e.audio.front().componentType); stereo[0])
            PrintXmlElement("      ", "stereo", stereo);
        std::printf("    </audio>\n");
    }
}

void PrintXmltvFlags(const std::string& title)
{
    if (HasSymbol(title, kSymbolRepeat))
        std::printf("    <previously-shown />\n");
    if (HasSymbol(title, kSymbolPremiere))
        std::printf("    <premiere />\n");
    if (HasSymbol(title, kSymbolFinal))
        std::printf("    <last-chance />\n");
    if (HasSymbol(title, kSymbolNew))
        std::printf("    <new />\n");
}

void PrintXmltvProgramme(uint16_t serviceId, const GuideEvent& g, const EpgOptions& o)
{
    const EventRecord& e = g.record;
    const std::string title = Text(e.title.empty() ? std::string(e.name) : e.title, o);
    std::printf("  <programme start=\"%s\" stop=\"%s\" channel=\"%s\">\n", XmltvJst(e.start).c_str(),
                XmltvJst(*g.end).c_str(), ChannelId(serviceId).c_str());
    PrintXmlElement("    ", "title", title, " lang=\"ja\"");
    const Episode ep = FindEpisode(title);
    if (!ep.subTitle.empty())
        PrintXmlElement("    ", "sub-title", ep.subTitle, " lang=\"ja\"");
    if (const std::string desc = Description(e, o); !desc.empty())
        PrintXmlElement("    ", "desc", desc, " lang=\"ja\"");
    PrintXmltvCategories(e);
    PrintXmltvEpisode(ep);
    PrintXmltvComponents(e);
    PrintXmltvFlags(title);
    std::printf("  </programme>\n");
}

void PrintXmltv(const Guide& all, const std::vector<ServiceNameEntry>& names, const EpgOptions& o)
{
    std::map<uint16_t, std::string> channels;
    for (const ServiceNameEntry& n : names)
        channels[n.serviceId] = n.name;
    for (const auto& [serviceId, events] : all)
        channels.try_emplace(serviceId, std::to_string(serviceId));

    std::printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n");
    std::printf("<tv generator-info-name=\"torvex\">\n");
    for (const auto& [serviceId, name] : channels) {
        std::printf("  <channel id=\"%s\">\n", ChannelId(serviceId).c_str());
        PrintXmlElement("    ", "display-name", name.empty() ? std::to_string(serviceId) : name, " lang=\"ja\"");
        PrintXmlElement("    ", "display-name", std::to_string(serviceId));
        std::printf("  </channel>\n");
    }
    // A programme without a stop is dropped by media centres: an event stays
    // out until the next one of its service tells where it ends.
    for (const auto& [serviceId, events] : all)
        for (const GuideEvent& g : events)
            if (g.end)
                PrintXmltvProgramme(serviceId, g, o);
    std::printf("</tv>\n");
}

// "YYYY-MM-DD" and "hh:mm" of a broadcast time.
std::string DayOf(const MjdTime& t)
{
    return IsoJst(t).substr(0, 10);
}

std::string ClockOf(const MjdTime& t)
{
    return IsoJst(t).substr(11, 5);
}

// A readable guide: a heading per service and day, then one line a programme
// with its times, title and genre.
void PrintText(const Guide& all, const std::vector<ServiceNameEntry>& names, const EpgOptions& o)
{
    std::map<uint16_t, std::string> serviceNames;
    for (const ServiceNameEntry& n : names)
        serviceNames[n.serviceId] = n.name;
    for (const auto& [serviceId, events] : all) {
        const std::string& name = serviceNames[serviceId];
        std::printf("%s%s (service %u)\n", serviceId == all.begin()->first ? "" : "\n",
                    name.empty() ? "?" : name.c_str(), serviceId);
        std::string day;
        for (const GuideEvent& g : events) {
            const EventRecord& e = g.record;
            if (DayOf(e.start) != day) {
                day = DayOf(e.start);
                std::printf("  %s\n", day.c_str());
            }
            const std::string end = g.end ? ClockOf(*g.end) : "     ";
            const std::string genre = e.genres.empty() ? "" : std::string("  [") + GenreName(e.genres[0].level1) + "]";
            std::printf("    %s-%s  %s%s\n", ClockOf(e.start).c_str(), end.c_str(),
                        Text(e.title.empty() ? std::string(e.name) : e.title, o).c_str(), genre.c_str());
        }
    }
}

int RunEpg(const std::vector<std::string>& args)
{
    EpgOptions options;
    std::vector<std::string> rest = args;
    LiveOptions live;
    if (!TakeLiveOptions(rest, live, "epg") || !ParseEpgOptions(rest, options, !live.device.empty()))
        return kExitUsage;
    CTsProcessor engine;
    engine.SetDecodePsi(1);
    engine.SetProcessEpg(1);
    TsStats stats;
    if (!live.device.empty()) {
        if (const int rc = RunLive(live, "epg", engine, stats); rc != kExitOk)
            return rc;
    } else if (!FeedEngine("epg", options.input, engine, stats)) {
        return kExitInput;
    }
    engine.Finish(&stats);
    const Guide all = CollectEvents(engine.Events());
    const std::vector<ServiceNameEntry> names = engine.GetServiceNames();
    if (all.empty() && names.empty()) {
        std::fprintf(stderr, "torvex-cli epg: the input holds no programme information (no SDT and no EIT)\n");
        return kExitInput;
    }
    switch (options.format) {
    case EpgFormat::Json: PrintJson(all, options); break;
    case EpgFormat::Xmltv: PrintXmltv(all, names, options); break;
    case EpgFormat::Text: PrintText(all, names, options); break;
    }
    return kExitOk;
}

const CliRegistrar registrar("epg", "epg FILE|-|--device ... [--json | --xmltv] [--fullwidth]   list the programme events of a stream", &RunEpg);

}  // namespace
