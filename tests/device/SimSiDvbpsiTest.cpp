// The simulated broadcast's SI read back by libdvbpsi, a decoder that shares
// nothing with the generator: table structure, loops and descriptors.
#include <stdbool.h>
#include <stdint.h>
#include <sys/types.h>

extern "C" {
#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/demux.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/dr_40.h>
#include <dvbpsi/dr_48.h>
#include <dvbpsi/dr_4d.h>
#include <dvbpsi/eit.h>
#include <dvbpsi/nit.h>
#include <dvbpsi/sdt.h>
#include <dvbpsi/tot.h>
}

#include "device/sim/AribTextEncoder.h"
#include "device/sim/SimEventFacts.h"
#include "device/sim/SimStream.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace torvex;

namespace {

using Bytes = std::vector<uint8_t>;

// Days are counted as MJD, so dividing by 86400 gives back 61396 and the remainder, 75600, is the
// time of day.
constexpr JstSeconds kStart = 61396LL * 86400 + 21 * 3600;

struct DecodedEvent {
    uint16_t id;
    uint64_t start;  // MJD << 24 | BCD hh mm ss
    uint32_t duration;  // BCD hh mm ss
    Bytes name;
};

// Handed to every libdvbpsi callback as its context. Names and event lists are replaced when a
// table is delivered again, while totTimes only grows, so its length counts the TOTs.
struct Decoded {
    std::map<uint16_t, Bytes> serviceNames;
    Bytes networkName;
    std::vector<uint16_t> nitTransportStreams;
    std::vector<uint64_t> totTimes;
    // (table_id, service_id) -> the events of the last complete table.
    std::map<std::pair<uint8_t, uint16_t>, std::vector<DecodedEvent>> eits;
};

// Returns the first match in list order, or null when the tag is absent or the list is empty.
dvbpsi_descriptor_t* Find(dvbpsi_descriptor_t* d, uint8_t tag)
{
    for (; d; d = d->p_next)
        if (d->i_tag == tag)
            return d;
    return nullptr;
}

// Names are copied out because deleting the table also frees its descriptors and their decoded
// form. The callback owns the table it is given, so the delete must stay last.
void OnSdt(void* ctx, dvbpsi_sdt_t* sdt)
{
    auto* out = static_cast<Decoded*>(ctx);
    for (dvbpsi_sdt_service_t* s = sdt->p_first_service; s; s = s->p_next) {
        if (dvbpsi_descriptor_t* d = Find(s->p_first_descriptor, 0x48))
            if (dvbpsi_service_dr_t* dr = dvbpsi_DecodeServiceDr(d))
                out->serviceNames[s->i_service_id] = Bytes(dr->i_service_name, dr->i_service_name + dr->i_service_name_length);
    }
    dvbpsi_sdt_delete(sdt);
}

void OnNit(void* ctx, dvbpsi_nit_t* nit)
{
    auto* out = static_cast<Decoded*>(ctx);
    if (dvbpsi_descriptor_t* d = Find(nit->p_first_descriptor, 0x40))
        if (dvbpsi_network_name_dr_t* dr = dvbpsi_DecodeNetworkNameDr(d))
            out->networkName = Bytes(dr->i_name_byte, dr->i_name_byte + dr->i_name_length);
    // Cleared first so that a second delivery replaces the list instead of doubling it.
    out->nitTransportStreams.clear();
    for (dvbpsi_nit_ts_t* ts = nit->p_first_ts; ts; ts = ts->p_next)
        out->nitTransportStreams.push_back(ts->i_ts_id);
    dvbpsi_nit_delete(nit);
}

void OnEit(void* ctx, dvbpsi_eit_t* eit)
{
    // For an EIT the table id extension is the service_id, so each service's tables land under
    // their own key.
    auto& events = static_cast<Decoded*>(ctx)->eits[{eit->i_table_id, eit->i_extension}];
    events.clear();
    for (dvbpsi_eit_event_t* e = eit->p_first_event; e; e = e->p_next) {
        DecodedEvent de{e->i_event_id, e->i_start_time, e->i_duration, {}};
        if (dvbpsi_descriptor_t* d = Find(e->p_first_descriptor, 0x4D))
            if (dvbpsi_short_event_dr_t* dr = dvbpsi_DecodeShortEventDr(d))
                de.name = Bytes(dr->i_event_name, dr->i_event_name + dr->i_event_name_length);
        events.push_back(de);
    }
    dvbpsi_eit_delete(eit);
}

void OnTot(void* ctx, dvbpsi_tot_t* tot)
{
    // The time stays in its coded 40-bit form, MJD above six BCD digits, and the test builds the
    // same form to compare.
    static_cast<Decoded*>(ctx)->totTimes.push_back(tot->i_utc_time);
    dvbpsi_tot_delete(tot);
}

// The demux calls this when it meets a table id and extension it has no decoder for. Each
// service's EIT therefore gets its own decoder, and table ids not listed here are skipped.
void OnNewTable(dvbpsi_t* h, uint8_t tableId, uint16_t extension, void* ctx)
{
    if (tableId == 0x42)
        dvbpsi_sdt_attach(h, tableId, extension, OnSdt, ctx);
    else if (tableId == 0x40)
        dvbpsi_nit_attach(h, tableId, extension, OnNit, ctx);
    else if (tableId == 0x4E || tableId == 0x50 || tableId == 0x51)
        dvbpsi_eit_attach(h, tableId, extension, OnEit, ctx);
    else if (tableId == 0x73)
        dvbpsi_tot_attach(h, tableId, extension, OnTot, ctx);
}

Decoded Decode(SimStream& stream, uint32_t seconds)
{
    // The handles keep this object's address as callback context, so it must outlive them; they
    // are all gone before the return.
    Decoded out;
    std::map<uint16_t, dvbpsi_t*> handles;
    for (uint16_t pid : {0x10, 0x11, 0x12, 0x14}) {
        dvbpsi_t* h = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
        // EXPECT rather than ASSERT, whose bare return does not compile in a function that returns
        // a value.
        EXPECT_TRUE(dvbpsi_AttachDemux(h, OnNewTable, &out));
        handles[pid] = h;
    }
    uint8_t packet[188];
    // The division drops a trailing partial packet, so each read is one whole 188-byte packet.
    for (uint64_t n = uint64_t{seconds} * SimStream::kByteRate / 188; n > 0; --n) {
        stream.Read(packet, sizeof packet);
        const uint16_t pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
        if (auto it = handles.find(pid); it != handles.end())
            dvbpsi_packet_push(it->second, packet);
    }
    for (auto& [pid, h] : handles) {
        // The demux and the table decoders hanging from it must be detached first, because
        // dvbpsi_delete requires a handle with no decoder left.
        dvbpsi_DetachDemux(h);
        dvbpsi_delete(h);
    }
    return out;
}

// Packs a time of day or a duration as BCD hhmmss: 75605 is 21:00:05 and gives 0x210005. The input
// must not be negative and must stay below 100 hours, as each field has two digits.
uint32_t Bcd(int64_t seconds)
{
    const auto s = static_cast<uint32_t>(seconds);
    auto b = [](uint32_t v) { return (v / 10) << 4 | v % 10; };
    return b(s / 3600) << 16 | b(s / 60 % 60) << 8 | b(s % 60);
}

TEST(SimSiDvbpsiTest, NamesTimesAndProgrammeDecodeAsGenerated)
{
    const SimChannel& channel = SimChannels()[1];
    SimStream stream(channel, kStart);
    const Decoded d = Decode(stream, 25);

    EXPECT_EQ(d.networkName, EncodeAribText(channel.name));
    EXPECT_EQ(d.nitTransportStreams, std::vector<uint16_t>{channel.transportStreamId});
    ASSERT_EQ(d.serviceNames.size(), channel.services.size());
    for (const SimService& s : channel.services)
        EXPECT_EQ(d.serviceNames.at(s.serviceId), EncodeAribText(s.name)) << s.serviceId;

    // One TOT every 5 s from the first moment: 0, 5, 10, 15 and 20 s fall within the 25 s read.
    ASSERT_EQ(d.totTimes.size(), 5u);
    for (size_t i = 0; i < d.totTimes.size(); ++i)
        EXPECT_EQ(d.totTimes[i], uint64_t{61396} << 24 | Bcd(21 * 3600 + 5 * i));

    SimProgramme programme(channel, kStart);
    // Rounded down to midnight, because the schedule is expected to include programmes that ended
    // before the 21:00 start.
    const JstSeconds today = kStart / 86400 * 86400;
    for (size_t i = 0; i < channel.services.size(); ++i) {
        const uint16_t sid = channel.services[i].serviceId;
        // Present/following: the programme on air at 21:00 and the next.
        const auto pf = programme.PresentFollowing(i, kStart, false);
        const auto& got = d.eits.at({0x4E, sid});
        ASSERT_EQ(got.size(), 2u);
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_EQ(got[k].id, pf[k].eventId);
            EXPECT_EQ(got[k].start, uint64_t(pf[k].start / 86400) << 24 | Bcd(pf[k].start % 86400));
            EXPECT_EQ(got[k].name, EncodeAribText(SentName(pf[k].name)));
        }
        // The schedule's first four days, whole.
        const auto expected = programme.Events(i, today, today + 4 * 86400, false);
        const auto& schedule = d.eits.at({0x50, sid});
        // Fatal on a mismatch, since the loop below indexes both lists by the same position.
        ASSERT_EQ(schedule.size(), expected.size()) << sid;
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(schedule[k].id, expected[k].eventId);
            // A negative duration means no fixed end and is sent as all ones. It is tested first
            // because Bcd would turn it into a huge unsigned number.
            EXPECT_EQ(schedule[k].duration, expected[k].duration < 0 ? 0xFFFFFFu : Bcd(expected[k].duration));
        }
    }
}

}  // namespace
