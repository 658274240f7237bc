#pragma once
#include <cstdint>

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

// What the parser finds, in order.
class AribTextSink {
public:
    virtual ~AribTextSink() = default;
    // One character of set; b2 is 0 for one-byte sets. Bytes read from GR come
    // without their high bit; single-shifted bytes come as they are.
    virtual void OnCharacter(AribCharSet set, uint8_t b1, uint8_t b2) = 0;
    // A C0 or C1 control byte (SP included), its parameters not included.
    virtual void OnControl(uint8_t code) = 0;
};

// Walks length bytes of 8-unit text (up to a 0x00) through designations,
// invocations and single shifts. Never reads beyond length; a sequence cut
// off by the end ends the text.
void ParseAribText(const uint8_t* src, uint32_t length, AribDialect dialect, AribTextSink& sink);
