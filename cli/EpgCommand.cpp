#include "cli/CliArgs.h"
#include "cli/CliCommand.h"
#include "cli/FileFeed.h"
#include "cli/LiveSource.h"

#include "app/MjdTime.h"
#include "platform/TextCodec.h"
#include "ts/CEventStore.h"
#include "ts/CTsProcessor.h"
#include "ui/ProgrammeText.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// torvex-cli epg: every event of the engine's store after a whole file, as
// text, JSON or XMLTV. Broadcast times are JST and are printed as such.

namespace {

enum class EpgFormat { Text, Json, Xmltv };

struct EpgOptions {
    EpgFormat format = EpgFormat::Text;
    std::string input;
};

bool ParseEpgOptions(const std::vector<std::string>& args, EpgOptions& o, bool live)
{
    for (const std::string& a : args) {
        if (a == "--json" || a == "--xmltv") {
            o.format = a == "--json" ? EpgFormat::Json : EpgFormat::Xmltv;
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

// Every service's events, by service, then start.
std::map<uint16_t, std::vector<EventRecord>> CollectEvents(CEventStore& store)
{
    std::map<uint16_t, std::vector<EventRecord>> all;
    for (uint16_t serviceId : store.ServiceIds()) {
        EventRecord* events = nullptr;
        uint32_t count = 0;
        if (!store.ExportSorted(store.FindServiceTable(serviceId, 0), &events, &count))
            continue;
        if (count > 0)
            all[serviceId].assign(events, events + count);
        CEventStore::FreeEventArray(events, count);
    }
    return all;
}

struct Civil {
    int year, month, day, hour, minute, second;
};

Civil ToCivil(const MjdTime& t)
{
    Civil c{};
    MJDtoYMD(t.mjd, &c.year, &c.month, &c.day);
    SecToHMS(t.seconds, &c.hour, &c.minute, &c.second);
    return c;
}

std::string IsoJst(const MjdTime& t)
{
    const Civil c = ToCivil(t);
    char s[40];
    std::snprintf(s, sizeof s, "%04d-%02d-%02dT%02d:%02d:%02d+09:00", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    return s;
}

std::string XmltvTime(const MjdTime& t)
{
    const Civil c = ToCivil(t);
    char s[40];
    std::snprintf(s, sizeof s, "%04d%02d%02d%02d%02d%02d +0900", c.year, c.month, c.day, c.hour, c.minute, c.second);
    return s;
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

void PrintJson(const std::map<uint16_t, std::vector<EventRecord>>& all)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& [serviceId, events] : all) {
        for (const EventRecord& e : events) {
            list.push_back({
                {"serviceId", serviceId},
                {"eventId", e.eventId},
                {"kind", e.kind},
                {"version", e.version},
                {"start", IsoJst(e.start)},
                {"durationSeconds", e.durationSeconds < 0 ? nlohmann::ordered_json(nullptr)
                                                          : nlohmann::ordered_json(e.durationSeconds)},
                {"name", e.name},
                {"text", e.text},
                {"video", e.videoComponentType},
                {"audio", e.audioComponentType},
            });
        }
    }
    std::printf("%s\n", list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

void PrintXmltv(const std::map<uint16_t, std::vector<EventRecord>>& all, const std::vector<ServiceNameEntry>& names)
{
    std::map<uint16_t, std::string> channels;
    for (const ServiceNameEntry& n : names)
        channels[n.serviceId] = n.name;
    for (const auto& [serviceId, events] : all)
        channels.try_emplace(serviceId, std::to_string(serviceId));

    std::printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n");
    std::printf("<tv generator-info-name=\"torvex\">\n");
    for (const auto& [serviceId, name] : channels) {
        std::printf("  <channel id=\"%s\">\n    <display-name lang=\"ja\">%s</display-name>\n  </channel>\n",
                    ChannelId(serviceId).c_str(), XmlEscape(name.empty() ? std::to_string(serviceId) : name).c_str());
    }
    for (const auto& [serviceId, events] : all) {
        for (const EventRecord& e : events) {
            std::printf("  <programme start=\"%s\"", XmltvTime(e.start).c_str());
            if (HasKnownEnd(e))
                std::printf(" stop=\"%s\"", XmltvTime(e.end).c_str());
            std::printf(" channel=\"%s\">\n", ChannelId(serviceId).c_str());
            std::printf("    <title lang=\"ja\">%s</title>\n", XmlEscape(e.name).c_str());
            if (e.text[0])
                std::printf("    <desc lang=\"ja\">%s</desc>\n", XmlEscape(e.text).c_str());
            std::printf("  </programme>\n");
        }
    }
    std::printf("</tv>\n");
}

void PrintText(const std::map<uint16_t, std::vector<EventRecord>>& all)
{
    for (const auto& [serviceId, events] : all) {
        for (const EventRecord& e : events) {
            char line[512];
            FormatProgramme(PF_DATE | PF_START | PF_END | PF_NAME, line, sizeof line, &e.start, &e.end, e.name,
                            e.text, 0, 0);
            std::printf("%5u %5u  %s\n", serviceId, e.eventId, EscapeControls(line).c_str());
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
    const auto all = CollectEvents(engine.Events());
    switch (options.format) {
    case EpgFormat::Json: PrintJson(all); break;
    case EpgFormat::Xmltv: PrintXmltv(all, engine.GetServiceNames()); break;
    case EpgFormat::Text: PrintText(all); break;
    }
    return kExitOk;
}

const CliRegistrar registrar("epg", "epg FILE|-|--device ... [--json | --xmltv]   list the programme events of a stream", &RunEpg);

}  // namespace
