#pragma once
#include <cstdint>
#include <vector>

namespace torvex {

class CTsProcessor;
class ProgramFilter;

// Narrows the engine's tap 0 to the services of a filter as the stream's
// PAT and PMTs arrive, for the commands that pass one service on (record,
// udp). The tap's packets themselves stay the caller's business.
class ServiceSelection {
public:
    ServiceSelection(CTsProcessor& engine, ProgramFilter& filter);

    // The engine's table notifications: a stream change, a PAT, a PMT.
    void OnNotify(uint32_t code, uint32_t value, const void* data, uint32_t length);
    // Narrows tap 0 to what the filter knows by now (only when that changed).
    void Apply();
    // Whether a PAT has listed the first selected service.
    bool ServiceSeen() const { return serviceSeen_; }

private:
    CTsProcessor& engine_;
    ProgramFilter& filter_;
    std::vector<uint16_t> lastExcluded_;
    bool applied_ = false;
    bool serviceSeen_ = false;
};

}  // namespace torvex
