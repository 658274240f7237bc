/*
 * Keeps the engine's filtering in step with the tables as they arrive. OnNotify passes stream
 * changes, program lists and service streams to the filter, and after a list or streams Apply
 * updates the engine if the excluded PIDs differ.
 */
#include "cli/ServiceSelection.h"

#include "ts/CTsProcessor.h"
#include "ts/ProgramFilter.h"

namespace torvex {

ServiceSelection::ServiceSelection(CTsProcessor& engine, ProgramFilter& filter) : engine_(engine), filter_(filter) {}

void ServiceSelection::Apply()
{
    const std::vector<uint16_t> excluded = filter_.ExcludedPids();
    // applied_ lets the first call through even when nothing is excluded.
    if (applied_ && excluded == lastExcluded_)
        return;
    filter_.Apply(engine_);
    lastExcluded_ = excluded;
    applied_ = true;
}

void ServiceSelection::OnNotify(uint32_t code, uint32_t value, const void* data, uint32_t length)
{
    switch (code) {
    case TSN_STREAM_RESET:
        if (length == 0)  // length 1 marks the end of the stream
            filter_.OnStreamChange(static_cast<uint16_t>(value));
        break;
    case TSN_PAT: {
        const auto* programs = static_cast<const PatEntry*>(data);
        filter_.OnProgramList(static_cast<uint16_t>(value), programs, length);
        // Once true, serviceSeen_ stays true; only the first chosen service is looked for.
        for (uint32_t i = 0; i < length; ++i)
            serviceSeen_ = serviceSeen_ || programs[i].programNumber == filter_.ServiceIds().front();
        Apply();
        break;
    }
    case TSN_PMT:
        filter_.OnServiceStreams(static_cast<uint16_t>(value), static_cast<const PmtEntry*>(data), length);
        Apply();
        break;
    default:
        break;
    }
}

}  // namespace torvex
