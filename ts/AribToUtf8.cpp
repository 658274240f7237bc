#include "ts/AribToUtf8.h"

#include "platform/TextCodec.h"
#include "ts/AribToSjis.h"
#include "ts/AribTextParser.h"

#include <array>
#include <cstring>

namespace {

constexpr int kCells = 94;

// Writes c as UTF-8 at p and returns the end of what it wrote.
char* PutUtf8(char* p, char32_t c)
{
    if (c < 0x80) {
        *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | c >> 6);
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *p++ = static_cast<char>(0xE0 | c >> 12);
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *p++ = static_cast<char>(0xF0 | c >> 18);
        *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return p;
}

char32_t DecodeOneUtf8(const char* s)
{
    const auto b = [&](int i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
    if (b(0) < 0x80)
        return b(0);
    if (b(0) < 0xE0)
        return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    if (b(0) < 0xF0)
        return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
}

// JIS X 0208 rows 1-84 as Unicode, 0 for an unassigned cell. Taken once from
// the CP932 codec, the same one the windows' texts go through, so both
// outputs agree on every Kanji.
class JisTable {
public:
    JisTable()
    {
        for (int row = 0; row < 84; ++row) {
            for (int cell = 0; cell < kCells; ++cell)
                table_[row * kCells + cell] = FromCodec(static_cast<uint8_t>(0x21 + row), static_cast<uint8_t>(0x21 + cell));
        }
    }

    char32_t At(uint8_t j1, uint8_t j2) const
    {
        if (j1 < 0x21 || j1 > 0x74 || j2 < 0x21 || j2 > 0x7E)
            return 0;
        return table_[(j1 - 0x21) * kCells + (j2 - 0x21)];
    }

private:
    static char32_t FromCodec(uint8_t j1, uint8_t j2)
    {
        const uint16_t code = JisToShiftJis(j1, j2);
        const char sjis[3] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF), '\0'};
        char utf8[8] = "";
        if (SjisToUtf8(sjis, utf8, sizeof utf8) == 0)
            return 0;
        const char32_t c = DecodeOneUtf8(utf8);
        // The codec writes 〓 for a code without a character; 〓 itself is 2-14.
        return c == 0x3013 && !(j1 == 0x22 && j2 == 0x2E) ? 0 : c;
    }

    std::array<char32_t, 84 * kCells> table_{};
};

const JisTable& Jis()
{
    static const JisTable table;
    return table;
}

// Row 90 of the additional symbols from cell 48 on: the boxed and circled
// signs of the programme guide, as Unicode 5.2 encoded them for ARIB.
constexpr char32_t kRow90[] = {
    0x1F14A, 0x1F14C, 0x1F13F, 0x1F146, 0x1F14B, 0x1F210, 0x1F211, 0x1F212,  // HV SD P W MV 手 字 双
    0x1F213, 0x1F142, 0x1F214, 0x1F215, 0x1F216, 0x1F14D, 0x1F131, 0x1F13D,  // デ S 二 多 解 SS B N
    0x25A0,  0x25CF,  0x1F217, 0x1F218, 0x1F219, 0x1F21A, 0x1F21B, 0x26BF,   // ■ ● 天 交 映 無 料 鍵
    0x1F21C, 0x1F21D, 0x1F21E, 0x1F21F, 0x1F220, 0x1F221, 0x1F222, 0x1F223,  // 前 後 再 新 初 終 生 販
    0x1F224, 0x1F225, 0x1F14E, 0x3299,  0x1F200,                             // 声 吹 PPV 秘 ほか
};
constexpr int kRow90FirstCell = 48;

char32_t AdditionalSymbol(uint8_t j1, uint8_t j2)
{
    const int row = j1 - 0x20;
    const int cell = j2 - 0x20;
    if (row == 90 && cell >= kRow90FirstCell && cell < kRow90FirstCell + static_cast<int>(std::size(kRow90)))
        return kRow90[cell - kRow90FirstCell];
    return 0;
}

using ByteTable = std::array<char32_t, 128>;

constexpr ByteTable MakeAlphanumeric()
{
    ByteTable t{};
    for (int b = 0x21; b <= 0x7D; ++b)
        t[b] = static_cast<char32_t>(b);
    t[0x5C] = 0xA5;    // ¥
    t[0x7E] = 0x203E;  // ‾
    return t;
}

constexpr ByteTable MakeKana(char32_t first, int count, char32_t iteration)
{
    ByteTable t{};
    for (int i = 0; i < count; ++i)
        t[0x21 + i] = first + static_cast<char32_t>(i);
    t[0x77] = iteration;
    t[0x78] = iteration + 1;
    constexpr char32_t kMarks[] = {0x30FC, 0x3002, 0x300C, 0x300D, 0x3001, 0x30FB};  // ー。「」、・
    for (int i = 0; i < 6; ++i)
        t[0x79 + i] = kMarks[i];
    return t;
}

constexpr ByteTable MakeHalfWidthKatakana()
{
    ByteTable t{};
    for (int b = 0x21; b <= 0x5F; ++b)
        t[b] = 0xFF61 + static_cast<char32_t>(b - 0x21);
    return t;
}

constexpr ByteTable kAlphanumeric = MakeAlphanumeric();
constexpr ByteTable kHiragana = MakeKana(0x3041, 83, 0x309D);
constexpr ByteTable kKatakana = MakeKana(0x30A1, 86, 0x30FD);
constexpr ByteTable kHalfWidthKatakana = MakeHalfWidthKatakana();

// Only a single-shifted byte can reach 0x80 here: it has no character.
char32_t FromTable(const ByteTable& table, uint8_t b)
{
    return b < table.size() ? table[b] : 0;
}

// Writes straight into a string sized for the worst case: a source byte
// gives at most three bytes of UTF-8 (a half-width katakana), a two-byte
// character at most four (a symbol beyond the BMP).
class Utf8Sink {
public:
    explicit Utf8Sink(size_t sourceLength) : jis_(Jis()), out_(sourceLength * 3, '\0'), end_(out_.data()) {}

    void OnCharacter(AribCharSet set, uint8_t b1, uint8_t b2)
    {
        char32_t c = 0;
        switch (set) {
        case AribCharSet::Kanji:
        case AribCharSet::JisKanji1: c = TwoByte(b1, b2); break;
        case AribCharSet::AdditionalSymbols: c = AdditionalSymbol(b1, b2); break;
        case AribCharSet::Alphanumeric:
        case AribCharSet::ProportionalAlphanumeric: c = FromTable(kAlphanumeric, b1); break;
        case AribCharSet::Hiragana:
        case AribCharSet::ProportionalHiragana: c = FromTable(kHiragana, b1); break;
        case AribCharSet::Katakana:
        case AribCharSet::ProportionalKatakana: c = FromTable(kKatakana, b1); break;
        case AribCharSet::JisX0201Katakana: c = FromTable(kHalfWidthKatakana, b1); break;
        default: break;  // JIS X 0213 plane 2, mosaic, DRCS
        }
        if (c != 0)
            end_ = PutUtf8(end_, c);
    }

    void OnControl(uint8_t code)
    {
        if (code == 0x20)
            *end_++ = ' ';
        else if (code == 0x0D)
            *end_++ = '\n';  // APR
    }

    char32_t TwoByte(uint8_t j1, uint8_t j2) const
    {
        // Rows 85 to 94 hold the broadcast's additional kanji and symbols,
        // not what a JIS codec has there.
        if (j1 >= 0x21 + 84)
            return AdditionalSymbol(j1, j2);
        return jis_.At(j1, j2);
    }

    std::string Take()
    {
        out_.resize(static_cast<size_t>(end_ - out_.data()));
        return std::move(out_);
    }

private:
    const JisTable& jis_;
    std::string out_;
    char* end_;
};

}  // namespace

std::string AribToUtf8(const uint8_t* src, uint32_t srcLength)
{
    Utf8Sink sink(src ? srcLength : 0);
    ParseAribText(src, srcLength, AribDialect::Export, sink);
    return sink.Take();
}

std::string FoldFullWidthAlphanumerics(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // U+FF10-FF5A is EF BC 90 - EF BD 9A in UTF-8.
        if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xEF) {
            const unsigned char b1 = static_cast<unsigned char>(text[i + 1]);
            const unsigned char b2 = static_cast<unsigned char>(text[i + 2]);
            const char32_t c = b1 == 0xBC || b1 == 0xBD ? 0xFF00 + ((b1 & 0x03) << 6 | (b2 & 0x3F)) : 0;
            const bool digit = c >= 0xFF10 && c <= 0xFF19;
            const bool letter = (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
            if ((digit || letter) && (b2 & 0xC0) == 0x80) {
                out += static_cast<char>(c - 0xFF00 + 0x20);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}
