#pragma once
#include <cstdint>

namespace torvex {

// The code sets of ARIB STD-B24 8-unit text that a designation can select.
enum class AribCharSet : uint8_t {
    Kanji,
    JisKanji1,
    JisKanji2,
    Alphanumeric,
    Hiragana,
    Katakana,
    Mosaic,  // mosaic A-D
    ProportionalAlphanumeric,
    ProportionalHiragana,
    ProportionalKatakana,
    JisX0201Katakana,
    AdditionalSymbols,
    Drcs1,  // one-byte DRCS and macro sets
    Drcs2,  // DRCS-0, two bytes a character
};

// How the parser reads what is not a character.
enum class AribDialect : uint8_t {
    // As the windows always read it: the parameters of control functions are
    // read as characters and a DRCS or unknown designation keeps the old set.
    Window,
    // For text that leaves the program: parameters of control functions are
    // skipped with them, and DRCS designations select DRCS.
    Export,
};

namespace arib_text {


// The set a designation's final byte selects; unknown finals keep the old one
// in the window dialect.
inline AribCharSet SetForFinal(uint8_t final, AribCharSet current)
{
    switch (final) {
    case 0x42: return AribCharSet::Kanji;
    case 0x39: return AribCharSet::JisKanji1;
    case 0x3A: return AribCharSet::JisKanji2;
    case 0x4A: return AribCharSet::Alphanumeric;
    case 0x30: return AribCharSet::Hiragana;
    case 0x31: return AribCharSet::Katakana;
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x35: return AribCharSet::Mosaic;
    case 0x36: return AribCharSet::ProportionalAlphanumeric;
    case 0x37: return AribCharSet::ProportionalHiragana;
    case 0x38: return AribCharSet::ProportionalKatakana;
    case 0x49: return AribCharSet::JisX0201Katakana;
    case 0x3B: return AribCharSet::AdditionalSymbols;
    default: return current;
    }
}

inline bool IsTwoByte(AribCharSet set)
{
    return set == AribCharSet::Kanji || set == AribCharSet::JisKanji1 || set == AribCharSet::JisKanji2 ||
           set == AribCharSet::AdditionalSymbols || set == AribCharSet::Drcs2;
}

template <class Sink>
class AribTextParser {
public:
    AribTextParser(const uint8_t* src, uint32_t length, AribDialect dialect, Sink& sink)
        : src_(src), length_(length), exportDialect_(dialect == AribDialect::Export), sink_(sink)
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
        sink_.OnControl(c);
        return exportDialect_ ? WithParameters(p, C1ParameterCount(p)) : 1;
    }

    uint32_t Control(uint32_t p)
    {
        switch (src_[p]) {
        case 0x0F: gl_ = 0; return 1;  // LS0
        case 0x0E: gl_ = 1; return 1;  // LS1
        case 0x19:                      // SS2
        case 0x1D: {                    // SS3
            // The single-shifted bytes are taken as they are, whatever their values.
            const AribCharSet set = g_[src_[p] == 0x19 ? 2 : 3];
            if (!Has(p, 2))
                return 0;
            const uint32_t n = Character(set, p + 1, 0x00);
            return n == 0 ? 0 : 1 + n;
        }
        case 0x1B: return Escape(p);
        default:
            sink_.OnControl(src_[p]);
            if (!exportDialect_)
                return 1;  // parameters of C0 controls are read as characters
            return WithParameters(p, src_[p] == 0x1C ? 2 : src_[p] == 0x16 ? 1 : 0);  // APS, PAPF
        }
    }

    // The number of parameter bytes of the C1 control at p; a CSI runs to its
    // final byte.
    uint32_t C1ParameterCount(uint32_t p) const
    {
        const auto colourLike = [&] { return Has(p, 2) && src_[p + 1] == 0x20 ? 2u : 1u; };
        switch (src_[p]) {
        case 0x8B:  // SZX
        case 0x91:  // FLC
        case 0x93:  // POL
        case 0x94:  // WMM
        case 0x95:  // MACRO
        case 0x97:  // HLC
        case 0x98:  // RPC
            return 1;
        case 0x90:  // COL
        case 0x92:  // CDC
            return colourLike();
        case 0x9D: return 2;  // TIME
        case 0x9B: {          // CSI
            uint32_t n = 1;
            while (Has(p, n + 1) && !(src_[p + n] >= 0x40 && src_[p + n] <= 0x6F))
                ++n;
            return n;
        }
        default: return 0;
        }
    }

    uint32_t WithParameters(uint32_t p, uint32_t count) const { return Has(p, 1 + count) ? 1 + count : 0; }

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
        case 0x2B: return Designate(e - 0x28, p + 2, 3, false);
        case 0x24: return DesignateTwoByte(p);
        default: return 2;
        }
    }

    // A final byte at f, or 0x20 and the final byte after it (the DRCS form).
    // base is the length up to and including f.
    uint32_t Designate(int reg, uint32_t f, uint32_t base, bool twoByte)
    {
        if (!Has(f, 1))
            return 0;
        uint32_t length = base;
        const bool drcs = src_[f] == 0x20;
        if (drcs) {
            ++f;
            ++length;
            if (!Has(f, 1))
                return 0;
        }
        if (drcs && exportDialect_)
            g_[reg] = twoByte ? AribCharSet::Drcs2 : AribCharSet::Drcs1;
        else
            g_[reg] = SetForFinal(src_[f], g_[reg]);
        return length;
    }

    uint32_t DesignateTwoByte(uint32_t p)
    {
        if (!Has(p, 3))
            return 0;
        const uint8_t t = src_[p + 2];
        if (t >= 0x29 && t <= 0x2B)
            return Designate(t - 0x28, p + 3, 4, true);
        if (t == 0x28) {
            // Into G0 only the DRCS form designates; otherwise the bytes
            // after ESC 0x24 are read as characters.
            if (!Has(p, 4))
                return 0;
            if (src_[p + 3] != 0x20)
                return 2;
            return Designate(0, p + 3, 4, true);
        }
        g_[0] = SetForFinal(t, g_[0]);
        return 3;
    }

    // One character of set at p; strip is 0x80 for bytes taken from GR.
    uint32_t Character(AribCharSet set, uint32_t p, uint8_t strip)
    {
        const uint8_t b1 = static_cast<uint8_t>(src_[p] & ~strip);
        if (!IsTwoByte(set)) {
            sink_.OnCharacter(set, b1, 0);
            return 1;
        }
        if (!Has(p, 2))
            return 0;
        sink_.OnCharacter(set, b1, static_cast<uint8_t>(src_[p + 1] & ~strip));
        return 2;
    }

    const uint8_t* src_;
    uint32_t length_;
    bool exportDialect_;
    Sink& sink_;
    AribCharSet g_[4] = {AribCharSet::Kanji, AribCharSet::Alphanumeric, AribCharSet::Hiragana,
                         AribCharSet::Katakana};
    int gl_ = 0;
    int gr_ = 2;
};

}  // namespace arib_text

// Walks length bytes of 8-unit text (up to a 0x00) through designations,
// invocations and single shifts, and tells sink what it finds, in order:
//   sink.OnCharacter(set, b1, b2): one character of set; b2 is 0 for one-byte
//     sets. Bytes read from GR come without their high bit; single-shifted
//     bytes come as they are.
//   sink.OnControl(code): a C0 or C1 control byte (SP included), its
//     parameters not included.
// Never reads beyond length; a sequence cut off by the end ends the text. A
// template so that each output's sink is inlined into the one parser.
template <class Sink>
void ParseAribText(const uint8_t* src, uint32_t length, AribDialect dialect, Sink& sink)
{
    if (!src)
        length = 0;
    arib_text::AribTextParser<Sink>(src, length, dialect, sink).Run();
}

}  // namespace torvex
