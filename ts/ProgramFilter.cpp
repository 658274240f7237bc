/*
 * Works out which PIDs a tap must drop so that only the chosen services remain, from the programme
 * and stream lists it is fed. The On... methods only update that stored knowledge; the engine's
 * filter changes when Apply recomputes the exclusions and sends both lists. After a change of
 * stream the old lists are discarded first, so PIDs of one stream never narrow another.
 */
#include "ts/ProgramFilter.h"

#include "ts/CTsProcessor.h"

#include <algorithm>
#include <set>

namespace torvex {

std::vector<uint16_t> ComputeExcludedPids(const std::vector<uint16_t>& serviceIds, const ServiceStreamMap& serviceMap)
{
    // std::set_difference needs sorted input, which the sets give. With service 1 kept on 0x100
    // and 0x110, and service 2 on 0x110 and 0x120, only 0x120 is left.
    std::set<uint16_t> kept, other;
    for (const auto& [serviceId, streams] : serviceMap) {
        const bool keep = std::find(serviceIds.begin(), serviceIds.end(), serviceId) != serviceIds.end();
        for (const PmtEntry& e : streams)
            (keep ? kept : other).insert(e.pid);
    }
    std::vector<uint16_t> excluded;
    std::set_difference(other.begin(), other.end(), kept.begin(), kept.end(), std::back_inserter(excluded));
    return excluded;
}

ProgramFilter::ProgramFilter(std::vector<uint16_t> serviceIds, uint16_t tapId, bool dropOtherPmts)
    : serviceIds_(std::move(serviceIds)), tapId_(tapId), dropOtherPmts_(dropOtherPmts)
{
}

bool ProgramFilter::IsKept(uint16_t serviceId) const
{
    return std::find(serviceIds_.begin(), serviceIds_.end(), serviceId) != serviceIds_.end();
}

void ProgramFilter::OnProgramList(uint16_t tsid, const PatEntry* entries, uint32_t count)
{
    havePat_ = true;
    tsid_ = tsid;
    // A null entries pointer counts as an empty list, whatever count says.
    programs_.assign(entries, entries + (entries ? count : 0));
}

void ProgramFilter::OnServiceStreams(uint16_t serviceId, const PmtEntry* entries, uint32_t count)
{
    streams_[serviceId].assign(entries, entries + (entries ? count : 0));
}

void ProgramFilter::OnStreamChange(uint16_t tsid)
{
    // Without havePat_, the initial tsid_ of 0 would pass for a stream already seen.
    if (havePat_ && tsid == tsid_)
        return;
    havePat_ = false;
    programs_.clear();
    streams_.clear();
}

std::vector<uint16_t> ProgramFilter::ExcludedPids() const
{
    std::vector<uint16_t> excluded = ComputeExcludedPids(serviceIds_, streams_);
    if (!dropOtherPmts_)
        return excluded;
    // A PMT PID stays when a kept programme uses it too, as its PMT or as a stream.
    std::set<uint16_t> keptPids;
    for (const PatEntry& p : programs_) {
        if (IsKept(p.programNumber))
            keptPids.insert(p.pmtPid);
    }
    for (const auto& [serviceId, streams] : streams_) {
        if (IsKept(serviceId)) {
            for (const PmtEntry& e : streams)
                keptPids.insert(e.pid);
        }
    }
    // The set merges both sources, so a PID found as a stream and as a PMT appears once and the
    // result stays ascending.
    std::set<uint16_t> all(excluded.begin(), excluded.end());
    for (const PatEntry& p : programs_) {
        if (!IsKept(p.programNumber) && !keptPids.count(p.pmtPid))
            all.insert(p.pmtPid);
    }
    return {all.begin(), all.end()};
}

bool ProgramFilter::KnowsAllPrograms() const
{
    // all_of is true for an empty list, so before the first PAT this check must answer instead.
    if (!havePat_)
        return false;
    return std::all_of(programs_.begin(), programs_.end(),
                       [this](const PatEntry& p) { return streams_.count(p.programNumber) != 0; });
}

void ProgramFilter::Apply(CTsProcessor& engine) const
{
    const std::vector<uint16_t> excluded = ExcludedPids();
    engine.SetTapFilter(tapId_, 0, serviceIds_.data(), static_cast<int>(serviceIds_.size()), 1, excluded.data(),
                        static_cast<int>(excluded.size()));
}

}  // namespace torvex
