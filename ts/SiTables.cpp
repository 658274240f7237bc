#include "ts/SiTables.h"

#include "datacast/CDataCarousel.h"
#include "platform/SjisToUtf8.h"
#include "ts/AribToSjis.h"
#include "ts/AribToUtf8.h"
#include "ts/CEventStore.h"
#include "ts/CTsProcessor.h"
#include "base/SectionReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace torvex {

// SI tables: network, service names, programme events and time. Every loop
// is bounded by the bytes the section really has: a declared length that runs
// past its container is cut to what is there.

namespace {

constexpr size_t kNetworkNameSjisSize = 21;
constexpr size_t kNetworkNameSize = kNetworkNameSjisSize * 3 / 2;
constexpr size_t kMaxSjisSize = kEventTextSjisSize;

constexpr uint8_t kTagNetworkName = 0x40;
constexpr uint8_t kTagSatelliteDelivery = 0x43;
constexpr uint8_t kTagService = 0x48;
constexpr uint8_t kTagShortEvent = 0x4D;
constexpr uint8_t kTagExtendedEvent = 0x4E;
constexpr uint8_t kTagComponent = 0x50;
constexpr uint8_t kTagContent = 0x54;
constexpr uint8_t kTagAudioComponent = 0xC4;
constexpr uint8_t kTagTsInformation = 0xCD;

uint32_t HeaderLength(const SectionHeader& section)
{
    return section.syntax ? 8 : 3;
}

// The section's bytes without its CRC.
SectionReader SectionBody(const uint8_t* scratch, const SectionHeader& section)
{
    const size_t total = section.sectionLength + 3;
    return SectionReader(scratch, total >= 4 ? total - 4 : 0);
}

SectionReader Clamped(SectionReader& reader, size_t length)
{
    return reader.Sub(std::min(length, reader.Remaining()));
}

// Calls f(tag, body) for every descriptor of the loop.
template <class F>
void ForEachDescriptor(SectionReader loop, F f)
{
    while (loop.Remaining() >= 2) {
        const uint8_t tag = loop.U8();
        const uint8_t length = loop.U8();
        f(tag, Clamped(loop, length));
    }
}

// ARIB text of length bytes at the reader, decoded with the Shift-JIS limit
// of its field and stored as UTF-8.
void ReadText(SectionReader& reader, size_t length, size_t sjisSize, char* out, size_t outSize)
{
    SectionReader text = Clamped(reader, length);
    char sjis[kMaxSjisSize];
    AribToSjis(text.Data(), static_cast<uint32_t>(text.Remaining()), sjis, static_cast<uint32_t>(sjisSize));
    AribSjisToUtf8(sjis, out, outSize);
}

// A length-prefixed ARIB text.
void ReadLengthText(SectionReader& reader, size_t sjisSize, char* out, size_t outSize)
{
    const uint8_t length = reader.U8();
    ReadText(reader, length, sjisSize, out, outSize);
}

// The export text of length bytes at the reader.
std::string ReadExportText(SectionReader& reader, size_t length)
{
    SectionReader text = Clamped(reader, length);
    return AribToUtf8(text.Data(), static_cast<uint32_t>(text.Remaining()));
}

uint32_t BcdSeconds(uint8_t hh, uint8_t mm, uint8_t ss)
{
    return BcdToInt(hh) * 3600 + BcdToInt(mm) * 60 + BcdToInt(ss);
}

// One BCD byte: two decimal digits, at most max.
bool BcdAtMost(uint8_t bcd, uint8_t max) { return (bcd & 0x0F) <= 9 && (bcd >> 4) <= 9 && bcd <= max; }

// A time of day as broadcast (hh mm ss in BCD) that names a second of one
// day. Anything else would give a time past the day's end to everything
// that compares or converts it.
bool IsBcdTimeOfDay(const uint8_t* bcd)
{
    return BcdAtMost(bcd[0], 0x23) && BcdAtMost(bcd[1], 0x59) && BcdAtMost(bcd[2], 0x59);
}

uint8_t KindOfTable(uint8_t tableId)
{
    if (tableId == 0x4E)
        return EVENTKIND_PF_ACTUAL;
    if (tableId == 0x4F)
        return EVENTKIND_PF_OTHER;
    if (tableId >= 0x50 && tableId <= 0x57)
        return EVENTKIND_SCHEDULE_ACTUAL;
    if (tableId >= 0x60 && tableId <= 0x67)
        return EVENTKIND_SCHEDULE_OTHER;
    return EVENTKIND_OTHER;
}

// Bytes of the section, not copied. Without member initialisers, so that
// the parts array of every event is not cleared first.
struct ByteSpan {
    const uint8_t* data;
    size_t size;
};

// The raw bytes of one extended item as one descriptor carries it. An item
// may be split over descriptors (its continuation has no heading), and a
// character may be split with it, so the bytes are joined before decoding.
struct ExtendedPart {
    uint8_t descriptorNumber;
    ByteSpan heading;
    ByteSpan text;
};

// Bounds the parts one event may collect: 16 descriptors of a few items each
// is more than any broadcast sends.
constexpr size_t kMaxExtendedParts = 64;
constexpr size_t kMaxVideoComponents = 4;

std::string ExportText(ByteSpan bytes)
{
    return AribToUtf8(bytes.data, static_cast<uint32_t>(bytes.size));
}

class EventDescriptors {
public:
    explicit EventDescriptors(EventRecord& e) : e_(e) {}

    void Read(uint8_t tag, SectionReader body)
    {
        switch (tag) {
        case kTagShortEvent: ReadShortEvent(body); break;
        case kTagExtendedEvent: ReadExtendedEvent(body); break;
        case kTagContent: ReadContent(body); break;
        case kTagComponent: ReadComponent(body); break;
        case kTagAudioComponent: ReadAudioComponent(body); break;
        default: break;
        }
    }

    // Joins the extended parts in descriptor-number order into the record.
    void Finish()
    {
        if (partCount_ == 0)
            return;
        SortPartsByNumber();
        // Only the last item ever grows, so every item's text is one run at
        // the end of one buffer when its continuations are added.
        struct Item {
            ByteSpan heading;
            size_t textAt;
            size_t textSize;
        };
        std::array<Item, kMaxExtendedItems> items;
        size_t itemCount = 0;
        std::vector<uint8_t> texts;
        texts.reserve(textBytes_);
        for (size_t i = 0; i < partCount_; ++i) {
            const ExtendedPart& part = parts_[i];
            if (part.heading.size == 0 && itemCount > 0)
                items[itemCount - 1].textSize += part.text.size;
            else if (itemCount < kMaxExtendedItems)
                items[itemCount++] = {part.heading, texts.size(), part.text.size};
            else
                continue;
            texts.insert(texts.end(), part.text.data, part.text.data + part.text.size);
        }
        e_.extended.reserve(itemCount);
        for (size_t i = 0; i < itemCount; ++i) {
            const ByteSpan text{texts.data() + items[i].textAt, items[i].textSize};
            e_.extended.push_back({ExportText(items[i].heading), ExportText(text)});
        }
    }

private:
    void ReadShortEvent(SectionReader body)
    {
        body.Skip(3);  // ISO 639 language code
        SectionReader copy = body;
        ReadLengthText(body, kEventNameSjisSize, e_.name, sizeof e_.name);
        ReadLengthText(body, kEventTextSjisSize, e_.text, sizeof e_.text);
        e_.title = ReadExportText(copy, copy.U8());
        e_.summary = ReadExportText(copy, copy.U8());
    }

    void ReadExtendedEvent(SectionReader body)
    {
        const uint8_t number = body.U8() >> 4;
        body.Skip(3);  // ISO 639 language code
        SectionReader items = Clamped(body, body.U8());
        while (items.Remaining() >= 2 && partCount_ < kMaxExtendedParts) {
            const ByteSpan heading = Span(items, items.U8());
            AddPart({number, heading, Span(items, items.U8())});
        }
        // Text outside the items reads as an item without a heading.
        const ByteSpan text = Span(body, body.U8());
        if (text.size > 0 && partCount_ < kMaxExtendedParts)
            AddPart({number, {}, text});
    }

    void AddPart(const ExtendedPart& part)
    {
        parts_[partCount_++] = part;
        textBytes_ += part.text.size;
    }

    // Stable: the parts of one descriptor keep their order. Descriptors
    // mostly come in order, and there are few, so an insertion sort.
    void SortPartsByNumber()
    {
        for (size_t i = 1; i < partCount_; ++i) {
            const ExtendedPart part = parts_[i];
            size_t j = i;
            for (; j > 0 && parts_[j - 1].descriptorNumber > part.descriptorNumber; --j)
                parts_[j] = parts_[j - 1];
            parts_[j] = part;
        }
    }

    void ReadContent(SectionReader body)
    {
        while (body.Remaining() >= 2 && e_.genres.size() < kMaxGenres) {
            const uint8_t nibbles = body.U8();
            e_.genres.push_back({static_cast<uint8_t>(nibbles >> 4), static_cast<uint8_t>(nibbles & 0x0F), body.U8()});
        }
    }

    void ReadComponent(SectionReader body)
    {
        if (body.Remaining() < 2)
            return;
        const uint8_t streamContent = body.U8() & 0x0F;
        e_.videoComponentType = body.U8();
        if (e_.video.size() < kMaxVideoComponents)
            e_.video.push_back({streamContent, e_.videoComponentType});
    }

    void ReadAudioComponent(SectionReader body)
    {
        if (body.Remaining() < 2)
            return;
        body.U8();  // stream_content
        e_.audioComponentType = body.U8();
        AudioComponent audio{};
        audio.componentType = e_.audioComponentType;
        body.Skip(3);  // component_tag, stream_type, simulcast_group_tag
        const uint8_t flags = body.U8();
        audio.samplingRate = (flags >> 1) & 0x07;
        ReadLanguage(body, audio.language);
        if (flags & 0x80)  // ES_multi_lingual_flag
            ReadLanguage(body, audio.language2);
        if (e_.audio.size() < kMaxAudioComponents)
            e_.audio.push_back(audio);
    }

    static ByteSpan Span(SectionReader& reader, size_t length)
    {
        SectionReader r = Clamped(reader, length);
        return {r.Data(), r.Remaining()};
    }

    // Three letters of an ISO 639 code; anything but a letter is left out, so
    // the code is safe in any output.
    static void ReadLanguage(SectionReader& body, char* out)
    {
        size_t n = 0;
        for (int i = 0; i < 3 && body.Remaining() > 0; ++i) {
            const char c = static_cast<char>(body.U8());
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                out[n++] = c;
        }
        out[n] = '\0';
    }

    EventRecord& e_;
    std::array<ExtendedPart, kMaxExtendedParts> parts_;
    size_t partCount_ = 0;
    size_t textBytes_ = 0;
};

// The services of a TS information descriptor with the three-digit numbers
// receivers show for them: the remote-control key, then the service's number
// within the broadcaster (the low three bits of its id, from 1).
void ReadTsInformation(SectionReader body, std::map<uint16_t, uint16_t>& numbers)
{
    const uint8_t key = body.U8();
    const uint8_t counts = body.U8();
    Clamped(body, counts >> 2);  // ts_name
    for (int type = 0; type < (counts & 0x03) && body.Remaining() >= 2; ++type) {
        body.U8();  // transmission_type_info
        const uint8_t services = body.U8();
        for (int k = 0; k < services && body.Remaining() >= 2; ++k) {
            const uint16_t serviceId = body.U16();
            if (key >= 1 && key <= 99)
                numbers[serviceId] = static_cast<uint16_t>(key * 10 + (serviceId & 0x07) + 1);
        }
    }
}

SatDeliveryInfo ReadSatelliteDelivery(SectionReader body)
{
    // Missing bytes of a short descriptor read as zeros.
    SatDeliveryInfo info{};
    const uint32_t frequency = body.U32();
    const uint32_t orbital = body.U16();
    const uint8_t flags = body.U8();
    const uint32_t symbolHigh = body.U24();
    const uint8_t last = body.U8();
    info.frequency = BcdToInt(frequency) * 0.01;
    info.orbitalPosition = BcdToInt(orbital) * 0.1;
    info.westEast = flags >> 7;
    info.polarisation = (flags >> 5) & 0x03;
    info.modulation = flags & 0x1F;
    info.symbolRate = BcdToInt(symbolHigh << 4 | last >> 4) * 0.0001;
    info.fecInner = last & 0x0F;
    return info;
}

}  // namespace

uint32_t BcdToInt(uint32_t bcd)
{
    uint32_t value = 0;
    uint32_t scale = 1;
    for (int k = 0; k < 8; ++k) {
        value += (bcd & 0x0F) * scale;
        bcd >>= 4;
        scale *= 10;
    }
    return value;
}

std::unique_ptr<EventRecord> ParseEitEvent(const uint8_t* event, size_t available, uint8_t tableId, uint8_t version,
                                           uint16_t serviceId, uint32_t* eventLength)
{
    SectionReader r(event, available);
    const uint16_t eventId = r.U16();
    const uint16_t startMjd = r.U16();
    const uint8_t* start = r.Bytes(3);
    const uint8_t* duration = r.Bytes(3);
    const uint16_t loopLength = r.U16() & 0x0FFF;
    if (!r.Ok())
        return nullptr;
    *eventLength = 12u + loopLength;
    std::unique_ptr<EventRecord> e(new (std::nothrow) EventRecord{});
    if (!e)
        return nullptr;
    e->kind = KindOfTable(tableId);
    e->version = version;
    e->serviceId = serviceId;
    e->eventId = eventId;
    e->start = {startMjd, BcdSeconds(start[0], start[1], start[2])};
    if (duration[0] == 0xFF && duration[1] == 0xFF && duration[2] == 0xFF) {
        e->durationSeconds = -1;
        e->end = {startMjd, kUnknownEndSeconds};
    } else {
        e->durationSeconds = static_cast<int32_t>(BcdSeconds(duration[0], duration[1], duration[2]));
        const uint64_t end = uint64_t{startMjd} * 86400 + e->start.seconds + static_cast<uint64_t>(e->durationSeconds);
        e->end = {static_cast<uint32_t>(end / 86400), static_cast<uint32_t>(end % 86400)};
    }
    EventDescriptors descriptors(*e);
    ForEachDescriptor(Clamped(r, loopLength), [&](uint8_t tag, SectionReader body) { descriptors.Read(tag, body); });
    descriptors.Finish();
    return e;
}

int CTsProcessor::OnNit(const TsPacketHeader&, const SectionHeader& section, CBuffer& queue)
{
    if (!TakeSection(section, queue))
        return 0;
    const uint16_t networkId = section.tableIdExtension;
    if (!CheckVersion(networkId, section.tableId, section.sectionNumber, section.version))
        return 0;
    if (section.tableId == 0x7F) {
        Notify(TSN_NETWORK, networkId, "", 1);
        return 1;
    }
    if (section.tableId != 0x40)
        return 1;

    SectionReader r = SectionBody(sectionScratch_.get(), section);
    r.Skip(HeaderLength(section));
    char name[kNetworkNameSize] = "";
    ForEachDescriptor(Clamped(r, r.U16() & 0x0FFF), [&](uint8_t tag, SectionReader body) {
        if (tag == kTagNetworkName)
            ReadText(body, body.Remaining(), kNetworkNameSjisSize, name, sizeof name);
    });
    SectionReader streams = Clamped(r, r.U16() & 0x0FFF);
    while (streams.Remaining() >= 6) {
        const uint16_t tsid = streams.U16();
        streams.U16();  // original_network_id
        SatDeliveryInfo info{};
        std::map<uint16_t, uint16_t> numbers;
        ForEachDescriptor(Clamped(streams, streams.U16() & 0x0FFF), [&](uint8_t tag, SectionReader body) {
            if (tag == kTagSatelliteDelivery)
                info = ReadSatelliteDelivery(body);
            else if (tag == kTagTsInformation)
                ReadTsInformation(body, numbers);
        });
        if (!numbers.empty()) {
            std::lock_guard guard(lock_);
            for (const auto& [serviceId, number] : numbers)
                channelNumbers_[serviceId] = number;
        }
        Notify(TSN_SAT_DELIVERY, networkId, &info, tsid);
    }
    Notify(TSN_NETWORK, networkId, name, 0);
    return 1;
}

std::map<uint16_t, uint16_t> CTsProcessor::GetChannelNumbers()
{
    std::lock_guard guard(lock_);
    return channelNumbers_;
}

int CTsProcessor::OnSdt(const TsPacketHeader&, const SectionHeader& section, CBuffer& queue)
{
    if (!TakeSection(section, queue))
        return 0;
    if (section.tableId != 0x42 && section.tableId != 0x46)
        return 0;
    if (!CheckVersion(section.tableIdExtension, section.tableId, section.sectionNumber, section.version))
        return 0;

    SectionReader r = SectionBody(sectionScratch_.get(), section);
    r.Skip(HeaderLength(section) + 3);  // original_network_id, reserved
    while (r.Remaining() >= 5) {
        const uint16_t serviceId = r.U16();
        r.U8();  // EIT flags
        char name[kServiceNameSize] = "";
        ForEachDescriptor(Clamped(r, r.U16() & 0x0FFF), [&](uint8_t tag, SectionReader body) {
            if (tag != kTagService)
                return;
            body.U8();  // service_type
            const uint8_t providerLength = body.U8();
            Clamped(body, providerLength);  // the provider name is not kept
            ReadLengthText(body, kServiceNameSjisSize, name, sizeof name);
        });
        {
            std::lock_guard guard(lock_);
            ServiceNameEntry& entry = serviceNames_[serviceId];
            entry.serviceId = serviceId;
            CopyUtf8(name, entry.name, sizeof entry.name);
        }
        Notify(TSN_SERVICE_NAME, serviceId, name, 0);
    }
    return 1;
}

int CTsProcessor::OnEit(const TsPacketHeader&, const SectionHeader& section, CBuffer& queue)
{
    if (!TakeSection(section, queue))
        return 0;
    if (!processEpg_ || section.tableId >= 0x58)
        return 0;
    const uint8_t tableId = section.tableId;
    const uint32_t actual = (tableId == 0x4E || (tableId >= 0x50 && tableId <= 0x57)) ? 1 : 0;
    const uint16_t serviceId = section.tableIdExtension;
    if (!CheckVersion(serviceId, tableId, section.sectionNumber, section.version))
        return 0;

    SectionReader r = SectionBody(sectionScratch_.get(), section);
    // transport_stream_id, original_network_id, segment_last_section_number, last_table_id
    r.Skip(HeaderLength(section) + 6);
    const uint32_t code = tableId < 0x50 ? TSN_EVENT_PF : TSN_EVENT_SCHEDULE;
    while (!r.AtEnd()) {
        uint32_t length = 0;
        const size_t at = r.Position();
        std::unique_ptr<EventRecord> e = ParseEitEvent(r.Data() + at, r.Remaining(), tableId, section.version,
                                                       serviceId, &length);
        if (!e)
            break;
        // An event whose start is no time of day (undefined, or not BCD)
        // cannot be placed in the guide; the events after it still can.
        const bool timed = IsBcdTimeOfDay(r.Data() + at + 4);
        if (timed && events_->Insert(serviceId, *e))
            Notify(code, serviceId, e.get(), actual);
        r.Skip(std::min<size_t>(length, r.Remaining()));
    }
    return 1;
}

int CTsProcessor::OnTot(const TsPacketHeader&, const SectionHeader& section, CBuffer& queue)
{
    if (!TakeSection(section, queue))
        return 0;
    SectionReader r(sectionScratch_.get(), section.sectionLength + 3);
    r.Skip(HeaderLength(section));
    const uint16_t mjd = r.U16();
    const uint8_t* bcd = r.Bytes(3);
    // A clock that reads past 23:59:59 is damaged: the next table sets it.
    if (!r.Ok() || !IsBcdTimeOfDay(bcd))
        return 0;
    TotTime time{};
    time.mjd = mjd;
    std::memcpy(&time.bcd, bcd, 3);
    time.hour = static_cast<uint8_t>(BcdToInt(bcd[0]));
    time.minute = static_cast<uint8_t>(BcdToInt(bcd[1]));
    time.second = static_cast<uint8_t>(BcdToInt(bcd[2]));
    time.seconds = BcdSeconds(bcd[0], bcd[1], bcd[2]);
    events_->SetStreamTime(MjdTime{mjd, time.seconds});
    Notify(TSN_TIME, 0, &time, 0);
    return 1;
}

int CTsProcessor::OnCarousel(const TsPacketHeader& packet, const SectionHeader& section, CBuffer& queue)
{
    if (!TakeSection(section, queue))
        return 0;
    const uint32_t h = HeaderLength(section);
    if (packet.scrambling != 0 || section.sectionLength < h + 1)
        return 0;
    const PidState& state = pids_[packet.pid];
    const uint32_t payloadLength = section.sectionLength - h - 1;
    if (section.tableId == 0x3B)
        carousel_->OnDownloadControl(packet.pid, state.programNumber, sectionScratch_.get(), h, payloadLength,
                                     state.componentTag);
    else if (section.tableId == 0x3C)
        carousel_->OnDownloadData(packet.pid, state.programNumber, sectionScratch_.get(), h, payloadLength,
                                  state.componentTag);
    return 1;
}

}  // namespace torvex
