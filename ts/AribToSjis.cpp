#include "ts/AribToSjis.h"

#include "ts/AribTextParser.h"

#include <array>

namespace torvex {

namespace {

using Table = std::array<uint16_t, 128>;

constexpr uint16_t kFullWidthSpace = 0x8140;

constexpr Table BlankTable()
{
    Table t{};
    for (auto& e : t)
        e = kFullWidthSpace;
    return t;
}

constexpr Table MakeAlphanumericTable()
{
    Table t = BlankTable();
    for (int i = 0; i < 10; ++i)
        t[0x30 + i] = static_cast<uint16_t>(0x824F + i);
    for (int i = 0; i < 26; ++i) {
        t[0x41 + i] = static_cast<uint16_t>(0x8260 + i);
        t[0x61 + i] = static_cast<uint16_t>(0x8281 + i);
    }
    constexpr std::array<std::pair<uint8_t, uint16_t>, 32> symbols{{
        {0x21, 0x8149}, {0x22, 0x8168}, {0x23, 0x8194}, {0x24, 0x8190}, {0x25, 0x8193}, {0x26, 0x8195},
        {0x27, 0x8166}, {0x28, 0x8169}, {0x29, 0x816A}, {0x2A, 0x8196}, {0x2B, 0x817B}, {0x2C, 0x8143},
        {0x2D, 0x817C}, {0x2E, 0x8144}, {0x2F, 0x815E}, {0x3A, 0x8146}, {0x3B, 0x8147}, {0x3C, 0x8183},
        {0x3D, 0x8181}, {0x3E, 0x8184}, {0x3F, 0x8148}, {0x40, 0x8197}, {0x5B, 0x816D}, {0x5C, 0x818F},
        {0x5D, 0x816E}, {0x5E, 0x814F}, {0x5F, 0x8151}, {0x60, 0x8140}, {0x7B, 0x816F}, {0x7C, 0x8162},
        {0x7D, 0x8170}, {0x7E, 0x8150},
    }};
    for (const auto& [code, sjis] : symbols)
        t[code] = sjis;
    return t;
}

// The kana tables end in the same marks, apart from the two iteration marks.
constexpr void SetKanaMarks(Table& t, uint16_t iteration, uint16_t voicedIteration)
{
    t[0x77] = iteration;
    t[0x78] = voicedIteration;
    t[0x79] = 0x815B;  // ー
    t[0x7A] = 0x8142;  // 。
    t[0x7B] = 0x8175;  // 「
    t[0x7C] = 0x8176;  // 」
    t[0x7D] = 0x8141;  // 、
    t[0x7E] = 0x8145;  // ・
}

constexpr Table MakeHiraganaTable()
{
    Table t = BlankTable();
    // Row 4 of JIS X 0208: the trail bytes run on without a gap.
    for (int i = 0; i < 83; ++i)
        t[0x21 + i] = static_cast<uint16_t>(0x829F + i);
    SetKanaMarks(t, 0x8154, 0x8155);  // ゝ ゞ
    return t;
}

constexpr Table MakeKatakanaTable()
{
    Table t = BlankTable();
    // Row 5 of JIS X 0208: Shift-JIS trail bytes skip 0x7F after cell 63.
    for (int i = 0; i < 86; ++i)
        t[0x21 + i] = static_cast<uint16_t>(i < 63 ? 0x8340 + i : 0x8380 + (i - 63));
    SetKanaMarks(t, 0x8152, 0x8153);  // ヽ ヾ
    return t;
}

constexpr Table kAlphanumeric = MakeAlphanumericTable();
constexpr Table kHiragana = MakeHiraganaTable();
constexpr Table kKatakana = MakeKatakanaTable();

// Turns what the parser finds into full-width Shift-JIS; everything else
// gives nothing.
class SjisSink {
public:
    SjisSink(char* dst, uint32_t dstSize) : dst_(dst), dstSize_(dstSize) {}

    void OnCharacter(AribCharSet set, uint8_t b1, uint8_t b2)
    {
        switch (set) {
        case AribCharSet::Kanji:
        case AribCharSet::JisKanji1:
        case AribCharSet::JisKanji2: PutJis(b1, b2); break;
        case AribCharSet::Alphanumeric: PutFromTable(kAlphanumeric, b1); break;
        case AribCharSet::Hiragana: PutFromTable(kHiragana, b1); break;
        case AribCharSet::Katakana: PutFromTable(kKatakana, b1); break;
        default: break;
        }
    }

    void OnControl(uint8_t) {}

    void Terminate()
    {
        if (dstSize_ == 0)
            return;
        dst_[out_ < dstSize_ ? out_ : dstSize_ - 1] = '\0';
    }

private:
    void PutFromTable(const Table& table, uint8_t b)
    {
        // Only a single-shifted byte can reach 0x80 here; the tables have no
        // entry for it, so it gives nothing.
        if (b < table.size())
            Put(table[b]);
    }

    void PutJis(uint8_t j1, uint8_t j2) { Put(JisToShiftJis(j1, j2)); }

    void Put(uint16_t sjis)
    {
        // Room for the character and the terminator, or the character is dropped.
        if (out_ + 3 >= dstSize_)
            return;
        dst_[out_] = static_cast<char>(sjis >> 8);
        dst_[out_ + 1] = static_cast<char>(sjis & 0xFF);
        out_ += 2;
    }

    char* dst_;
    uint32_t dstSize_;
    uint32_t out_ = 0;
};

}  // namespace

void AribToSjis(const uint8_t* src, uint32_t srcLength, char* dst, uint32_t dstSize)
{
    SjisSink sink(dst, dstSize);
    ParseAribText(src, srcLength, AribDialect::Window, sink);
    sink.Terminate();
}

}  // namespace torvex
