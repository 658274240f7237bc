#pragma once
#include "ts/CTsProcessor.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace torvex {

// What a scan learns from the engine's notifications, and its JSON form.
class ScanReport {
public:
    // Registers the report as the engine's notification target.
    void Attach(CTsProcessor& engine);
    nlohmann::ordered_json ToJson(CTsProcessor& engine, const TsStats& stats) const;
    // The stream's figures, then what the SI told: service names, network,
    // broadcast time and the number of events (shown when known).
    void PrintSummary(CTsProcessor& engine, const TsStats& stats) const;

    uint64_t packets = 0;  // TSN_PACKET of tap 0
    std::vector<uint16_t> streamResets;
    std::optional<uint16_t> transportStreamId;
    std::vector<PatEntry> programs;
    std::map<uint16_t, std::vector<PmtEntry>> streams;
    struct Network {
        uint16_t networkId;
        std::string name;
    };
    std::optional<Network> network;  // the last TSN_NETWORK
    std::optional<TotTime> time;     // the last TSN_TIME

private:
    void PrintSi(CTsProcessor& engine) const;
    static void OnNotify(uint32_t code, uint32_t value, const void* data, uint32_t length, void* context);
    void Handle(uint32_t code, uint16_t value, const void* data, uint32_t length);
};

}  // namespace torvex
