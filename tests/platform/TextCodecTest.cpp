#include "platform/SjisToUtf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace torvex;

namespace {

std::string ToUtf8(const std::string& sjis, size_t size = 64)
{
    std::vector<char> out(size + 4, '\x55');
    const size_t n = SjisToUtf8(sjis.c_str(), out.data(), size);
    std::string s(out.data());
    EXPECT_EQ(n, s.size());
    EXPECT_LT(s.size(), size);
    EXPECT_EQ(out[size], '\x55');
    return s;
}

TEST(SjisToUtf8, ConvertsCodePage932)
{
    struct {
        std::string sjis, utf8;
    } cases[] = {
        {"\x82\x60\x82\x61\x82\x62", "ＡＢＣ"},
        {"\x88\x9F", "亜"},
        {"\x82\xA0\x82\xA2", "あい"},
        {"\x83\x96", "ヶ"},
        {"\x81\x60", "～"},  // the wave dash as broadcasts mean it
        {"\x87\x40", "①"},   // NEC extension
        {"\xFA\x40", "ⅰ"},   // IBM extension
        {"\x81\x8F", "￥"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToUtf8(c.sjis), c.utf8) << c.utf8;
}

TEST(SjisToUtf8, CutsAtCharacterBoundary)
{
    // Three characters of three UTF-8 bytes each.
    const std::string sjis = "\x82\xA0\x82\xA2\x82\xA4";
    EXPECT_EQ(ToUtf8(sjis, 10), "あいう");
    EXPECT_EQ(ToUtf8(sjis, 9), "あい");
    EXPECT_EQ(ToUtf8(sjis, 7), "あい");
    EXPECT_EQ(ToUtf8(sjis, 6), "あ");
    EXPECT_EQ(ToUtf8(sjis, 1), "");
}

TEST(SjisToUtf8, ThreeHalvesOfTheShiftJisLimitKeepEveryCharacter)
{
    // 40 two-byte characters fill an 81-byte Shift-JIS buffer.
    std::string sjis;
    for (int i = 0; i < 40; ++i)
        sjis += "\x88\x9F";
    EXPECT_EQ(ToUtf8(sjis, 81 * 3 / 2).size(), 120u);
}

TEST(SjisToUtf8, BadCodesDoNotStopTheText)
{
    EXPECT_EQ(ToUtf8("\x85\x40\x82\xA0"), "〓あ");  // unassigned two-byte code
    EXPECT_EQ(ToUtf8("\xA0\x82\xA0"), "あ");         // stray byte
    EXPECT_EQ(ToUtf8("\x82\xA0\x82"), "あ");         // lead byte at the end
}

TEST(SjisToUtf8, ZeroSizeWritesNothing)
{
    char c = 'x';
    EXPECT_EQ(SjisToUtf8("\x82\xA0", &c, 0), 0u);
    EXPECT_EQ(c, 'x');
}

TEST(CopyUtf8, CutsAtCharacterBoundary)
{
    char out[8];
    EXPECT_EQ(CopyUtf8("あいう", out, sizeof out), 6u);
    EXPECT_STREQ(out, "あい");
    EXPECT_EQ(CopyUtf8("abcdefg", out, sizeof out), 7u);
    EXPECT_STREQ(out, "abcdefg");
    EXPECT_EQ(CopyUtf8("aあい", out, 5), 4u);
    EXPECT_STREQ(out, "aあ");
    EXPECT_EQ(CopyUtf8(nullptr, out, 5), 0u);
    EXPECT_STREQ(out, "");
}

}  // namespace

TEST(EscapeControls, ControlCharactersAndStrayBytesBecomeVisibleCodes)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"\x1b[2Jlogo.png", "\\x1b[2Jlogo.png"},        // ESC: a terminal would clear the screen
        {"a\tb\nc\rd", "a\\x09b\\x0ac\\x0dd"},
        {std::string("x\0y", 3), "x\\x00y"},
        {"del\x7f", "del\\x7f"},
        {"\xc2\x9b" "31m", "\\u009b31m"},              // C1 CSI written as UTF-8
        {"\x9b" "31m", "\\x9b31m"},                    // the same as a bare 8-bit byte
        {"\xe3\x81", "\\xe3\\x81"},                    // a character cut short
        {"\xc0\x80", "\\xc0\\x80"},                    // an overlong NUL
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
        {"ニュース 7 \xc2\xa0©", "ニュース 7 \xc2\xa0©"},  // text, no-break space and © stay
        {"C:\\path/ok~", "C:\\path/ok~"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeControls(c.in), c.out) << c.out;
}

TEST(EscapeControls, MessagesMayKeepTheirLineFeeds)
{
    EXPECT_EQ(EscapeControls("line one\nline\r\x1b two", true), "line one\nline\\x0d\\x1b two");
}
