#pragma once
#include "ts/TsNotify.h"

#include <cstdint>
#include <map>
#include <vector>

namespace torvex {

class CTsProcessor;

// Elementary streams of each service, from the latest PMT of that service.
using ServiceStreamMap = std::map<uint16_t, std::vector<PmtEntry>>;

// The PIDs that narrowing a stream to serviceIds drops: every PID of another
// service that none of the kept services uses, each once, ascending. A PID a
// kept service shares with others stays.
std::vector<uint16_t> ComputeExcludedPids(const std::vector<uint16_t>& serviceIds, const ServiceStreamMap& serviceMap);

// Keeps one output tap narrowed to some services while PATs and PMTs come
// and go: the tap's PAT lists only those services (programme mode 0) and the
// PIDs that only other services use are dropped (PID mode 1). Fed from the
// engine's notifications; Apply may be called from within one.
class ProgramFilter {
public:
    // dropOtherPmts also drops the PMT PIDs of the programmes the rewritten
    // PAT no longer lists; without it the excluded PIDs are exactly those of
    // ComputeExcludedPids.
    ProgramFilter(std::vector<uint16_t> serviceIds, uint16_t tapId, bool dropOtherPmts = false);

    // TSN_PAT: the programmes of the stream and their PMT PIDs.
    void OnProgramList(uint16_t tsid, const PatEntry* entries, uint32_t count);
    // TSN_PMT: replaces the service's streams.
    void OnServiceStreams(uint16_t serviceId, const PmtEntry* entries, uint32_t count);
    // TSN_STREAM_RESET with the new transport_stream_id: what was learned of
    // another stream is forgotten (a reset that returns to the same stream
    // keeps it).
    void OnStreamChange(uint16_t tsid);

    std::vector<uint16_t> ExcludedPids() const;
    const std::vector<uint16_t>& ServiceIds() const { return serviceIds_; }
    const ServiceStreamMap& Streams() const { return streams_; }
    // True once every programme of the last PAT has sent its PMT.
    bool KnowsAllPrograms() const;

    void Apply(CTsProcessor& engine) const;

private:
    bool IsKept(uint16_t serviceId) const;

    std::vector<uint16_t> serviceIds_;
    uint16_t tapId_;
    bool dropOtherPmts_;
    bool havePat_ = false;
    uint16_t tsid_ = 0;
    std::vector<PatEntry> programs_;
    ServiceStreamMap streams_;
};

}  // namespace torvex
