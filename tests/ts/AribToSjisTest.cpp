/*
 * Feeds byte strings to AribToSjis and compares the Shift-JIS it writes. The case table and two of
 * the single tests go through Decode, which runs the converter on a guarded buffer, checks the
 * terminator and the bytes beyond the stated size, and returns the text. The table covers code
 * sets, shifts, designations and cut-off input; the single tests cover room in the destination,
 * the source length, state between calls and a destination of size zero.
 */
#include "ts/AribToSjis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace torvex;

namespace {

using Bytes = std::vector<uint8_t>;

std::string Decode(const Bytes& src, uint32_t dstSize = 161)
{
    // Eight guard bytes follow the size given to the converter. The fill is not zero, so a
    // terminator found below must have been written by the call.
    std::vector<char> dst(dstSize + 8, '\x55');
    AribToSjis(src.data(), static_cast<uint32_t>(src.size()), dst.data(), dstSize);
    // The terminator must lie inside the destination.
    const void* zero = std::memchr(dst.data(), 0, dstSize);
    // EXPECT lets the function go on after a failure, so the return below tests zero again:
    // without a terminator, building the string would read past the buffer.
    EXPECT_NE(zero, nullptr);
    for (size_t i = dstSize; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], '\x55') << "written past the destination at " << i;
    return zero ? std::string(dst.data()) : std::string();
}

// what appears in the failure message, because the generated test names carry only an index. sjis
// is built from a literal and so ends at its first NUL.
struct Case {
    const char* what;
    Bytes src;
    std::string sjis;  // expected Shift-JIS bytes
};

// Each row runs as a test of its own, from the converter's initial state. There 0x30 0x21 goes
// through GL to the kanji set, and 0xA2 goes through GR to hiragana as 0x22. A row that needs
// another set has to designate or shift to it in its own bytes.
class AribCases : public ::testing::TestWithParam<Case> {};

TEST_P(AribCases, DecodesToExpectedShiftJis)
{
    EXPECT_EQ(Decode(GetParam().src), GetParam().sjis) << GetParam().what;
}

// Expected bytes are JIS X 0208 codes written out in Shift-JIS by hand.
INSTANTIATE_TEST_SUITE_P(
    Arib, AribCases,
    ::testing::Values(
        Case{"LS1 alphanumeric", {0x0E, 0x41, 0x42, 0x43}, "\x82\x60\x82\x61\x82\x62"},
        Case{"GR hiragana by default", {0xA2, 0xA4}, "\x82\xA0\x82\xA2"},
        Case{"Kanji in GL", {0x30, 0x21}, "\x88\x9F"},
        Case{"Kanji from GR after designating it into G2", {0x1B, 0x24, 0x2A, 0x42, 0xB0, 0xA1}, "\x88\x9F"},
        Case{"Kanji odd row, trail past 0x7E", {0x31, 0x60}, "\x89\x80"},    // JIS 0x3160 -> 0x8980
        Case{"Kanji high rows", {0x60, 0x21}, "\xE0\x9F"},                   // JIS 0x6021 -> 0xE09F
        Case{"space joins words", {0x30, 0x21, 0x20, 0x30, 0x21}, "\x88\x9F\x88\x9F"},
        Case{"additional symbols into G0 consume two bytes", {0x1B, 0x24, 0x3B, 0x7A, 0x50}, ""},
        Case{"additional symbols then kanji", {0x1B, 0x24, 0x3B, 0x7A, 0x50, 0x0E, 0x41}, "\x82\x60"},
        Case{"ESC ( J alphanumeric into G0", {0x1B, 0x28, 0x4A, 0x41}, "\x82\x60"},
        Case{"empty", {}, ""},
        Case{"starts with NUL", {0x00, 0x30, 0x21}, ""},
        Case{"NUL stops", {0x30, 0x21, 0x00, 0x30, 0x21}, "\x88\x9F"},
        Case{"katakana through LS3 and G3", {0x1B, 0x6F, 0x21, 0x56, 0x76}, "\x83\x40\x83\x75\x83\x96"},
        Case{"katakana cell 63 and 64 around the 0x7F gap", {0x1B, 0x6F, 0x5F, 0x60}, "\x83\x7E\x83\x80"},
        Case{"hiragana last and marks", {0x1B, 0x6E, 0x73, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E},
             "\x82\xF1\x81\x54\x81\x55\x81\x5B\x81\x42\x81\x75\x81\x76\x81\x41\x81\x45"},
        Case{"katakana marks", {0x1B, 0x6F, 0x77, 0x78}, "\x81\x52\x81\x53"},
        Case{"hiragana 0x74-0x76 are full-width spaces", {0x1B, 0x6E, 0x74, 0x76}, "\x81\x40\x81\x40"},
        Case{"alphanumeric symbols", {0x0E, 0x21, 0x22, 0x5C, 0x60, 0x7E, 0x30, 0x39, 0x61, 0x7A},
             "\x81\x49\x81\x68\x81\x8F\x81\x40\x81\x50\x82\x4F\x82\x58\x82\x81\x82\x9A"},
        Case{"LS1R puts alphanumeric into GR", {0x1B, 0x7E, 0xC1}, "\x82\x60"},
        Case{"LS3R then LS2R", {0x1B, 0x7C, 0xA1, 0x1B, 0x7D, 0xA1}, "\x83\x40\x82\x9F"},
        Case{"LS0 back to kanji", {0x0E, 0x41, 0x0F, 0x30, 0x21}, "\x82\x60\x88\x9F"},
        Case{"SS2 takes one hiragana", {0x19, 0x22, 0x30, 0x21}, "\x82\xA0\x88\x9F"},
        Case{"SS3 takes one katakana", {0x19, 0x22, 0x1D, 0x22}, "\x82\xA0\x83\x41"},
        Case{"SS2 byte from the upper half gives nothing", {0x19, 0xA2, 0x30, 0x21}, "\x88\x9F"},
        Case{"SS2 with a kanji set takes two bytes", {0x1B, 0x2A, 0x42, 0x19, 0x30, 0x21}, "\x88\x9F"},
        Case{"DRCS form one-byte designation", {0x1B, 0x29, 0x20, 0x4A, 0x0E, 0x41}, "\x82\x60"},
        Case{"DRCS form with unlisted final keeps the set", {0x1B, 0x29, 0x20, 0x41, 0x0E, 0x41}, "\x82\x60"},
        Case{"two-byte set into G1", {0x1B, 0x24, 0x29, 0x42, 0x0E, 0x30, 0x21}, "\x88\x9F"},
        Case{"two-byte DRCS into G2", {0x1B, 0x24, 0x2A, 0x20, 0x4A, 0xC1}, "\x82\x60"},
        Case{"ESC $ ( F without 0x20: ( F read as the kanji 0x284A", {0x1B, 0x24, 0x28, 0x4A, 0x30, 0x21}, "\x84\xC8\x88\x9F"},
        Case{"ESC $ ( 20 F designates G0", {0x1B, 0x24, 0x28, 0x20, 0x4A, 0x41}, "\x82\x60"},
        Case{"mosaic consumes one byte", {0x1B, 0x28, 0x32, 0x41, 0x42, 0x0F}, ""},
        Case{"JIS X 0201 katakana gives nothing", {0x1B, 0x29, 0x49, 0x0E, 0x31, 0x32}, ""},
        Case{"proportional sets give nothing", {0x1B, 0x29, 0x36, 0x0E, 0x41}, ""},
        Case{"unknown escape is two bytes", {0x1B, 0x40, 0x30, 0x21}, "\x88\x9F"},
        Case{"C0 parameters read as characters", {0x1C, 0x41, 0x42, 0x0E, 0x41}, "\x91\x61\x82\x60"},
        Case{"0x7F-0xA0 give nothing", {0x7F, 0x80, 0x9F, 0xA0, 0xA2}, "\x82\xA0"},
        Case{"0xFF from GR is table entry 0x7F", {0xFF}, "\x81\x40"},
        Case{"escape cut off", {0x30, 0x21, 0x1B}, "\x88\x9F"},
        Case{"designation cut off", {0x30, 0x21, 0x1B, 0x24, 0x29}, "\x88\x9F"},
        Case{"DRCS designation cut off", {0x30, 0x21, 0x1B, 0x28, 0x20}, "\x88\x9F"},
        Case{"kanji cut off", {0x30, 0x21, 0x30}, "\x88\x9F"},
        Case{"single shift cut off", {0x30, 0x21, 0x19}, "\x88\x9F"},
        Case{"additional symbol cut off", {0x1B, 0x24, 0x3B, 0x7A}, ""}));

TEST(AribToSjis, CharactersFitOnlyWithRoomForTheTerminator)
{
    // Forty characters would need 80 bytes, more than any size below offers, so the size is what
    // ends the text.
    Bytes kanji;
    for (int i = 0; i < 40; ++i) {
        kanji.push_back(0x30);
        kanji.push_back(0x21);
    }
    // A character goes in only while position + 3 is below the size.
    const std::pair<uint32_t, size_t> fits[] = {{30, 28}, {31, 28}, {32, 30}, {33, 30}, {4, 2}, {3, 0}, {1, 0}};
    // With size 31 the last character starts at 26, as 26 + 3 is below 31 and 28 + 3 is not, which
    // gives 28 bytes. Size 32 lets position 28 in as well and gives 30.
    for (const auto& [size, written] : fits)
        EXPECT_EQ(Decode(kanji, size).size(), written) << "size " << size;
}

TEST(AribToSjis, ReadsNothingBeyondTheSourceLength)
{
    // The length says two bytes; whatever follows in memory is not part of it.
    const uint8_t src[] = {0x30, 0x21, 0x30, 0x21};
    char dst[16];
    // With length 3 the last byte counted is a lead whose trail lies just past the length. Reading
    // on would give a second 88 9F, so a single character in the result shows that the trail was
    // left alone.
    AribToSjis(src, 3, dst, sizeof dst);
    EXPECT_STREQ(dst, "\x88\x9F");
}

TEST(AribToSjis, StateStartsAfreshOnEveryCall)
{
    // Leaves GL on the alphanumeric set and GR on katakana, without producing any text.
    EXPECT_EQ(Decode({0x1B, 0x6F, 0x0E, 0x1B, 0x7C}), "");
    // State carried over would show in both halves: 0x30 0x21 would come out as 82 4F 81 49, and
    // 0xA2 as 83 41.
    EXPECT_EQ(Decode({0x30, 0x21, 0xA2}), "\x88\x9F\x82\xA0");
}

TEST(AribToSjis, ZeroSizedDestinationIsLeftAlone)
{
    char dst = 'x';
    const uint8_t src[] = {0x30, 0x21};
    // Size 0 has no room even for the terminator, so the byte that dst points to must keep its
    // value.
    AribToSjis(src, 2, &dst, 0);
    EXPECT_EQ(dst, 'x');
}

}  // namespace
