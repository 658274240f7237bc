// The export text of ARIB strings, written from the code tables of the
// broadcast standard and the Unicode characters assigned to ARIB's symbols.
#include "ts/AribToSjis.h"
#include "ts/AribToUtf8.h"

#include "platform/SjisToUtf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace torvex;

namespace {

using Bytes = std::vector<uint8_t>;

std::string Decode(const Bytes& src)
{
    return AribToUtf8(src.data(), static_cast<uint32_t>(src.size()));
}

struct Case {
    const char* what;
    Bytes src;
    const char* utf8;
};

class AribUtf8Cases : public ::testing::TestWithParam<Case> {};

TEST_P(AribUtf8Cases, DecodesToExpectedText)
{
    EXPECT_EQ(Decode(GetParam().src), GetParam().utf8) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Arib, AribUtf8Cases,
    ::testing::Values(
        // Sets and their invocations.
        Case{"English in the alphanumeric set, spaces kept", {0x0E, 'T', 'h', 'e', 0x20, 'B', 'i', 'g', 0x20, 'B', 'a', 'n', 'g'},
             "The Big Bang"},
        Case{"alphanumeric yen sign and overline", {0x0E, 0x5C, 0x7E}, "\u00A5\u203E"},
        Case{"ESC ( J alphanumeric into G0", {0x1B, 0x28, 0x4A, 0x41, 0x31}, "A1"},
        Case{"Kanji in GL", {0x30, 0x21, 0x34, 0x41}, "亜漢"},
        Case{"full-width letters stay as sent", {0x23, 0x41, 0x23, 0x30}, "Ａ０"},
        Case{"full-width space", {0x21, 0x21}, "\u3000"},
        Case{"wave dash as broadcasts mean it", {0x21, 0x41}, "～"},
        Case{"hiragana in GR", {0xA2, 0xA4, 0xF3}, "あいん"},
        Case{"hiragana marks", {0x1B, 0x6E, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E}, "ゝゞー。「」、・"},
        Case{"katakana through LS3 and its last cell", {0x1B, 0x6F, 0x21, 0x76, 0x77}, "ァヶヽ"},
        Case{"katakana designated into G1", {0x1B, 0x29, 0x31, 0x0E, 0x2B, 0x0F, 0x30, 0x21}, "カ亜"},
        Case{"proportional alphanumeric", {0x1B, 0x29, 0x36, 0x0E, 'O', 'K'}, "OK"},
        Case{"half-width katakana (JIS X 0201)", {0x1B, 0x29, 0x49, 0x0E, 0x21, 0x31, 0x5F}, "｡ｱﾟ"},
        Case{"single shift SS2 into hiragana", {0x30, 0x21, 0x19, 0x22, 0x30, 0x22}, "亜あ唖"},
        // Additional symbols: designated into G3 and single-shifted, into G0,
        // and row 90 of the Kanji set itself.
        Case{"[字] [二] by SS3", {0x1B, 0x24, 0x2B, 0x3B, 0x1D, 0x7A, 0x56, 0x1D, 0x7A, 0x5A}, "\U0001F211\U0001F214"},
        Case{"[新] [終] [再] in G0", {0x1B, 0x24, 0x3B, 0x7A, 0x6B, 0x7A, 0x6D, 0x7A, 0x6A}, "\U0001F21F\U0001F221\U0001F21E"},
        Case{"[HV] [SD] and ほか", {0x7A, 0x50, 0x7A, 0x51, 0x7A, 0x74}, "\U0001F14A\U0001F14C\U0001F200"},
        Case{"unassigned symbol cells give nothing", {0x7A, 0x21, 0x7A, 0x75, 0x30, 0x21}, "亜"},
        // Controls.
        Case{"APR is a line break", {0x30, 0x21, 0x0D, 0x30, 0x21}, "亜\n亜"},
        Case{"colour, size and CSI controls give nothing, their parameters neither",
             {0x90, 0x48, 0x30, 0x21, 0x90, 0x20, 0x41, 0x89, 0x9B, 0x30, 0x3B, 0x31, 0x20, 0x53, 0x30, 0x22}, "亜唖"},
        Case{"APS and its two parameters", {0x1C, 0x41, 0x42, 0x30, 0x21}, "亜"},
        Case{"DRCS characters give nothing, two bytes each", {0x1B, 0x24, 0x28, 0x20, 0x40, 0x21, 0x21, 0x30, 0x21, 0x0E, 0x41},
             "A"},
        Case{"one-byte DRCS into G1", {0x1B, 0x29, 0x20, 0x41, 0x0E, 0x21, 0x22, 0x0F, 0x30, 0x21}, "亜"},
        Case{"mosaic gives nothing", {0x1B, 0x29, 0x32, 0x0E, 0x21, 0x22, 0x0F, 0x30, 0x21}, "亜"},
        // Cut off and terminated.
        Case{"Kanji cut in half", {0x30, 0x21, 0x30}, "亜"},
        Case{"escape cut off", {0x30, 0x21, 0x1B, 0x24}, "亜"},
        Case{"single shift cut off", {0x30, 0x21, 0x1D}, "亜"},
        Case{"CSI without its final byte", {0x30, 0x21, 0x9B, 0x30, 0x3B}, "亜"},
        Case{"NUL stops", {0x30, 0x21, 0x00, 0x30, 0x21}, "亜"},
        Case{"empty", {}, ""}));

TEST(AribToUtf8, NullSourceIsEmpty)
{
    EXPECT_EQ(AribToUtf8(nullptr, 10), "");
}

// The windows' conversion runs on the same parser but keeps its own rules: a
// DRCS designation leaves the set as it was, and control parameters are read
// as characters.
TEST(AribToUtf8, WindowConversionKeepsItsOwnReadingOfTheSameBytes)
{
    const Bytes drcs{0x1B, 0x29, 0x20, 0x41, 0x0E, 0x41};
    char sjis[16];
    AribToSjis(drcs.data(), static_cast<uint32_t>(drcs.size()), sjis, sizeof sjis);
    EXPECT_STREQ(sjis, "\x82\x60");  // still the alphanumeric set
    EXPECT_EQ(Decode(drcs), "");
    const Bytes colour{0x90, 0x48, 0x30, 0x21};
    AribToSjis(colour.data(), static_cast<uint32_t>(colour.size()), sjis, sizeof sjis);
    // JIS 0x4830 read from the parameter and the first byte; the last is cut off.
    EXPECT_STREQ(sjis, "\x94\xAE");
}

// The windows' texts are looked up from a table of the CP932 codec instead of
// a codec call per text: for every text, and every size it is cut to, the
// bytes must be the codec's own.
void ExpectSameAsCodec(const std::string& sjis)
{
    for (size_t size = 0; size <= 3 * sjis.size() + 2; ++size) {
        char fast[64];
        char codec[64];
        std::memset(fast, '#', sizeof fast);
        std::memset(codec, '#', sizeof codec);
        const size_t n = AribSjisToUtf8(sjis.c_str(), fast, size);
        EXPECT_EQ(n, SjisToUtf8(sjis.c_str(), codec, size));
        // Byte for byte, the untouched rest included: nothing is written
        // past size.
        ASSERT_EQ(std::string(fast, sizeof fast), std::string(codec, sizeof codec)) << "size " << size;
        ASSERT_EQ(std::string(fast + size, sizeof fast - size), std::string(sizeof fast - size, '#')) << "size " << size;
    }
}

TEST(AribSjisToUtf8, EveryTwoByteCodeAsTheCodecWritesIt)
{
    // Each code between two characters, so that a wrong length or a lost
    // neighbour shows; trails outside the two-byte range are in the sweep too.
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        for (int trail = 0x01; trail <= 0xFF; ++trail) {
            const std::string sjis{'\x88', '\x9F', static_cast<char>(lead), static_cast<char>(trail), '\x82', '\xA0'};
            SCOPED_TRACE(testing::Message() << std::hex << lead << ' ' << trail);
            ExpectSameAsCodec(sjis);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST(AribSjisToUtf8, TextsTheTableDoesNotCoverGoToTheCodec)
{
    for (const char* sjis : {
             "\x88\x9F" "A" "\x82\xA0",  // a single byte between two characters
             "\xB1\x88\x9F",            // a half-width katakana
             "\x88\x9F\x82",            // a lead byte at the end
             "\x85\x40\x88\x9F",        // a code without a character: 〓
             "\x81\xAC\x88\x9F",        // 〓 itself
             "\x87\x40\xFA\x40",        // ① and ⅰ, the Windows extensions
             ""}) {
        SCOPED_TRACE(sjis);
        ExpectSameAsCodec(sjis);
    }
    char out[8] = "x";
    EXPECT_EQ(AribSjisToUtf8(nullptr, out, sizeof out), 0u);
    EXPECT_STREQ(out, "");
}

TEST(FoldFullWidthAlphanumerics, LettersAndDigitsOnly)
{
    EXPECT_EQ(FoldFullWidthAlphanumerics("第９回ＡＢｃ　！～"), "第9回ABc　！～");
    EXPECT_EQ(FoldFullWidthAlphanumerics("\xEF\xBC"), "\xEF\xBC");  // cut off: left as it is
}

}  // namespace
