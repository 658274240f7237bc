/*
 * Takes a copy of the stored events once, at construction, and renders that copy as JSON, XMLTV or
 * plain text on request. CollectEvents pairs each record with its effective end, and the three
 * output methods walk the result without going back to the store. Each output grows in a single
 * string that is passed down through the Print functions. Text is folded to ASCII letters and
 * digits according to the options first, and escaped for its format last.
 */
#include "ui/GuideExport.h"

#include "base/TextCodec.h"

#include "ts/AribNames.h"
#include "ts/AribToUtf8.h"
#include "ui/JstTime.h"

#include <nlohmann/json.hpp>

#include <cstdarg>
#include <cstdio>
#include <map>

namespace torvex {

// The programme guide as it leaves the program: JSON, XMLTV and a readable
// text. Broadcast times are JST and are written as such.

namespace {

void Appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats into a stack buffer first. vsnprintf returns the length the whole text needs without its
// terminator, so 1023 bytes still fit in the buffer, while 1024 take the second pass straight into
// the string.
void Appendf(std::string& out, const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A formatting error leaves the output as it was.
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof line) {
        out.append(line, static_cast<size_t>(n));
        return;
    }
    // Longer than the line buffer (a long description): format again in place.
    const size_t at = out.size();
    // The extra byte is room for the terminator that vsnprintf writes; the last resize cuts it off
    // again.
    out.resize(at + static_cast<size_t>(n) + 1);
    // The first vsnprintf has used up the argument list, so it must be started again before a
    // second pass.
    va_start(args, format);
    std::vsnprintf(out.data() + at, static_cast<size_t>(n) + 1, format, args);
    va_end(args);
    out.resize(at + static_cast<size_t>(n));
}

// Every service's events, by service, then start.
GuideEvents CollectEvents(CEventStore& store)
{
    GuideEvents all;
    for (uint16_t serviceId : store.ServiceIds()) {
        EventRecord* events = nullptr;
        uint32_t count = 0;
        // A service whose export fails is skipped, and the others are still collected.
        if (!store.ExportSorted(store.FindServiceTable(serviceId, 0), &events, &count))
            continue;
        std::vector<GuideEvent> list;
        for (uint32_t i = 0; i < count; ++i) {
            MjdTime end{};
            // An event without a known end stays in the guide with an empty optional. JSON then
            // writes null, the text guide leaves blanks and XMLTV omits the programme.
            const bool known = store.GetEffectiveEnd(serviceId, events[i], &end);
            list.push_back({events[i], known ? std::optional<MjdTime>(end) : std::nullopt});
        }
        // The records were copied into the list above, so the exported array can be released here,
        // with the count it was returned with.
        CEventStore::FreeEventArray(events, count);
        // Services without events get no key, so Empty can test the map alone and the text guide
        // prints no heading with nothing under it.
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
            // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
            // negative, compare below 0x20 and be dropped.
            if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t' || ch == '\n' || ch == '\r')
                out += ch;
            break;
        }
    }
    return out;
}

// Both the channel elements and the programmes' channel attributes take their id from here; the
// two must match for a programme to be assigned to its channel.
std::string ChannelId(uint16_t serviceId)
{
    return std::to_string(serviceId) + ".torvex";
}

// Export text with the letters and digits sent full-width turned to ASCII,
// unless the user asked for them as sent.
std::string Text(const std::string& text, const GuideOptions& o)
{
    return o.fullWidth ? text : FoldFullWidthAlphanumerics(text);
}

// The short text, then the extended items as "heading: text" lines.
std::string Description(const EventRecord& e, const GuideOptions& o)
{
    std::string desc = Text(e.summary, o);
    for (const ExtendedItem& item : e.extended) {
        if (!desc.empty())
            desc += '\n';
        // An item without a heading, such as the text outside the items of a descriptor, is
        // written without the colon.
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

// Reads decimal digits from at and sets end to the first byte not consumed. The limit is tested
// before each digit, so at most 999999 is reached and the int cannot overflow. Zero means no
// digits or a number of zero, and callers treat both as no episode.
int LeadingNumber(const std::string& s, size_t at, size_t* end)
{
    int n = 0;
    size_t i = at;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 100000)
        n = n * 10 + (s[i++] - '0');
    *end = i;
    return i > at ? n : 0;
}

// The first match wins, and the # form is tried only when no 第 form was found. In "第2章 第5話" the 2
// is followed by neither unit, so the search moves on to the next 第 and finds 5.
Episode FindEpisode(const std::string& title)
{
    Episode ep;
    for (size_t at = title.find("第"); at != std::string::npos && ep.number == 0; at = title.find("第", at + 1)) {
        size_t end = 0;
        const int n = LeadingNumber(title, at + 3, &end);
        // 第, 回 and 話 take three bytes each in UTF-8. For "第12回" at offset 0 the digits start at 3
        // and end at 5, so the on-screen text is the 8 bytes from 0.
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
    // Without an opening bracket close becomes npos too, so the single test below covers both
    // brackets.
    const size_t close = open == std::string::npos ? open : title.find("」", open);
    if (ep.number > 0 && close != std::string::npos)
        ep.subTitle = title.substr(open + 3, close - open - 3);
    return ep;
}

// A plain byte search is enough, because in valid UTF-8 the encoding of one character never occurs
// inside that of another.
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
    // Created explicitly as an array, so that an event without genres gives [] and not null.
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
        // The second language is empty unless the descriptor's multilingual flag was set, and a
        // code may also end up empty when its letters were left out.
        for (const char* l : {a.language, a.language2})
            if (l[0])
                languages.push_back(l);
        audio.push_back({{"componentType", a.componentType}, {"mode", AudioModeName(a.componentType)},
                         {"samplingRate", a.samplingRate}, {"languages", languages}});
    }
    return {{"video", video}, {"audio", audio}};
}

// The fields name and text are written as stored, whatever the options say, while title, summary
// and the extended items go through the full-width folding. End and duration are independent: an
// event of undefined duration has a null durationSeconds but may still have an end.
nlohmann::ordered_json EventJson(uint16_t serviceId, const GuideEvent& g, const GuideOptions& o)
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
        {"kindName", EventKindName(e.kind)},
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

void PrintJson(std::string& out, const GuideEvents& all, const GuideOptions& o)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& [serviceId, events] : all)
        for (const GuideEvent& g : events)
            list.push_back(EventJson(serviceId, g, o));
    // The dump is one compact line with Japanese kept as UTF-8. The replace handler puts U+FFFD in
    // place of invalid bytes; the default handler would throw and lose the whole export over one
    // bad text.
    Appendf(out, "%s\n", list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

// Only the text is escaped. Name and attributes go out as given, so they must already be valid
// markup, and attributes need their own leading space.
void PrintXmlElement(std::string& out, const char* indent, const char* name, const std::string& text, const char* attributes = "")
{
    Appendf(out, "%s<%s%s>%s</%s>\n", indent, name, attributes, XmlEscape(text).c_str(), name);
}

// Each genre gives up to three categories: main and sub genre in Japanese, then the main genre in
// English. Names that come back empty are skipped, so no empty element is written.
void PrintXmltvCategories(std::string& out, const EventRecord& e)
{
    for (const Genre& g : e.genres) {
        if (const char* ja = GenreName(g.level1); ja[0])
            PrintXmlElement(out, "    ", "category", ja, " lang=\"ja\"");
        if (const char* sub = SubGenreName(g.level1, g.level2); sub[0])
            PrintXmlElement(out, "    ", "category", sub, " lang=\"ja\"");
        if (const char* en = GenreEnglishName(g.level1); en[0])
            PrintXmlElement(out, "    ", "category", en, " lang=\"en\"");
    }
}

void PrintXmltvEpisode(std::string& out, const Episode& ep)
{
    if (ep.number <= 0)
        return;
    // The xmltv_ns system counts from zero and has the form season.episode.part, so episode 12
    // becomes ".11." with season and part left open.
    Appendf(out, "    <episode-num system=\"xmltv_ns\">.%d.</episode-num>\n", ep.number - 1);
    PrintXmlElement(out, "    ", "episode-num", ep.onscreen, " system=\"onscreen\"");
}

// Describes the first video and the first audio component only; JSON lists them all. An event
// without components gets no element, which leaves presence unstated.
void PrintXmltvComponents(std::string& out, const EventRecord& e)
{
    if (!e.video.empty()) {
        const VideoComponent& v = e.video.front();
        Appendf(out, "    <video>\n      <present>yes</present>\n");
        // An aspect name that starts with '>' is left out here, though JSON writes it as returned.
        if (const char* aspect = VideoAspectName(v.componentType); aspect[0] && aspect[0] != '>')
            PrintXmlElement(out, "      ", "aspect", aspect);
        if (const char* quality = VideoResolutionName(v.componentType); quality[0])
            PrintXmlElement(out, "      ", "quality", quality);
        Appendf(out, "    </video>\n");
    }
    if (!e.audio.empty()) {
        Appendf(out, "    <audio>\n      <present>yes</present>\n");
        if (const char* stereo = AudioXmltvStereo(e.audio.front().componentType); stereo[0])
            PrintXmlElement(out, "      ", "stereo", stereo);
        Appendf(out, "    </audio>\n");
    }
}

// The flags are independent of each other, so a title with several symbols gets several elements.
void PrintXmltvFlags(std::string& out, const std::string& title)
{
    if (HasSymbol(title, kSymbolRepeat))
        Appendf(out, "    <previously-shown />\n");
    if (HasSymbol(title, kSymbolPremiere))
        Appendf(out, "    <premiere />\n");
    if (HasSymbol(title, kSymbolFinal))
        Appendf(out, "    <last-chance />\n");
    if (HasSymbol(title, kSymbolNew))
        Appendf(out, "    <new />\n");
}

// The event must have an end, since it is dereferenced unchecked; PrintXmltv filters for that. The
// calls follow the element order that the XMLTV DTD prescribes, so moving one makes the document
// invalid against the DOCTYPE it declares.
void PrintXmltvProgramme(std::string& out, uint16_t serviceId, const GuideEvent& g, const GuideOptions& o)
{
    const EventRecord& e = g.record;
    // The export title is preferred, and the stored name stands in when it is empty.
    const std::string title = Text(e.title.empty() ? std::string(e.name) : e.title, o);
    Appendf(out, "  <programme start=\"%s\" stop=\"%s\" channel=\"%s\">\n", XmltvJst(e.start).c_str(),
                XmltvJst(*g.end).c_str(), ChannelId(serviceId).c_str());
    PrintXmlElement(out, "    ", "title", title, " lang=\"ja\"");
    // Numbers are found in ASCII whatever form the title is written in.
    const Episode ep = FindEpisode(FoldFullWidthAlphanumerics(title));
    if (!ep.subTitle.empty())
        PrintXmlElement(out, "    ", "sub-title", ep.subTitle, " lang=\"ja\"");
    if (const std::string desc = Description(e, o); !desc.empty())
        PrintXmlElement(out, "    ", "desc", desc, " lang=\"ja\"");
    PrintXmltvCategories(out, e);
    PrintXmltvEpisode(out, ep);
    PrintXmltvComponents(out, e);
    PrintXmltvFlags(out, title);
    Appendf(out, "  </programme>\n");
}

void PrintXmltv(std::string& out, const GuideEvents& all, const std::vector<ServiceNameEntry>& names,
                const std::map<uint16_t, uint16_t>& numbers, const GuideOptions& o)
{
    std::map<uint16_t, std::string> channels;
    for (const ServiceNameEntry& n : names)
        channels[n.serviceId] = n.name;
    // Adds services that have events but no name entry, under their number. An existing entry is
    // not replaced, even when its name is empty; that case is handled when the channel is written.
    for (const auto& [serviceId, events] : all)
        channels.try_emplace(serviceId, std::to_string(serviceId));

    Appendf(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n");
    Appendf(out, "<tv generator-info-name=\"torvex\">\n");
    for (const auto& [serviceId, name] : channels) {
        Appendf(out, "  <channel id=\"%s\">\n", ChannelId(serviceId).c_str());
        PrintXmlElement(out, "    ", "display-name", name.empty() ? std::to_string(serviceId) : name, " lang=\"ja\"");
        // The number is padded to three digits: key 1 with service id 1024 gives 1 * 10 + 0 + 1 =
        // 11, written as "011". Services without a number go without this display name.
        if (auto it = numbers.find(serviceId); it != numbers.end()) {
            char number[8];
            std::snprintf(number, sizeof number, "%03u", it->second);
            PrintXmlElement(out, "    ", "display-name", number);
        }
        PrintXmlElement(out, "    ", "display-name", std::to_string(serviceId));
        Appendf(out, "  </channel>\n");
    }
    // A programme without a stop is dropped by media centres: an event stays
    // out until the next one of its service tells where it ends.
    for (const auto& [serviceId, events] : all)
        for (const GuideEvent& g : events)
            if (g.end)
                PrintXmltvProgramme(out, serviceId, g, o);
    Appendf(out, "</tv>\n");
}

// "YYYY-MM-DD" and "hh:mm" of a broadcast time.
std::string DayOf(const MjdTime& t)
{
    // Relies on the fixed layout of IsoJst: the day is characters 0 to 9, and ClockOf skips the
    // separator at 10 to take the five from 11.
    return IsoJst(t).substr(0, 10);
}

std::string ClockOf(const MjdTime& t)
{
    return IsoJst(t).substr(11, 5);
}

// A readable guide: a heading per service and day, then one line a programme
// with its times, title and genre.
void PrintText(std::string& out, const GuideEvents& all, const std::vector<ServiceNameEntry>& names, const GuideOptions& o)
{
    std::map<uint16_t, std::string> serviceNames;
    for (const ServiceNameEntry& n : names)
        serviceNames[n.serviceId] = n.name;
    for (const auto& [serviceId, events] : all) {
        // The lookup inserts an empty name for a service without an entry, which then prints as
        // "?".
        const std::string& name = serviceNames[serviceId];
        Appendf(out, "%s%s (service %u)\n", serviceId == all.begin()->first ? "" : "\n",
                    name.empty() ? "?" : EscapeControls(name).c_str(), serviceId);
        // Starts empty for each service, so its first event always prints a day heading; later
        // headings depend on the events being sorted by start.
        std::string day;
        for (const GuideEvent& g : events) {
            const EventRecord& e = g.record;
            if (DayOf(e.start) != day) {
                day = DayOf(e.start);
                Appendf(out, "  %s\n", day.c_str());
            }
            // Five blanks are as wide as "hh:mm", so the titles stay in one column.
            const std::string end = g.end ? ClockOf(*g.end) : "     ";
            const std::string genre = e.genres.empty() ? "" : std::string("  [") + GenreName(e.genres[0].level1) + "]";
            Appendf(out, "    %s-%s  %s%s\n", ClockOf(e.start).c_str(), end.c_str(),
                        EscapeControls(Text(e.title.empty() ? std::string(e.name) : e.title, o)).c_str(), genre.c_str());
        }
    }
}

}  // namespace

// The events are copied here, so later changes in the store do not show in this export; a new
// object is needed for them.
GuideExport::GuideExport(CEventStore& store, std::vector<ServiceNameEntry> names, GuideOptions options,
                         std::map<uint16_t, uint16_t> channelNumbers)
    : guide_(CollectEvents(store)), names_(std::move(names)), options_(options),
      channelNumbers_(std::move(channelNumbers))
{
}

// Names alone count as content, because XMLTV writes a channel for every named service even
// without events.
bool GuideExport::Empty() const
{
    return guide_.empty() && names_.empty();
}

// Without events this gives an empty array and a newline, still valid JSON.
std::string GuideExport::Json() const
{
    std::string out;
    PrintJson(out, guide_, options_);
    return out;
}

std::string GuideExport::Xmltv() const
{
    std::string out;
    PrintXmltv(out, guide_, names_, channelNumbers_, options_);
    return out;
}

// Within the class this name hides the folding helper Text, which is why the calls to that helper
// sit in the free functions above.
std::string GuideExport::Text() const
{
    std::string out;
    PrintText(out, guide_, names_, options_);
    return out;
}

}  // namespace torvex
