/*
 * Builds one cycle of a DSM-CC data carousel as finished sections. Modules produces the content
 * for a channel and time, Encode compresses what asks for it, and the DII that lists the modules
 * goes out before the DDB sections that carry their blocks. Each block repeats the module id and
 * version the DII announced, so both are taken from the same Module. No call leaves state for the
 * next apart from the picture, which is built once and kept.
 */
#include "device/sim/SimCarousel.h"

#include "device/sim/SectionWriter.h"

#include <algorithm>
#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace torvex {

namespace {

constexpr uint8_t kDii = 0x3B;
constexpr uint8_t kDdb = 0x3C;
const char* const kBoundary = "torvex sim";

using Bytes = std::vector<uint8_t>;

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

void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

Bytes Compress(const Bytes& data)
{
    // compressBound gives the worst case, so input that does not shrink still fits. compress2
    // overwrites size with the length it used, and the resize below cuts off the rest.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not compress a carousel module");
    out.resize(size);
    return out;
}

void PngChunk(Bytes& png, const char* type, const Bytes& data)
{
    Put32(png, static_cast<uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, so these two are joined first and
    // the length is written separately.
    Bytes typed(type, type + 4);
    Append(typed, data);
    Append(png, typed);
    Put32(png, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A 32 x 32 truecolour picture: a blue-to-green gradient.
Bytes MakePng()
{
    // Each row is a filter byte and 32 three-byte pixels, so zlib gets 32 x 97 = 3104 bytes. The
    // colour steps end at 31 * 8 = 248; a larger side would wrap.
    constexpr uint32_t kSide = 32;
    Bytes rows;
    for (uint32_t y = 0; y < kSide; ++y) {
        rows.push_back(0);  // filter: none
        for (uint32_t x = 0; x < kSide; ++x) {
            rows.push_back(static_cast<uint8_t>(x * 8));
            rows.push_back(static_cast<uint8_t>(y * 8));
            rows.push_back(0xC0);
        }
    }
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    Put32(header, kSide);
    Put32(header, kSide);
    Append(header, Bytes{8, 2, 0, 0, 0});  // depth 8, RGB, deflate, no filter, no interlace
    PngChunk(png, "IHDR", header);
    PngChunk(png, "IDAT", Compress(rows));
    PngChunk(png, "IEND", {});
    return png;
}

std::string Part(const std::string& type, const std::string& location, const std::string& content)
{
    std::string part = std::string("--") + kBoundary + "\r\nContent-Type: " + type + "\r\n";
    if (!location.empty())
        part += "Content-Location: " + location + "\r\n";
    return part + "Content-Length: " + std::to_string(content.size()) + "\r\n\r\n" + content + "\r\n";
}

Bytes StartupEntity(const SimChannel& channel)
{
    const Bytes& png = SimCarousel::LogoPng();
    std::string entity = std::string("Content-Type: multipart/mixed; boundary=\"") + kBoundary + "\"\r\n\r\n";
    // The names listed here must match the Content-Location of the two parts that follow.
    entity += Part("application/X-arib-resourceList", "", "startup.bml\r\nlogo.png\r\n");
    entity += Part("application/X-arib-bml; charset=\"euc-jp\"", "startup.bml", SimCarousel::StartupBml(channel));
    // Built from iterators, since the picture contains zero bytes that would end a C string early.
    entity += Part("image/X-arib-png", "logo.png", std::string(png.begin(), png.end()));
    entity += std::string("--") + kBoundary + "--\r\n";
    return Bytes(entity.begin(), entity.end());
}

std::string NewsBml(const SimChannel& channel, uint8_t version)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "<?xml version=\"1.0\" encoding=\"EUC-JP\" ?>\n<bml><head><title>news</title></head>"
                  "<body><p>channel %d edition %u</p></body></bml>\n",
                  channel.id, version);
    return text;
}

Bytes Table()
{
    // 6000 bytes fill one block of 4066 and leave 1934 for a second. The pattern depends on the
    // index alone, so the table is the same on each call.
    Bytes table(6000);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint8_t>(i * 31 + 7);
    return table;
}

// dsmccMessageHeader without adaptation, then the message body.
Bytes Message(uint16_t messageId, uint32_t id, const Bytes& body)
{
    // The id is the transaction id for a DII and the download id for a DDB. With no adaptation
    // bytes, the length below is just that of the body.
    Bytes m = {0x11, 0x03};
    Put16(m, messageId);
    Put32(m, id);
    m.push_back(0xFF);
    m.push_back(0);  // adaptationLength
    Put16(m, static_cast<uint32_t>(body.size()));
    Append(m, body);
    return m;
}

Bytes Section(uint8_t tableId, uint16_t extension, uint8_t version, uint8_t number, uint8_t last,
              const Bytes& message)
{
    SectionWriter w;
    w.BeginLong(tableId, extension, version, number, last, false);
    w.Bytes(message);
    return w.Finish();
}

struct OnAir {
    SimCarousel::Module module;
    Bytes payload;  // what the blocks carry: compressed when the module is
};

Bytes DiiSection(const std::vector<OnAir>& modules, uint8_t version)
{
    Bytes body;
    Put32(body, SimCarousel::kDownloadId);
    Put16(body, SimCarousel::kBlockSize);
    body.push_back(0);  // windowSize
    body.push_back(0);  // ackPeriod
    Put32(body, 0);     // tCDownloadWindow
    Put32(body, 0);     // tCDownloadScenario
    Put16(body, 0);     // compatibilityDescriptorLength
    Put16(body, static_cast<uint32_t>(modules.size()));
    for (const OnAir& m : modules) {
        // Type descriptor: tag, length, the text.
        Bytes info(2 + m.module.type.size());
        info[0] = 0x01;
        info[1] = static_cast<uint8_t>(m.module.type.size());
        std::copy(m.module.type.begin(), m.module.type.end(), info.begin() + 2);
        // The compression descriptor holds five bytes, a zero and the length before compression,
        // while the module size below is that of the payload as sent. For multipart/mixed the info
        // comes to 2 + 15 + 7 = 24 bytes.
        if (m.module.compressed) {
            Append(info, Bytes{0xC2, 5, 0});
            Put32(info, static_cast<uint32_t>(m.module.content.size()));
        }
        Put16(body, m.module.id);
        Put32(body, static_cast<uint32_t>(m.payload.size()));
        body.push_back(m.module.version);
        body.push_back(static_cast<uint8_t>(info.size()));
        Append(body, info);
    }
    Put16(body, 0);  // privateDataLength
    // The version sits in the low bits of the transaction id, whose low half is also the table id
    // extension: version 5 gives 0x80000005 and extension 5.
    const uint32_t transactionId = 0x80000000u | version;
    return Section(kDii, static_cast<uint16_t>(transactionId), version, 0, 0, Message(0x1002, transactionId, body));
}

void DdbSections(const OnAir& m, std::vector<Bytes>& out)
{
    // Rounds up: 6000 bytes give (6000 + 4065) / 4066 = 2 blocks, the second from offset 4066. An
    // empty payload gives no blocks and so no sections, which also keeps blocks - 1 below from
    // wrapping.
    const size_t blocks = (m.payload.size() + SimCarousel::kBlockSize - 1) / SimCarousel::kBlockSize;
    for (size_t n = 0; n < blocks; ++n) {
        const size_t at = n * SimCarousel::kBlockSize;
        const size_t len = std::min<size_t>(SimCarousel::kBlockSize, m.payload.size() - at);
        Bytes body;
        Put16(body, m.module.id);
        body.push_back(m.module.version);
        body.push_back(0xFF);
        Put16(body, static_cast<uint32_t>(n));
        body.insert(body.end(), m.payload.begin() + static_cast<long>(at),
                    m.payload.begin() + static_cast<long>(at + len));
        out.push_back(Section(kDdb, m.module.id, m.module.version, static_cast<uint8_t>(n),
                              static_cast<uint8_t>(blocks - 1), Message(0x1003, SimCarousel::kDownloadId, body)));
    }
}

}  // namespace

std::string SimCarousel::StartupBml(const SimChannel& channel)
{
    char text[384];
    std::snprintf(text, sizeof text,
                  "<?xml version=\"1.0\" encoding=\"EUC-JP\" ?>\n<bml><head><title>startup</title></head>"
                  "<body><object type=\"image/X-arib-png\" data=\"logo.png\"/>"
                  "<p>network %04X transport stream %04X</p></body></bml>\n",
                  channel.networkId, channel.transportStreamId);
    return text;
}

const std::vector<uint8_t>& SimCarousel::LogoPng()
{
    static const Bytes png = MakePng();
    return png;
}

std::vector<SimCarousel::Module> SimCarousel::Modules(const SimChannel& channel, JstSeconds now)
{
    // Minutes since MJD 0 cut to a byte, so the news version steps once a minute and returns to
    // the same value after 256 minutes.
    const auto version = static_cast<uint8_t>(now / kVersionPeriod);
    const std::string news = NewsBml(channel, version);
    return {
        {0x0000, 0, "multipart/mixed", StartupEntity(channel), true},
        {0x0001, version, "application/X-arib-bml", Bytes(news.begin(), news.end()), false},
        {0x0002, 0, "application/X-arib-btable", Table(), false},
    };
}

void SimCarousel::Sections(const SimChannel& channel, size_t service, JstSeconds now, std::vector<Bytes>& out)
{
    if (service != 0)
        return;
    const std::vector<Module> modules = Modules(channel, now);
    // Index 1 is the news, the one module whose version changes, so the DII version follows it and
    // Modules must keep it in that place. A section version has five bits: module version 33
    // becomes 1.
    Encode(modules, static_cast<uint8_t>(modules[1].version & 0x1F), out);
}

void SimCarousel::Encode(const std::vector<Module>& modules, uint8_t diiVersion, std::vector<Bytes>& out)
{
    // Payloads are prepared before the DII is written because it lists their sizes after
    // compression. Sections are appended; out is not cleared.
    std::vector<OnAir> onAir;
    for (const Module& m : modules)
        onAir.push_back({m, m.compressed ? Compress(m.content) : m.content});
    out.push_back(DiiSection(onAir, diiVersion));
    for (const OnAir& m : onAir)
        DdbSections(m, out);
}

SimCarousel& SimCarousel::Default()
{
    // Stateless, so every tuner can share it.
    static SimCarousel carousel;
    return carousel;
}

}  // namespace torvex
