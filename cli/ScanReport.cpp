/*
 * Collects what the engine announces while a stream is read and turns it into JSON or a text
 * summary. Attach has to come before the stream is fed, since from then on the engine calls
 * OnNotify, which passes each event to Handle to update the public fields. The output methods join
 * those fields with the statistics, service names and event counts taken from the engine at that
 * moment, so they belong after the engine has finished.
 */
#include "cli/ScanReport.h"
#include "datacast/CDataCarousel.h"

#include "ui/JstTime.h"
#include "ts/AribNames.h"
#include "ts/CEventStore.h"

#include <cstdio>

namespace torvex {

void ScanReport::Attach(CTsProcessor& engine)
{
    // The engine hands this pointer back with each notification, so the report must stay at the
    // same address as long as events can come.
    engine.SetNotify(&ScanReport::OnNotify, this);
}

void ScanReport::OnNotify(uint32_t code, uint32_t value, const void* data, uint32_t length, void* context)
{
    static_cast<ScanReport*>(context)->Handle(code, static_cast<uint16_t>(value), data, length);
}

void ScanReport::Handle(uint32_t code, uint16_t value, const void* data, uint32_t length)
{
    switch (code) {
    case TSN_PACKET:
        // value is the tap number. Counting tap 0 only keeps a packet delivered on several taps
        // from being counted more than once.
        if (value == 0)
            ++packets;
        break;
    case TSN_STREAM_RESET:
        // Length 1 marks the end of the stream, which is not listed as a reset.
        if (length == 0)
            streamResets.push_back(value);
        break;
    case TSN_PAT: {
        transportStreamId = value;
        const auto* entries = static_cast<const PatEntry*>(data);
        // length counts entries, not bytes. assign replaces the old list, so the latest PAT
        // stands. Stream lists of programs it no longer names stay in streams but are not shown,
        // because the output walks programs.
        programs.assign(entries, entries + length);
        break;
    }
    case TSN_PMT: {
        const auto* entries = static_cast<const PmtEntry*>(data);
        streams[value].assign(entries, entries + length);
        break;
    }
    case TSN_NETWORK:
        // A null data pointer becomes an empty name, because a std::string must not be built from
        // null.
        network = Network{value, data ? static_cast<const char*>(data) : ""};
        break;
    case TSN_TIME:
        time = *static_cast<const TotTime*>(data);
        break;
    default:
        break;
    }
}

nlohmann::ordered_json ScanReport::ToJson(CTsProcessor& engine, const TsStats& stats) const
{
    nlohmann::ordered_json j;
    j["packetSize"] = stats.packetSize;
    j["packets"] = packets;
    j["syncErrors"] = stats.syncErrors;
    j["continuityErrors"] = stats.continuityErrors;
    j["scrambledPackets"] = stats.scrambledPackets;
    j["syncBufferOverflows"] = stats.syncBufferOverflows;
    j["streamBufferOverflows"] = stats.streamBufferOverflows;
    j["streamResets"] = streamResets;
    // Values that never arrived are written as null, so a reader finds the same top-level keys in
    // every report.
    j["transportStreamId"] = transportStreamId ? nlohmann::ordered_json(*transportStreamId) : nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const PatEntry& p : programs) {
        nlohmann::ordered_json es = nlohmann::ordered_json::array();
        // A program whose PMT never arrived gets an empty streams array. find is needed here
        // because operator[] would insert an entry and cannot be used in a const method.
        if (auto it = streams.find(p.programNumber); it != streams.end())
            for (const PmtEntry& e : it->second)
                es.push_back({{"type", e.streamType}, {"typeName", StreamKindName(e.streamType)}, {"pid", e.pid}});
        list.push_back({{"programNumber", p.programNumber}, {"pmtPid", p.pmtPid}, {"streams", es}});
    }
    j["programs"] = list;
    nlohmann::ordered_json services = nlohmann::ordered_json::array();
    for (const ServiceNameEntry& s : engine.GetServiceNames())
        services.push_back({{"serviceId", s.serviceId}, {"name", s.name}});
    j["services"] = services;
    j["network"] = network ? nlohmann::ordered_json{{"networkId", network->networkId}, {"name", network->name}}
                           : nlohmann::ordered_json(nullptr);
    j["time"] = time ? nlohmann::ordered_json{{"mjd", time->mjd},
                                              {"seconds", time->seconds},
                                              {"iso", IsoJst(MjdTime{time->mjd, time->seconds})}}
                     : nlohmann::ordered_json(nullptr);
    j["events"] = engine.Events().EventCount();
    j["eventsDropped"] = engine.Events().DroppedEvents();
    j["carouselModulesSkipped"] = engine.Carousel().SkippedModules();
    return j;
}

void ScanReport::PrintSummary(CTsProcessor& engine, const TsStats& stats) const
{
    std::printf("packet size      %u\n", stats.packetSize);
    std::printf("packets          %llu\n", static_cast<unsigned long long>(packets));
    std::printf("sync errors      %u\n", stats.syncErrors);
    std::printf("continuity errs  %u\n", stats.continuityErrors);
    std::printf("scrambled        %u\n", stats.scrambledPackets);
    std::printf("overflows        Sy:%u St:%u\n", stats.syncBufferOverflows, stats.streamBufferOverflows);
    // This tests whether an id arrived, not its value, so id 0 is printed too.
    if (transportStreamId)
        std::printf("transport stream %u (0x%04X)\n", *transportStreamId, *transportStreamId);
    for (const PatEntry& p : programs) {
        std::printf("  program %u (0x%04X) PMT PID 0x%04X\n", p.programNumber, p.programNumber, p.pmtPid);
        if (auto it = streams.find(p.programNumber); it != streams.end())
            for (const PmtEntry& e : it->second)
                std::printf("    stream type 0x%02X PID 0x%04X\n", e.streamType, e.pid);
    }
    PrintSi(engine);
}

void ScanReport::PrintSi(CTsProcessor& engine) const
{
    for (const ServiceNameEntry& s : engine.GetServiceNames())
        std::printf("service          %u (0x%04X) %s\n", s.serviceId, s.serviceId, s.name);
    if (network)
        std::printf("network          %u (0x%04X) %s\n", network->networkId, network->networkId, network->name.c_str());
    if (time)
        std::printf("broadcast time   %s\n", IsoJst(MjdTime{time->mjd, time->seconds}).c_str());
    // A count of 0 is left out here, while ToJson writes it.
    if (const uint32_t events = engine.Events().EventCount(); events > 0)
        std::printf("events           %u\n", events);
}

}  // namespace torvex
