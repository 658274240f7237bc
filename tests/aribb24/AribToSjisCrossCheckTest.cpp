// Our ARIB decoding, turned into UTF-8 as the SI handlers store it, against
// libaribb24 on the same bytes. The two agree on the Kanji, hiragana and
// katakana sets; they differ by design on the alphanumeric set (we produce
// full-width forms) and on spaces and controls (we produce nothing), so the
// cases stay within the sets they share.
#include "platform/SjisToUtf8.h"
#include "ts/AribToSjis.h"

#include "Libaribb24.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace torvex;

namespace {

using Bytes = std::vector<uint8_t>;

std::string Ours(const Bytes& src)
{
    char sjis[1024];
    AribToSjis(src.data(), static_cast<uint32_t>(src.size()), sjis, sizeof sjis);
    char utf8[1536];
    SjisToUtf8(sjis, utf8, sizeof utf8);
    return utf8;
}

std::string Theirs(const Bytes& src)
{
    return Libaribb24Decode(src);
}

// JIS X 0208 text in the Kanji set: rows 16 to 84, some cells of each.
Bytes KanjiRows()
{
    Bytes b;
    for (uint8_t row = 0x30; row <= 0x73; ++row)
        for (uint8_t cell : {0x21, 0x30, 0x4F, 0x50, 0x5F, 0x60, 0x7E})
            if (!(row == 0x4F && cell > 0x53))  // the end of row 47 is unassigned
                b.insert(b.end(), {row, cell});
    return b;
}

Bytes Range(std::initializer_list<uint8_t> prefix, uint8_t from, uint8_t to)
{
    Bytes b(prefix);
    for (int c = from; c <= to; ++c)
        b.push_back(static_cast<uint8_t>(c));
    return b;
}

TEST(AribToSjisCrossCheck, AgreesWithLibaribb24OnSharedSets)
{
    struct {
        const char* what;
        Bytes src;
    } cases[] = {
        {"kanji rows in GL", KanjiRows()},
        {"hiragana through GR", Range({}, 0xA1, 0xF3)},
        {"hiragana through LS2", Range({0x1B, 0x6E}, 0x21, 0x73)},
        {"katakana through LS3", Range({0x1B, 0x6F}, 0x21, 0x76)},
        {"katakana through LS3R", Range({0x1B, 0x7C}, 0xA1, 0xF6)},
        {"single shifts", {0x30, 0x21, 0x19, 0x22, 0x1D, 0x24, 0x30, 0x22}},
        {"katakana designated into G1", {0x1B, 0x29, 0x31, 0x0E, 0x21, 0x22, 0x0F, 0x30, 0x21}},
        {"kanji designated into G2", {0x1B, 0x24, 0x2A, 0x42, 0xB0, 0xA1, 0xB0, 0xA2}},
        {"real event name",
         {0x46, 0x7C, 0x4B, 0x5C, 0x24, 0x4E, 0x31, 0x52, 0x4A, 0x7D}},  // 日本の映画 as broadcast
    };
    for (const auto& c : cases) {
        const std::string theirs = Theirs(c.src);
        ASSERT_FALSE(theirs.empty()) << c.what;
        EXPECT_EQ(Ours(c.src), theirs) << c.what;
    }
}

}  // namespace
