/*
 * Turns complete PAT and PMT sections into per-PID state and notifications. OnPat marks the PIDs
 * that carry PMTs, and OnPmt marks carousel PIDs and stores component tags in the same pids_
 * table. Both first take the section out of the queue into the shared scratch block, then stop if
 * CheckVersion reports nothing new, so a repeated section is consumed without being parsed again.
 */
#include "ts/CTsProcessor.h"
#include "base/SectionReader.h"

#include <algorithm>

namespace torvex {

// PAT and PMT: what the transport stream carries and which PIDs hold tables.

int CTsProcessor::OnPat(const TsPacketHeader&, const SectionHeader& section, CBuffer& queue)
{
    if (!TakeSection(section, queue))
        return 0;
    const uint16_t tsid = section.tableIdExtension;
    int fresh = CheckVersion(tsid, section.tableId, section.sectionNumber, section.version);
    // Listeners hear of the new stream before its programme list arrives, so they can drop what
    // they hold of the old one. The version is checked again after the reset, and that second
    // result decides whether this section is parsed.
    if (tsid != currentTsid_) {
        Reset(1);
        Notify(TSN_STREAM_RESET, tsid, nullptr, 0);
        fresh = CheckVersion(tsid, section.tableId, section.sectionNumber, section.version);
    }
    if (!fresh)
        return 0;
    currentTsid_ = tsid;
    patPrograms_.clear();

    const uint32_t headerLength = section.syntax ? 8 : 3;
    SectionReader reader(sectionScratch_.get(), section.sectionLength + 3);
    reader.Skip(headerLength);
    // sectionLength counts from after the first 3 bytes and includes the 4-byte CRC, hence header
    // length plus 1. A sectionLength of 17 with the 8-byte header leaves 8 bytes, which is two
    // programmes.
    const int loopLength = static_cast<int>(section.sectionLength) - static_cast<int>(headerLength) - 1;
    for (int offset = 0; offset < loopLength; offset += 4) {
        const uint16_t programNumber = reader.U16();
        const uint16_t pid = reader.U16() & 0x1FFF;
        if (!reader.Ok())
            break;
        // Programme number 0 gives the network PID, not a programme, so it is marked but left out
        // of the notified list.
        if (programNumber != 0) {
            pids_[pid].kind = PIDKIND_PMT;
            pids_[pid].programNumber = programNumber;
            patPrograms_.push_back({programNumber, pid});
        } else {
            pids_[pid].kind = pid == 0x0010 ? PIDKIND_NIT : PIDKIND_OTHER;
        }
    }
    if (!patPrograms_.empty())
        Notify(TSN_PAT, tsid, patPrograms_.data(), static_cast<uint32_t>(patPrograms_.size()));
    return 1;
}

int CTsProcessor::OnPmt(const TsPacketHeader&, const SectionHeader& section, CBuffer& queue)
{
    if (!TakeSection(section, queue))
        return 0;
    const uint16_t programNumber = section.tableIdExtension;
    if (!CheckVersion(programNumber, section.tableId, section.sectionNumber, section.version))
        return 0;

    const int headerLength = section.syntax ? 8 : 3;
    SectionReader reader(sectionScratch_.get(), section.sectionLength + 3);
    reader.Skip(static_cast<size_t>(headerLength));
    reader.U16();  // PCR_PID
    const int programInfoLength = reader.U16() & 0x0FFF;
    reader.Skip(static_cast<size_t>(programInfoLength));
    // The 5 is the 4 bytes of PCR PID and programme info length, plus the same 1 as in OnPat. A
    // sectionLength of 23 without programme info leaves 10 bytes, or two streams without
    // descriptors.
    const int loopLength = static_cast<int>(section.sectionLength) - headerLength - 5 - programInfoLength;

    std::vector<PmtEntry> list;
    for (int i = 0; i < loopLength && reader.Ok();) {
        const uint8_t streamType = reader.U8();
        const uint16_t pid = reader.U16() & 0x1FFF;
        const int esInfoLength = reader.U16() & 0x07FF;
        if (!reader.Ok())
            break;
        if (streamType == 0x0D) {
            pids_[pid].kind = PIDKIND_CAROUSEL;
            pids_[pid].programNumber = programNumber;
        }
        // Descriptors are read only as far as the section really goes.
        SectionReader descriptors = reader.Sub(std::min<size_t>(static_cast<size_t>(esInfoLength), reader.Remaining()));
        while (descriptors.Remaining() >= 2) {
            const uint8_t tag = descriptors.U8();
            const uint8_t length = descriptors.U8();
            SectionReader body = descriptors.Sub(length);
            if (!descriptors.Ok())
                break;
            // The length test keeps an empty descriptor from overwriting the stored tag.
            if (tag == 0x52 && length >= 1)
                pids_[pid].componentTag = body.U8();
        }
        list.push_back({streamType, pid});
        // Advances by the length as declared, even where the descriptors were cut short, so an
        // overlong entry ends the loop.
        i += 5 + esInfoLength;
    }
    // The list is local to this call, so a listener must copy the entries it wants to keep.
    if (!list.empty())
        Notify(TSN_PMT, programNumber, list.data(), static_cast<uint32_t>(list.size()));
    return 1;
}

}  // namespace torvex
