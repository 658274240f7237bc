#include "ts/AribToSjis.h"

#include <array>

namespace {

enum class CharSet : uint8_t {
    Kanji,
    JisKanji1,
    JisKanji2,
    Alphanumeric,
    Hiragana,
    Katakana,
    Mosaic,        // mosaic A-D
    Proportional,  // proportional alphanumeric, hiragana, katakana
    JisX0201Katakana,
    AdditionalSymbols,
};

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

// The set a designation's final byte selects; unknown finals keep the old one.
CharSet SetForFinal(uint8_t final, CharSet current)
{
    switch (final) {
    case 0x42: return CharSet::Kanji;
    case 0x39: return CharSet::JisKanji1;
    case 0x3A: return CharSet::JisKanji2;
    case 0x4A: return CharSet::Alphanumeric;
    case 0x30: return CharSet::Hiragana;
    case 0x31: return CharSet::Katakana;
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x35: return CharSet::Mosaic;
    case 0x36:
    case 0x37:
    case 0x38: return CharSet::Proportional;
    case 0x49: return CharSet::JisX0201Katakana;
    case 0x3B: return CharSet::AdditionalSymbols;
    default: return current;
    }
}

class Decoder {
public:
    Decoder(const uint8_t* src, uint32_t length, char* dst, uint32_t dstSize)
        : src_(src), length_(length), dst_(dst), dstSize_(dstSize)
    {
    }

    void Run()
    {
        uint32_t p = 0;
        while (p < length_ && src_[p] != 0x00) {
            const uint32_t step = Step(p);
            if (step == 0)
                break;  // cut off by the end of the source
            p += step;
        }
        Terminate();
    }

private:
    bool Has(uint32_t p, uint32_t n) const { return n <= length_ - p; }

    // Length of the step at p, 0 when its bytes run past the source.
    uint32_t Step(uint32_t p)
    {
        const uint8_t c = src_[p];
        if (c <= 0x20)
            return Control(p);
        if (c <= 0x7E)
            return Character(g_[gl_], p, 0x00);
        if (c >= 0xA1)
            return Character(g_[gr_], p, 0x80);
        return 1;
    }

    uint32_t Control(uint32_t p)
    {
        switch (src_[p]) {
        case 0x0F: gl_ = 0; return 1;  // LS0
        case 0x0E: gl_ = 1; return 1;  // LS1
        case 0x19:                      // SS2
        case 0x1D: {                    // SS3
            // The single-shifted bytes are taken as they are, whatever their values.
            const CharSet set = g_[src_[p] == 0x19 ? 2 : 3];
            if (!Has(p, 2))
                return 0;
            const uint32_t n = Character(set, p + 1, 0x00);
            return n == 0 ? 0 : 1 + n;
        }
        case 0x1B: return Escape(p);
        default: return 1;  // parameters of C0 controls are read as characters
        }
    }

    uint32_t Escape(uint32_t p)
    {
        if (!Has(p, 2))
            return 0;
        const uint8_t e = src_[p + 1];
        switch (e) {
        case 0x6E: gl_ = 2; return 2;  // LS2
        case 0x6F: gl_ = 3; return 2;  // LS3
        case 0x7E: gr_ = 1; return 2;  // LS1R
        case 0x7D: gr_ = 2; return 2;  // LS2R
        case 0x7C: gr_ = 3; return 2;  // LS3R
        case 0x28:
        case 0x29:
        case 0x2A:
        case 0x2B: return Designate(e - 0x28, p + 2, 3);
        case 0x24: return DesignateTwoByte(p);
        default: return 2;
        }
    }

    // A final byte at f, or 0x20 and the final byte after it (the DRCS form).
    // base is the length up to and including f.
    uint32_t Designate(int reg, uint32_t f, uint32_t base)
    {
        if (!Has(f, 1))
            return 0;
        uint32_t length = base;
        if (src_[f] == 0x20) {
            ++f;
            ++length;
            if (!Has(f, 1))
                return 0;
        }
        g_[reg] = SetForFinal(src_[f], g_[reg]);
        return length;
    }

    uint32_t DesignateTwoByte(uint32_t p)
    {
        if (!Has(p, 3))
            return 0;
        const uint8_t t = src_[p + 2];
        if (t >= 0x29 && t <= 0x2B)
            return Designate(t - 0x28, p + 3, 4);
        if (t == 0x28) {
            // Into G0 only the DRCS form designates; otherwise the bytes
            // after ESC 0x24 are read as characters.
            if (!Has(p, 4))
                return 0;
            if (src_[p + 3] != 0x20)
                return 2;
            return Designate(0, p + 3, 4);
        }
        g_[0] = SetForFinal(t, g_[0]);
        return 3;
    }

    // One character of set at p; strip is 0x80 for bytes taken from GR.
    uint32_t Character(CharSet set, uint32_t p, uint8_t strip)
    {
        switch (set) {
        case CharSet::Kanji:
        case CharSet::JisKanji1:
        case CharSet::JisKanji2:
            if (!Has(p, 2))
                return 0;
            PutJis(static_cast<uint8_t>(src_[p] & ~strip), static_cast<uint8_t>(src_[p + 1] & ~strip));
            return 2;
        case CharSet::Alphanumeric: return PutFromTable(kAlphanumeric, static_cast<uint8_t>(src_[p] & ~strip));
        case CharSet::Hiragana: return PutFromTable(kHiragana, static_cast<uint8_t>(src_[p] & ~strip));
        case CharSet::Katakana: return PutFromTable(kKatakana, static_cast<uint8_t>(src_[p] & ~strip));
        case CharSet::AdditionalSymbols: return Has(p, 2) ? 2 : 0;
        default: return 1;
        }
    }

    uint32_t PutFromTable(const Table& table, uint8_t b)
    {
        // Only a single-shifted byte can reach 0x80 here; the tables have no
        // entry for it, so it gives nothing.
        if (b < table.size())
            Put(table[b]);
        return 1;
    }

    void PutJis(uint8_t j1, uint8_t j2)
    {
        const uint8_t s1 = static_cast<uint8_t>((j1 + 1) / 2 + (j1 < 0x5F ? 0x70 : 0xB0));
        uint8_t s2 = static_cast<uint8_t>(j1 & 1 ? j2 + 0x1F : j2 + 0x7D);
        if (s2 > 0x7E)
            ++s2;
        Put(static_cast<uint16_t>(s1 << 8 | s2));
    }

    void Put(uint16_t sjis)
    {
        // Room for the character and the terminator, or the character is dropped.
        if (out_ + 3 >= dstSize_)
            return;
        dst_[out_] = static_cast<char>(sjis >> 8);
        dst_[out_ + 1] = static_cast<char>(sjis & 0xFF);
        out_ += 2;
    }

    void Terminate()
    {
        if (dstSize_ == 0)
            return;
        dst_[out_ < dstSize_ ? out_ : dstSize_ - 1] = '\0';
    }

    const uint8_t* src_;
    uint32_t length_;
    char* dst_;
    uint32_t dstSize_;
    uint32_t out_ = 0;
    CharSet g_[4] = {CharSet::Kanji, CharSet::Alphanumeric, CharSet::Hiragana, CharSet::Katakana};
    int gl_ = 0;
    int gr_ = 2;
};

}  // namespace

void AribToSjis(const uint8_t* src, uint32_t srcLength, char* dst, uint32_t dstSize)
{
    if (!src)
        srcLength = 0;
    Decoder(src, srcLength, dst, dstSize).Run();
}
