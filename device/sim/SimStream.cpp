/*
 * Generates an endless MPEG transport stream for one channel, packet by packet as the caller
 * reads. Read turns any requested length into whole packets, and NextPacket fills each from the
 * queue of table sections or, when that is empty, with dummy audio and video. Timers decide when
 * each table is rebuilt from the channel and the timetable, and they are looked at once the queue
 * has drained. PTS and PCR are computed from packet_, the count of packets sent, so they follow
 * the position in the stream and not the system clock.
 */
#include "device/sim/SimStream.h"

#include "device/sim/AribTextEncoder.h"
#include "device/sim/SectionWriter.h"
#include "device/sim/SimEventFacts.h"

#include <algorithm>
#include <cstring>

namespace torvex {

namespace {

constexpr uint32_t kVideoPesPackets = 8;
constexpr uint32_t kPcrIntervalMs = 40;
constexpr uint32_t kScheduleSegments = 64;  // 8 days of 3-hour segments
constexpr uint8_t kPayloadFill = 0xA5;

// Spreads 33 bits over five bytes as groups of 3, 15 and 15, each closed by a marker bit. p[2]
// overwrites bit 14 with its marker and p[3] carries that bit instead. 90000, one second, gives 21
// 00 05 BF 21.
void WritePts(uint8_t* p, uint64_t pts)
{
    p[0] = static_cast<uint8_t>(0x21 | (pts >> 29 & 0x0E));
    p[1] = static_cast<uint8_t>(pts >> 22);
    p[2] = static_cast<uint8_t>(pts >> 14 | 1);
    p[3] = static_cast<uint8_t>(pts >> 7);
    p[4] = static_cast<uint8_t>(pts << 1 | 1);
}

void WriteArib(SectionWriter& w, const std::string& utf8)
{
    const std::vector<uint8_t> text = EncodeAribText(utf8);
    w.U8(static_cast<uint8_t>(text.size()));
    w.Bytes(text);
}

// Item bytes one extended event descriptor carries at most.
constexpr size_t kExtendedItemBytes = 200;

// The extended items as the bodies of their descriptors, items cut where a
// descriptor is full (even within a character, as broadcasters do) and carried
// on without a heading.
std::vector<std::vector<uint8_t>> ExtendedItemLoops(const SimEventFacts& facts)
{
    std::vector<std::vector<uint8_t>> loops(1);
    for (const auto& [heading, text] : facts.items) {
        std::vector<uint8_t> head = EncodeAribText(heading);
        const std::vector<uint8_t> body = EncodeAribText(text);
        size_t at = 0;
        do {
            // The 3 stands for two length bytes and one byte of text, so a part has room to make
            // progress. A new body is not measured again: headings must stay well under 200 bytes
            // or room would wrap.
            if (loops.back().size() + head.size() + 3 > kExtendedItemBytes)
                loops.emplace_back();
            std::vector<uint8_t>& loop = loops.back();
            // Starting from an empty body, an 8-byte heading and 500 bytes of text are cut into
            // 190, then 198 without the heading, then 112. Later items go on in that third body.
            const size_t room = kExtendedItemBytes - loop.size() - head.size() - 2;
            const size_t n = std::min(room, body.size() - at);
            loop.push_back(static_cast<uint8_t>(head.size()));
            loop.insert(loop.end(), head.begin(), head.end());
            loop.push_back(static_cast<uint8_t>(n));
            loop.insert(loop.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                        body.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
            head.clear();
        } while (at < body.size());
    }
    return loops;
}

void WriteExtendedEvent(SectionWriter& w, const SimEventFacts& facts)
{
    if (facts.items.empty())
        return;
    const std::vector<std::vector<uint8_t>> loops = ExtendedItemLoops(facts);
    for (size_t k = 0; k < loops.size(); ++k) {
        const size_t d = w.BeginDescriptor(0x4E);
        // Number in the high nibble, last number in the low one: three descriptors send 02, 12 and
        // 22. Four bits each allow 16 descriptors at most.
        w.U8(static_cast<uint8_t>(k << 4 | (loops.size() - 1)));
        w.Text("jpn");
        w.U8(static_cast<uint8_t>(loops[k].size()));
        w.Bytes(loops[k]);
        w.U8(0);  // no text outside the items
        w.EndDescriptor(d);
    }
}

void WriteEvent(SectionWriter& w, const SimEvent& e, uint8_t runningStatus)
{
    const SimEventFacts facts = FactsForTitle(e.name);
    w.U16(e.eventId);
    w.MjdTime(e.start);
    w.BcdDuration(e.duration);
    const size_t loop = w.BeginLength(static_cast<uint8_t>(runningStatus << 5));
    size_t d = w.BeginDescriptor(0x4D);  // short event
    w.Text("jpn");
    WriteArib(w, SentName(e.name));  // the windows show neither the space nor the symbols
    WriteArib(w, e.text);
    w.EndDescriptor(d);
    WriteExtendedEvent(w, facts);
    d = w.BeginDescriptor(0x54);  // content: the genre, no user nibbles
    w.U8(facts.genre), w.U8(0xFF);
    w.EndDescriptor(d);
    d = w.BeginDescriptor(0x50);  // component: the video
    w.U8(0xF1), w.U8(facts.videoType), w.U8(0x00);
    w.Text("jpn");
    w.EndDescriptor(d);
    d = w.BeginDescriptor(0xC4);  // audio component: AAC, 48 kHz, main
    w.U8(0xF2), w.U8(facts.audioType), w.U8(0x10), w.U8(0x0F), w.U8(0xFF);
    // The top bit announces a second language, so it must agree with the six or three letters
    // written next.
    w.U8(facts.bilingual ? 0xDF : 0x5F);
    w.Text(facts.bilingual ? "jpneng" : "jpn");
    w.EndDescriptor(d);
    w.EndLength(loop);
}

}  // namespace

// A clockStart of 0 means the stream's own start. It decides which programme moves, so streams of
// a channel given the same clockStart agree on that however late they begin. The zeroed counters
// make each service's first video packet open a PES and carry a PCR.
SimStream::SimStream(const SimChannel& channel, JstSeconds start, SimDataSource* data, JstSeconds moveAfter,
                     JstSeconds clockStart)
    : channel_(channel), start_(start), data_(data), programme_(channel, clockStart ? clockStart : start, moveAfter),
      videoPesLeft_(channel.services.size(), 0), nextPcrMs_(channel.services.size(), 0)
{
    // First due time in ms, interval, method. Entries due in the same round run in this order, so
    // the PAT is queued before the PMTs and those before the data.
    timers_ = {
        {0, 100, &SimStream::QueuePat},
        {0, 100, &SimStream::QueuePmts},
        {0, 100, &SimStream::QueueData},
        {10, 2000, &SimStream::QueueNit},
        {20, 2000, &SimStream::QueueSdt},
        {30, 1000, &SimStream::QueueEitPresentFollowing},
        {40, 50, &SimStream::QueueEitSchedule},
        {50, 5000, &SimStream::QueueTot},
    };
}

void SimStream::Read(uint8_t* out, size_t length)
{
    while (length > 0) {
        if (partialAt_ < kTsPacketSize) {
            const size_t n = std::min<size_t>(length, kTsPacketSize - partialAt_);
            std::memcpy(out, partial_ + partialAt_, n);
            partialAt_ += static_cast<uint32_t>(n);
            out += n;
            length -= n;
            continue;
        }
        if (length >= kTsPacketSize) {
            NextPacket(out);
            out += kTsPacketSize;
            length -= kTsPacketSize;
        } else {
            // Too little room for a whole packet, so it is built aside and the next pass copies
            // what fits. With nothing left over from before, a read of 300 takes 188 bytes
            // directly and 112 from partial_, leaving 76 for the next call.
            NextPacket(partial_);
            partialAt_ = 0;
        }
    }
}

void SimStream::NextPacket(uint8_t* out)
{
    // Waiting for an empty queue keeps the packets of one round together, ahead of those of the
    // next.
    if (queueAt_ == queue_.size())
        RunDueTimers();
    if (queueAt_ < queue_.size()) {
        std::memcpy(out, queue_.data() + queueAt_, kTsPacketSize);
        queueAt_ += kTsPacketSize;
        if (queueAt_ == queue_.size()) {
            queue_.clear();
            queueAt_ = 0;
        }
    } else {
        PayloadPacket(out);
    }
    ++packet_;
}

void SimStream::RunDueTimers()
{
    const uint64_t now = NowMs();
    for (Timer& t : timers_) {
        if (now >= t.nextMs) {
            (this->*t.queue)();
            t.nextMs += t.intervalMs;
            // Keeps the rhythm when on time and skips missed rounds when late: due at 200 with
            // interval 100, a run at 350 moves it past 300 to 450.
            if (t.nextMs <= now)  // never fall behind by more than one round
                t.nextMs = now + t.intervalMs;
        }
    }
}

void SimStream::PayloadPacket(uint8_t* out)
{
    const size_t services = channel_.services.size();
    // Each service gets four video packets and then one audio packet; with three services, slot 9
    // is the audio of the second. The channel needs at least one service.
    const uint32_t slot = payloadSlot_++ % static_cast<uint32_t>(services * 5);
    const size_t s = slot / 5;
    const SimService& service = channel_.services[s];
    // 188 bytes at 2 MB/s last 94 microseconds: 8.46 ticks of 90 kHz, or 2538 of 27 MHz for the
    // PCR below. Multiplying before dividing keeps the rounding from adding up to a drift.
    const uint64_t pts = packet_ * 846 / 100;  // 90 kHz
    uint8_t pes[14] = {0, 0, 1, 0, 0, 0, 0x80, 0x80, 0x05};
    WritePts(pes + 9, pts);
    if (slot % 5 == 4) {
        // Audio: one complete PES per packet.
        pes[3] = 0xC0;
        pes[4] = 0;
        pes[5] = static_cast<uint8_t>(kTsPacketSize - 4 - 6);
        packetizer_.PutPacket(out, service.audioPid, true, nullptr, nullptr, kTsPacketSize - 4);
        std::memcpy(out + 4, pes, sizeof pes);
        std::memset(out + 4 + sizeof pes, kPayloadFill, kTsPacketSize - 4 - sizeof pes);
        return;
    }
    // Video: PES of unbounded length, a new one every few packets, with the
    // service's PCR in the adaptation field when it is due.
    const bool start = videoPesLeft_[s] == 0;
    // Counts from 7 down to 0, so each eighth video packet of a service opens a PES.
    videoPesLeft_[s] = start ? kVideoPesPackets - 1 : videoPesLeft_[s] - 1;
    const uint64_t now = NowMs();
    const int64_t pcr27 = static_cast<int64_t>(packet_ * 2538);  // 27 MHz per 188 bytes at 2 MB/s
    const bool withPcr = now >= nextPcrMs_[s];
    if (withPcr)
        nextPcrMs_[s] = now + kPcrIntervalMs;
    const uint32_t room =
        packetizer_.PutPacket(out, service.videoPid, start, withPcr ? &pcr27 : nullptr, nullptr, kTsPacketSize - 4);
    // The payload ends with the packet, so its start is found by counting back; an adaptation
    // field leaves less room.
    uint8_t* payload = out + kTsPacketSize - room;
    uint32_t at = 0;
    if (start) {
        pes[3] = 0xE0;
        std::memcpy(payload, pes, sizeof pes);
        at = sizeof pes;
    }
    std::memset(payload + at, kPayloadFill, room - at);
}

void SimStream::QueuePat()
{
    SectionWriter w;
    w.BeginLong(0x00, channel_.transportStreamId, 0, 0, 0, false);
    // Programme 0 points to the NIT. 0xE000 sets the three reserved bits above a 13-bit PID:
    // 0x01F0 is sent as 0xE1F0.
    w.U16(0), w.U16(0xE000 | kNitPid);
    for (const SimService& s : channel_.services)
        w.U16(s.serviceId), w.U16(static_cast<uint16_t>(0xE000 | s.pmtPid));
    Queue(0x0000, w.Finish());
}

void SimStream::QueuePmts()
{
    for (const SimService& s : channel_.services) {
        SectionWriter w;
        w.BeginLong(0x02, s.serviceId, 0, 0, 0, false);
        // The PCR PID has to be the one on which PayloadPacket sends the PCR, the video.
        w.U16(static_cast<uint16_t>(0xE000 | s.videoPid));
        w.EndLength(w.BeginLength());  // no programme descriptors
        const struct {
            uint8_t type;
            uint16_t pid;
            uint8_t tag;
        } streams[] = {{0x02, s.videoPid, 0x00}, {0x0F, s.audioPid, 0x10}, {0x0D, s.dataPid, s.dataComponentTag}};
        for (const auto& e : streams) {
            w.U8(e.type);
            w.U16(static_cast<uint16_t>(0xE000 | e.pid));
            const size_t info = w.BeginLength();
            const size_t d = w.BeginDescriptor(0x52);  // stream identifier
            w.U8(e.tag);
            w.EndDescriptor(d);
            w.EndLength(info);
        }
        Queue(s.pmtPid, w.Finish());
    }
}

void SimStream::QueueNit()
{
    SectionWriter w;
    w.BeginLong(0x40, channel_.networkId, 0, 0, 0);
    size_t loop = w.BeginLength();
    size_t d = w.BeginDescriptor(0x40);  // network name
    w.Bytes(EncodeAribText(channel_.name));
    w.EndDescriptor(d);
    w.EndLength(loop);
    loop = w.BeginLength();
    w.U16(channel_.transportStreamId);
    w.U16(channel_.networkId);
    const size_t ts = w.BeginLength();
    d = w.BeginDescriptor(0x41);  // service list
    for (const SimService& s : channel_.services)
        w.U16(s.serviceId), w.U8(0x01);
    w.EndDescriptor(d);
    // TS information: the remote-control key that, with each service's
    // number, makes the three-digit channel numbers receivers show.
    d = w.BeginDescriptor(0xCD);
    const std::vector<uint8_t> tsName = EncodeAribText(channel_.name);
    // Channels 20, 22 and 24 get keys 9, 11 and 1.
    w.U8(static_cast<uint8_t>(channel_.id % 12 + 1));
    // Six bits hold the name's length, so its encoded form may have up to 63 bytes.
    w.U8(static_cast<uint8_t>(tsName.size() << 2 | 1));  // one transmission type
    w.Bytes(tsName);
    w.U8(0x0F), w.U8(static_cast<uint8_t>(channel_.services.size()));
    for (const SimService& s : channel_.services)
        w.U16(s.serviceId);
    w.EndDescriptor(d);
    w.EndLength(ts);
    w.EndLength(loop);
    Queue(kNitPid, w.Finish());
}

void SimStream::QueueSdt()
{
    SectionWriter w;
    w.BeginLong(0x42, channel_.transportStreamId, 0, 0, 0);
    w.U16(channel_.networkId);
    w.U8(0xFF);
    for (const SimService& s : channel_.services) {
        w.U16(s.serviceId);
        w.U8(0xE3);                            // EIT schedule and present/following on air
        const size_t loop = w.BeginLength(0x80);  // running
        const size_t d = w.BeginDescriptor(0x48);
        w.U8(0x01);  // digital television
        WriteArib(w, channel_.name);
        WriteArib(w, s.name);
        w.EndDescriptor(d);
        w.EndLength(loop);
    }
    Queue(kSdtPid, w.Finish());
}

void SimStream::QueueEitPresentFollowing()
{
    const JstSeconds now = Now();
    const bool moved = Moved();
    for (size_t s = 0; s < channel_.services.size(); ++s) {
        const std::vector<SimEvent> pf = programme_.PresentFollowing(s, now, moved);
        // A new version whenever the programme on air changes or moves.
        const auto version = static_cast<uint8_t>((pf.empty() ? 0 : pf[0].start / 60) + (moved ? 1 : 0));
        // Section 0 is the present event, section 1 the following one. Both go out even if there
        // is no event for them, since the table declares two.
        for (uint8_t section = 0; section < 2; ++section) {
            SectionWriter w;
            w.BeginLong(0x4E, channel_.services[s].serviceId, version, section, 1);
            w.U16(channel_.transportStreamId);
            w.U16(channel_.networkId);
            w.U8(1);     // segment_last_section_number
            w.U8(0x4E);  // last_table_id
            if (section < pf.size())
                WriteEvent(w, pf[section], section == 0 ? 4 : 1);
            Queue(kEitPid, w.Finish());
        }
    }
}

void SimStream::QueueEitSchedule()
{
    const uint32_t total = static_cast<uint32_t>(channel_.services.size()) * kScheduleSegments;
    // One section per call: with three services a full round takes 192 calls, 9.6 s at 50 ms. n =
    // 70 is segment 6 of the second service.
    const uint32_t n = scheduleCursor_++ % total;
    Queue(kEitPid, EitScheduleSection(n / kScheduleSegments, n % kScheduleSegments));
}

std::vector<uint8_t> SimStream::EitScheduleSection(size_t service, uint32_t segment) const
{
    // Segments count 3-hour spans from today's midnight; the tables are
    // renumbered (and so re-versioned) every day and when the move comes.
    const JstSeconds today = Now() / 86400 * 86400;
    const auto day = static_cast<uint32_t>((today - start_ / 86400 * 86400) / 86400);
    const bool moved = Moved();
    // Grows by 2 a day so that the move can take the odd numbers: 0 on the first day, 1 once the
    // move is announced, 3 the next day.
    const auto version = static_cast<uint8_t>(day * 2 + (moved ? 1 : 0));
    // 32 segments of 3 hours are four days, so 0x50 holds days 0 to 3 and 0x51 days 4 to 7.
    // Segment 35 is table 0x51, section 24, from 09:00 on day 4.
    const auto tableId = static_cast<uint8_t>(0x50 + segment / 32);
    // Steps of 8 end at 31 * 8 = 0xF8, the last section number given below.
    const auto sectionNumber = static_cast<uint8_t>(segment % 32 * 8);
    SectionWriter w;
    w.BeginLong(tableId, channel_.services[service].serviceId, version, sectionNumber, 0xF8);
    w.U16(channel_.transportStreamId);
    w.U16(channel_.networkId);
    w.U8(sectionNumber);  // one section per segment
    w.U8(0x51);
    const JstSeconds from = today + static_cast<JstSeconds>(segment) * 3 * 3600;
    // An event is listed in the segment it starts in, even if it runs on into the next.
    for (const SimEvent& e : programme_.Events(service, from, from + 3 * 3600, moved))
        WriteEvent(w, e, 0);
    return w.Finish();
}

void SimStream::QueueTot()
{
    const JstSeconds now = Now();
    SectionWriter w;
    w.BeginShort(0x73);
    w.MjdTime(now);
    const size_t loop = w.BeginLength();
    const size_t d = w.BeginDescriptor(0x58);  // local time offset: Japan, +9:00, no change
    w.Text("JPN");
    w.U8(0x02);
    w.U16(0x0900);
    // The time of change is 365 days after today's midnight. The offset after it is the same, so
    // nothing shifts.
    w.MjdTime(now / 86400 * 86400 + 365 * 86400);
    w.U16(0x0900);
    w.EndDescriptor(d);
    w.EndLength(loop);
    Queue(kTotPid, w.Finish());
}

void SimStream::QueueData()
{
    if (!data_)
        return;
    std::vector<std::vector<uint8_t>> sections;
    for (size_t s = 0; s < channel_.services.size(); ++s) {
        // Cleared for each service, because a source such as SimCarousel appends; otherwise one
        // service's sections would be queued again on the next one's PID.
        sections.clear();
        data_->Sections(channel_, s, Now(), sections);
        for (const auto& section : sections)
            Queue(channel_.services[s].dataPid, section);
    }
}

}  // namespace torvex
