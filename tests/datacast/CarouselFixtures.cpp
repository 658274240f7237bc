/*
 * Builds DSM-CC download messages as raw bytes, wraps them in sections and records what a carousel
 * reports about them. The message builders write the body first, because the header in front of it
 * carries its length; CarouselSection then adds the table header and the CRC. CarouselFeeder runs
 * these steps and passes the section straight to a carousel, while a test of the whole engine can
 * packetize the same section instead. CarouselRecorder sits at the other end and keeps the notices
 * in order of arrival.
 */
#include "CarouselFixtures.h"

#include <zlib.h>

#include <stdexcept>

namespace torvex {

namespace {

// Big-endian. Bits above the low 16 are dropped, so 0x12345 is written as 23 45 and a length must
// fit before it gets here.
void Put16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void Put32(Bytes& b, uint32_t v)
{
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}

void Append(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// dsmccMessageHeader: protocolDiscriminator, dsmccType, messageId,
// transaction/downloadId, reserved, adaptationLength, messageLength, adaptation.
void MessageHeader(Bytes& b, uint16_t messageId, uint32_t id, const Bytes& adaptation, size_t bodySize)
{
    b.push_back(0x11);
    b.push_back(0x03);
    Put16(b, messageId);
    Put32(b, id);
    b.push_back(0xFF);
    b.push_back(static_cast<uint8_t>(adaptation.size()));
    // messageLength leaves out the 12 header bytes but includes the adaptation. A data block of
    // 4066 bytes with no adaptation has a body of 6 + 4066, so 4072 is written.
    Put16(b, static_cast<uint32_t>(adaptation.size() + bodySize));
    Append(b, adaptation);
}

}  // namespace

Bytes DiiMessage(uint32_t downloadId, uint16_t blockSize, const std::vector<DiiModule>& modules, int count,
                 const Bytes& adaptation, const Bytes& compatibility)
{
    Bytes body;
    Put32(body, downloadId);
    Put16(body, blockSize);
    body.push_back(0);     // windowSize
    body.push_back(0);     // ackPeriod
    Put32(body, 0);        // tCDownloadWindow
    Put32(body, 0);        // tCDownloadScenario
    Put16(body, static_cast<uint32_t>(compatibility.size()));
    Append(body, compatibility);
    // Only the written number follows count; the loop below still writes the entries of modules. A
    // count of 3 with one module therefore gives a message that claims more than it holds.
    Put16(body, count >= 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(modules.size()));
    for (const DiiModule& m : modules) {
        Put16(body, m.id);
        Put32(body, m.size);
        body.push_back(m.version);
        body.push_back(static_cast<uint8_t>(m.info.size()));
        Append(body, m.info);
    }
    Put16(body, 0);  // privateDataLength
    Bytes out;
    // The id in this header is a fixed transaction id, as downloadId already stands in the body.
    // DdbMessage has no such body field and puts downloadId in the header instead.
    MessageHeader(out, 0x1002, 0x80000002, adaptation, body.size());
    Append(out, body);
    return out;
}

Bytes DdbMessage(uint32_t downloadId, uint16_t moduleId, uint8_t version, uint16_t blockNumber, const Bytes& data,
                 const Bytes& adaptation)
{
    Bytes body;
    Put16(body, moduleId);
    body.push_back(version);
    body.push_back(0xFF);
    Put16(body, blockNumber);
    Append(body, data);
    Bytes out;
    MessageHeader(out, 0x1003, downloadId, adaptation, body.size());
    Append(out, body);
    return out;
}

Bytes TypeDescriptor(const std::string& type)
{
    Bytes d;
    d.push_back(0x01);
    d.push_back(static_cast<uint8_t>(type.size()));
    for (char c : type)
        d.push_back(static_cast<uint8_t>(c));
    return d;
}

Bytes CompressionDescriptor(uint8_t type, uint32_t originalSize)
{
    // The length 5 covers the type byte and the four size bytes that follow it.
    Bytes d{0xC2, 5, type};
    Put32(d, originalSize);
    return d;
}

Bytes CarouselSection(uint8_t tableId, const Bytes& message)
{
    Bytes s{tableId};
    // The length counts what follows it: 5 header bytes, the message and 4 CRC bytes. It must stay
    // below 4096 or it would run into the flag bits of 0xB000. A 4066-byte block makes a message
    // of 4084 bytes and a length of 4093, written as BF FD.
    Put16(s, 0xB000 | static_cast<uint32_t>(5 + message.size() + 4));
    Put16(s, 0x0001);  // table_id_extension
    s.push_back(0xC1);  // version 0, current
    s.push_back(0);
    s.push_back(0);
    Append(s, message);
    AppendCrc(s);
    return s;
}

Bytes Pattern(size_t size, uint8_t seed)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + seed);
    return b;
}

Bytes Deflate(const Bytes& data)
{
    // size goes in as the capacity, here zlib's worst case for this input, and comes back as the
    // length really written, to which out is then cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

void CarouselRecorder::Callback(uint32_t code, uint32_t value, const void* data, uint32_t length, void* context)
{
    CarouselNotice n{code, value, {}, 0, length};
    // For these codes data points to a ModuleNotice, which is copied so that it can be read after
    // the callback returns. For other codes the pointer itself carries a number and must not be
    // dereferenced.
    if (code >= TSN_MODULE_ANNOUNCED && code <= TSN_MODULE_COMPLETE)
        n.module = *static_cast<const ModuleNotice*>(data);
    else
        n.value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    static_cast<CarouselRecorder*>(context)->notices.push_back(n);
}

std::vector<uint32_t> CarouselRecorder::Codes() const
{
    std::vector<uint32_t> out;
    for (const auto& n : notices)
        out.push_back(n.code);
    return out;
}

std::vector<CarouselNotice> CarouselRecorder::Of(uint32_t code) const
{
    std::vector<CarouselNotice> out;
    for (const auto& n : notices)
        if (n.code == code)
            out.push_back(n);
    return out;
}

bool CarouselFeeder::Dii(const Bytes& message) const
{
    const Bytes s = CarouselSection(0x3B, message);
    // The 12 bytes taken off are the 8 before the message and the 4 of the CRC, which leaves
    // exactly message.size().
    return carousel.OnDownloadControl(pid, serviceId, s.data(), 8, static_cast<uint32_t>(s.size() - 12),
                                      componentTag);
}

void CarouselFeeder::Ddb(const Bytes& message) const
{
    const Bytes s = CarouselSection(0x3C, message);
    carousel.OnDownloadData(pid, serviceId, s.data(), 8, static_cast<uint32_t>(s.size() - 12), componentTag);
}

void CarouselFeeder::AllBlocks(uint32_t downloadId, uint16_t moduleId, uint8_t version, uint16_t blockSize,
                               const Bytes& content) const
{
    // blockSize must not be zero, or at would never advance. The last block may be shorter, and
    // empty content sends nothing.
    for (size_t at = 0, n = 0; at < content.size(); at += blockSize, ++n) {
        const size_t len = std::min<size_t>(blockSize, content.size() - at);
        Ddb(DdbMessage(downloadId, moduleId, version, static_cast<uint16_t>(n),
                       Bytes(content.begin() + static_cast<long>(at), content.begin() + static_cast<long>(at + len))));
    }
}

}  // namespace torvex
