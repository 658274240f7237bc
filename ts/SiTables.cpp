#include "ts/CTsProcessor.h"

// SI table handlers: for now they only consume their section.

int CTsProcessor::OnNit(const TsPacketHeader&, const SectionHeader& section, CBuffer& queue)
{
    return TakeSection(section, queue);
}

int CTsProcessor::OnSdt(const TsPacketHeader&, const SectionHeader& section, CBuffer& queue)
{
    return TakeSection(section, queue);
}

int CTsProcessor::OnEit(const TsPacketHeader&, const SectionHeader& section, CBuffer& queue)
{
    return TakeSection(section, queue);
}

int CTsProcessor::OnTot(const TsPacketHeader&, const SectionHeader& section, CBuffer& queue)
{
    return TakeSection(section, queue);
}

int CTsProcessor::OnCarousel(const TsPacketHeader&, const SectionHeader& section, CBuffer& queue)
{
    return TakeSection(section, queue);
}
