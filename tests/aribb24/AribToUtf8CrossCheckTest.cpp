// The export text against libaribb24, an independent decoder, on real
// broadcast strings and hand-made ones. libaribb24 renders the alphanumeric
// set and spaces full-width, writes 〓 for what it cannot map and no line
// breaks; the comparison folds those forms, so what remains is the meaning of
// every character that both define (libaribb24 has no JIS X 0201 katakana,
// so the table test alone covers them).
#include "TsFixtures.h"
#include "ts/AribToUtf8.h"

#include "Libaribb24.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace torvex;

namespace {

std::string Theirs(const Bytes& src)
{
    return Libaribb24Decode(src);
}

// Full-width ASCII forms and the ideographic space as ASCII, the wave dash
// as a tilde, 〓 and line breaks left out.
std::string Folded(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto b = [&](size_t k) { return static_cast<unsigned char>(utf8[i + k]); };
        if (b(0) == 0xEF && i + 2 < utf8.size() && (b(1) == 0xBC || b(1) == 0xBD)) {
            const unsigned c = 0xFF00u + ((b(1) & 0x03u) << 6 | (b(2) & 0x3Fu));
            if (c >= 0xFF01 && c <= 0xFF5E) {
                out += static_cast<char>(c - 0xFF00 + 0x20);
                i += 2;
                continue;
            }
        }
        if (utf8.compare(i, 3, "\u3000") == 0 || utf8.compare(i, 3, "\u301C") == 0 || utf8.compare(i, 3, "\u3013") == 0) {
            if (utf8.compare(i, 3, "\u3013") != 0)
                out += utf8.compare(i, 3, "\u3000") == 0 ? ' ' : '~';
            i += 2;
            continue;
        }
        if (utf8[i] != '\n')
            out += utf8[i];
    }
    return out;
}

void ExpectSameMeaning(const Bytes& src, const std::string& what)
{
    const std::string ours = AribToUtf8(src.data(), static_cast<uint32_t>(src.size()));
    EXPECT_EQ(Folded(ours), Folded(Theirs(src))) << what << ": ours " << ours;
}

TEST(AribToUtf8CrossCheck, HandMadeStringsOfEachSet)
{
    const struct {
        const char* what;
        Bytes src;
    } cases[] = {
        {"English with spaces", {0x1B, 0x28, 0x4A, 'T', 'h', 'e', ' ', 'B', 'i', 'g', ' ', 'B', 'a', 'n', 'g'}},
        {"kanji, hiragana in GR, katakana by LS3", {0x46, 0x7C, 0xCB, 0xDC, 0x1B, 0x6F, 0x25, 0x46}},
        {"full-width digits and letters", {0x23, 0x30, 0x23, 0x39, 0x23, 0x41, 0x23, 0x7A}},
        {"symbols of the guide into G0",
         {0x1B, 0x24, 0x3B, 0x7A, 0x50, 0x7A, 0x56, 0x7A, 0x58, 0x7A, 0x5A, 0x7A, 0x6A, 0x7A, 0x6B, 0x7A, 0x6D, 0x7A, 0x74}},
        {"symbols by SS3 between kanji", {0x30, 0x21, 0x1B, 0x24, 0x2B, 0x3B, 0x1D, 0x7A, 0x56, 0x30, 0x22}},
        {"row 90 of the Kanji set", {0x7A, 0x50, 0x7A, 0x6C, 0x7A, 0x70, 0x7A, 0x73}},
        {"line break", {0x30, 0x21, 0x0D, 0x30, 0x22}},
        {"size controls", {0x89, 0x1B, 0x28, 0x4A, 'x', 0x8A, 0x30, 0x21}},
    };
    for (const auto& c : cases)
        ExpectSameMeaning(c.src, c.what);
}

// The ARIB strings of the short event and service descriptors of one section.
void CollectStrings(const Bytes& section, std::vector<Bytes>& out)
{
    if (section.size() < 3)
        return;
    const size_t end = std::min(section.size(), (size_t{section[1]} << 8 & 0xF00) + section[2] + 3) - 4;
    const bool eit = section[0] >= 0x4E && section[0] <= 0x6F;
    const bool sdt = section[0] == 0x42 || section[0] == 0x46;
    if (!eit && !sdt)
        return;
    size_t p = eit ? 14 : 11;
    while (p + (eit ? 12 : 5) <= end) {
        p += eit ? 10 : 3;
        const size_t loopEnd = std::min(end, p + 2 + ((section[p] & 0x0F) << 8 | section[p + 1]));
        for (size_t d = p + 2; d + 2 <= loopEnd && d + 2 + section[d + 1] <= loopEnd; d += 2 + section[d + 1]) {
            const uint8_t* body = &section[d + 2];
            const size_t length = section[d + 1];
            size_t at = section[d] == 0x4D ? 3 : section[d] == 0x48 ? 1 : length;
            while (at < length && at + 1 + body[at] <= length) {
                out.emplace_back(body + at + 1, body + at + 1 + body[at]);
                at += 1 + body[at];
            }
        }
        p = loopEnd;
    }
}

// Sections of one PID of a 188-byte stream, joined from their packets.
std::vector<Bytes> SectionsOf(const Bytes& ts, uint16_t pid)
{
    std::vector<Bytes> sections;
    Bytes current;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const uint8_t* p = &ts[at];
        if (p[0] != 0x47 || ((p[1] & 0x1F) << 8 | p[2]) != pid || !(p[3] & 0x10))
            continue;
        size_t payload = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
        if (payload >= 188)
            continue;
        if (p[1] & 0x40) {
            if (!current.empty())
                sections.push_back(current);
            payload += 1 + p[payload];
            current.clear();
        }
        if (payload < 188)
            current.insert(current.end(), p + payload, p + 188);
    }
    if (!current.empty())
        sections.push_back(current);
    return sections;
}

TEST(AribToUtf8CrossCheck, RealStringsOfTerrestrialAndSatelliteBroadcasts)
{
    TORVEX_SAMPLE(akita, "isdbt-nhk-akita-sections.bin");
    TORVEX_SAMPLE(bs, "isdbs-bs-excerpt.ts");
    std::vector<Bytes> strings;
    const Bytes raw = ReadFile(akita);
    for (size_t at = 0; at + 3 <= raw.size();) {
        const size_t length = 3 + ((raw[at + 1] & 0x0F) << 8 | raw[at + 2]);
        CollectStrings(Bytes(raw.begin() + static_cast<std::ptrdiff_t>(at),
                             raw.begin() + static_cast<std::ptrdiff_t>(std::min(raw.size(), at + length))),
                       strings);
        at += length;
    }
    const size_t terrestrial = strings.size();
    for (const Bytes& section : SectionsOf(ReadFile(bs), 0x12))
        CollectStrings(section, strings);
    ASSERT_GT(terrestrial, 4u);
    ASSERT_GT(strings.size(), terrestrial);
    for (size_t i = 0; i < strings.size(); ++i)
        ExpectSameMeaning(strings[i], "string " + std::to_string(i));
}

}  // namespace
