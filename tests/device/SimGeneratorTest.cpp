#include "base/CBuffer.h"
#include "device/sim/AribTextEncoder.h"
#include "device/sim/SimStream.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace torvex;

namespace {

using Bytes = std::vector<uint8_t>;

TEST(AribTextEncoderTest, EncodesJisCharactersAsKanjiSetCodesAndAsciiThroughLs1)
{
    struct Case {
        const char* utf8;
        Bytes arib;
    };
    // Codes from the JIS X 0208 table: 亜 row 16 cell 1, あ 4-2, ア 5-2,
    // Ａ 3-33, 　 1-1.
    const Case cases[] = {
        {"亜", {0x30, 0x21}},
        {"あア", {0x24, 0x22, 0x25, 0x22}},
        {"Ａ　", {0x23, 0x41, 0x21, 0x21}},
        {"ABC", {0x0E, 0x41, 0x42, 0x43}},
        {"NHK総合", {0x0E, 0x4E, 0x48, 0x4B, 0x0F, 0x41, 0x6D, 0x39, 0x67}},
        {"a b", {0x0E, 0x61, 0x20, 0x62}},
        {"😀あ", {0x24, 0x22}},  // not in JIS X 0208: dropped
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeAribText(c.utf8), c.arib) << c.utf8;
}

// Reads the stream back packet by packet, as a receiver would, without the
// generator's own helpers: sections are reassembled per PID and checked.
struct Demux {
    std::map<uint16_t, uint8_t> lastCc;
    std::map<uint16_t, Bytes> partial;
    std::map<uint16_t, std::vector<Bytes>> sections;
    uint32_t ccErrors = 0;
    uint32_t badSections = 0;
    uint64_t packets = 0;
    std::map<uint16_t, uint64_t> pcrPackets;

    void Feed(const uint8_t* p)
    {
        ++packets;
        ASSERT_EQ(p[0], 0x47);
        const uint16_t pid = static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]);
        const bool unitStart = p[1] & 0x40;
        const uint8_t afc = p[3] >> 4 & 3;
        const uint8_t cc = p[3] & 0x0F;
        if (afc & 1) {
            auto it = lastCc.find(pid);
            if (it != lastCc.end() && ((it->second + 1) & 0x0F) != cc)
                ++ccErrors;
            lastCc[pid] = cc;
        }
        uint32_t at = 4;
        if (afc & 2) {
            if (p[4] >= 7 && (p[5] & 0x10))
                ++pcrPackets[pid];
            at += 1 + p[4];
        }
        const bool sectionPid = pid < 0x0100 || (pid >= 0x01F0 && pid < 0x0200);
        if (!(afc & 1) || at >= 188 || !sectionPid)
            return;
        if (unitStart) {
            at += 1 + p[at];
            partial[pid].clear();
        }
        Bytes& s = partial[pid];
        s.insert(s.end(), p + at, p + 188);
        if (s.size() >= 3) {
            const size_t length = 3 + ((s[1] & 0x0F) << 8 | s[2]);
            if (s.size() >= length) {
                s.resize(length);
                if (Crc32Mpeg2(s.data(), static_cast<uint32_t>(length)) != 0)
                    ++badSections;
                sections[pid].push_back(s);
                s.clear();
            }
        }
    }
};

Demux ReadStream(SimStream& stream, uint32_t seconds)
{
    Demux d;
    Bytes block(32768);
    uint64_t left = uint64_t{seconds} * SimStream::kByteRate;
    // Odd-sized reads as well, so packets are cut across blocks.
    Bytes carry;
    for (uint64_t i = 0; left > 0; ++i) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, i % 2 ? 32768 : 1000));
        left -= n;
        stream.Read(block.data(), n);
        carry.insert(carry.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        size_t at = 0;
        for (; at + 188 <= carry.size(); at += 188)
            d.Feed(carry.data() + at);
        carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return d;
}

// 21:00:00 JST on 2026-12-22 (MJD 61396).
constexpr JstSeconds kStart = 61396LL * 86400 + 21 * 3600;

TEST(SimStreamTest, CarriesEveryTableWithGoodSectionsAndContinuity)
{
    const SimChannel& channel = SimChannels()[0];
    SimStream stream(channel, kStart);
    const Demux d = ReadStream(stream, 12);
    EXPECT_EQ(d.ccErrors, 0u);
    EXPECT_EQ(d.badSections, 0u);
    for (uint16_t pid : {0x0000, 0x0010, 0x0011, 0x0012, 0x0014, 0x01F0, 0x01F1, 0x01F2})
        EXPECT_GT(d.sections.count(pid), 0u) << "no sections on PID " << pid;
    // A PCR on every service's video PID at least every 100 ms.
    for (const SimService& s : channel.services)
        EXPECT_GE(d.pcrPackets.at(s.videoPid), 120u);
    // 16 Mbit/s: the bytes read are exactly the stream's time.
    EXPECT_EQ(stream.Now(), kStart + 12);

    // TOT every 5 s, JST on the stream's clock: 21:00:00, 21:00:05, 21:00:10.
    const auto& tots = d.sections.at(0x0014);
    ASSERT_EQ(tots.size(), 3u);
    EXPECT_EQ(tots[0][0], 0x73);
    EXPECT_EQ((Bytes{tots[0].begin() + 3, tots[0].begin() + 8}), (Bytes{0xEF, 0xD4, 0x21, 0x00, 0x00}));
    EXPECT_EQ((Bytes{tots[2].begin() + 3, tots[2].begin() + 8}), (Bytes{0xEF, 0xD4, 0x21, 0x00, 0x10}));

    // PAT: the NIT and the three PMTs, transport_stream_id of the channel.
    const Bytes& pat = d.sections.at(0x0000).front();
    EXPECT_EQ(pat[3] << 8 | pat[4], channel.transportStreamId);
    EXPECT_EQ(pat.size(), 8u + 4 * 4 + 4);
}

TEST(SimStreamTest, ChannelsAreDistinctStreams)
{
    std::set<uint16_t> tsids;
    std::set<uint16_t> services;
    for (const SimChannel& c : SimChannels()) {
        tsids.insert(c.transportStreamId);
        EXPECT_GE(c.services.size(), 2u);
        for (const SimService& s : c.services)
            services.insert(s.serviceId);
    }
    EXPECT_EQ(tsids.size(), SimChannels().size());
    EXPECT_GE(SimChannels().size(), 3u);
    EXPECT_EQ(services.size(), 8u);
}

// The grid over 8 days from a clock started at start, before and after the move.
void CheckProgramme(const SimChannel& channel, JstSeconds start)
{
    SimProgramme programme(channel, start);
    for (bool moved : {false, true}) {
        for (size_t s = 0; s < channel.services.size(); ++s) {
            const auto events = programme.Events(s, start - 3600, start + 8 * 86400, moved);
            ASSERT_GT(events.size(), 100u);
            std::set<uint16_t> ids;
            for (size_t i = 0; i < events.size(); ++i) {
                EXPECT_EQ(events[i].start % 60, 0);
                ids.insert(events[i].eventId);
                if (i + 1 < events.size() && events[i].duration >= 0) {
                    EXPECT_EQ(events[i].start + events[i].duration, events[i + 1].start);
                    EXPECT_EQ(events[i].duration % 60, 0);
                }
                if (i + 1 < events.size()) {
                    EXPECT_EQ(events[i].duration < 0, s == 1 && events[i + 1].start % 86400 == 0)
                        << "only service 1's last programme of the day has no end";
                }
            }
            EXPECT_EQ(ids.size(), events.size()) << "event ids unique over 8 days";
        }
    }
    // The moved programme: an hour or more after the start, five minutes later.
    const uint16_t id = programme.MovedEventId();
    auto find = [&](bool moved) {
        for (const SimEvent& e : programme.Events(0, start, start + 2 * 86400, moved))
            if (e.eventId == id)
                return e;
        return SimEvent{};
    };
    const SimEvent before = find(false), after = find(true);
    EXPECT_GE(before.start, start + 3600);
    EXPECT_EQ(after.start, before.start + 300);
    EXPECT_EQ(after.duration, before.duration);
}

TEST(SimProgrammeTest, EventsAreOnTheMinuteBackToBackWithOneOpenEndedFilmAndOneMove)
{
    // Late in the evening too (22:45), when the programme that moves is tomorrow's.
    for (const JstSeconds start : {kStart, kStart + 3600 + 45 * 60}) {
        SCOPED_TRACE(start % 86400);
        CheckProgramme(SimChannels()[0], start);
    }
}

}  // namespace
