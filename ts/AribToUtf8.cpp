#include "ts/AribToUtf8.h"

#include "platform/SjisToUtf8.h"
#include "ts/AribToSjis.h"
#include "ts/AribTextParser.h"

#include <array>
#include <cstring>

namespace torvex {

namespace {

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

constexpr char kGeta[] = "\xE3\x80\x93";  // 〓
constexpr uint16_t kGetaCode = 0x81AC;     // 〓 itself, JIS 2-14

bool IsSjisLead(uint8_t c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// The bytes of the UTF-8 character that starts with c.
size_t Utf8SequenceLength(uint8_t c)
{
    return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

// What the CP932 codec writes for every two-byte Shift-JIS code, taken from
// it once: the windows' texts look their characters up here instead of
// calling the codec for every text, and still get the codec's bytes.
class Cp932Table {
public:
    // Four bytes, so that the whole table stays small enough for the cache.
    struct Entry {
        char utf8[3];
        uint8_t meta;  // the length, and kSubstitute for the codec's 〓 for a code without a character

        // 0: not one plain character, leave it to the codec.
        size_t Length() const { return meta & kLengthMask; }
        bool Substitute() const { return (meta & kSubstitute) != 0; }
    };
    static constexpr uint8_t kLengthMask = 0x03;
    static constexpr uint8_t kSubstitute = 0x80;

    Cp932Table()
    {
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!IsSjisLead(static_cast<uint8_t>(lead)))
                continue;
            for (int trail = kFirstTrail; trail <= kLastTrail; ++trail)
                entries_[Index(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail))] =
                    FromCodec(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
        }
    }

    // The entry of lead trail, or null for a pair that is no two-byte code.
    const Entry* Find(uint8_t lead, uint8_t trail) const
    {
        if (!IsSjisLead(lead) || trail < kFirstTrail || trail > kLastTrail)
            return nullptr;
        return &entries_[Index(lead, trail)];
    }

private:
    static constexpr int kFirstTrail = 0x40;
    static constexpr int kLastTrail = 0xFC;
    static constexpr int kTrails = kLastTrail - kFirstTrail + 1;
    static constexpr int kLeads = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);

    static size_t Index(uint8_t lead, uint8_t trail)
    {
        const int row = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + (0x9F - 0x81 + 1);
        return static_cast<size_t>(row * kTrails + (trail - kFirstTrail));
    }

    static Entry FromCodec(uint8_t lead, uint8_t trail)
    {
        const char sjis[3] = {static_cast<char>(lead), static_cast<char>(trail), '\0'};
        char utf8[8] = "";
        const size_t n = SjisToUtf8(sjis, utf8, sizeof utf8);
        Entry e{};
        // Only one whole character of at most three bytes is taken; anything
        // else the codec might do stays with the codec.
        if (n == 0 || n > sizeof e.utf8 || Utf8SequenceLength(static_cast<uint8_t>(utf8[0])) != n)
            return e;
        const bool substitute = std::memcmp(utf8, kGeta, n) == 0 && (lead << 8 | trail) != kGetaCode;
        e.meta = static_cast<uint8_t>(n | (substitute ? kSubstitute : 0));
        std::memcpy(e.utf8, utf8, n);
        return e;
    }

    std::array<Entry, kLeads * kTrails> entries_{};
};

const Cp932Table& Cp932()
{
    static const Cp932Table table;
    return table;
}

// JIS X 0208 rows 1-84 by row and cell, from the same table: the export text
// finds its Kanji here without a code conversion, in a table a third
// smaller. A code without a character has no bytes.
class JisTable {
public:
    JisTable()
    {
        const Cp932Table& cp932 = Cp932();
        for (int row = 0; row < kRows; ++row) {
            for (int cell = 0; cell < kCells; ++cell) {
                const uint16_t code = JisToShiftJis(static_cast<uint8_t>(0x21 + row), static_cast<uint8_t>(0x21 + cell));
                const Cp932Table::Entry* e = cp932.Find(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code));
                if (e && !e->Substitute())
                    table_[row * kCells + cell] = *e;
            }
        }
    }

    // Null outside rows 1-84.
    const Cp932Table::Entry* At(uint8_t j1, uint8_t j2) const
    {
        if (j1 < 0x21 || j1 >= 0x21 + kRows || j2 < 0x21 || j2 > 0x7E)
            return nullptr;
        return &table_[(j1 - 0x21) * kCells + (j2 - 0x21)];
    }

private:
    static constexpr int kRows = 84;
    static constexpr int kCells = 94;
    std::array<Cp932Table::Entry, kRows * kCells> table_{};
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
        case AribCharSet::JisKanji1: PutKanji(b1, b2); return;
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

    void PutKanji(uint8_t j1, uint8_t j2)
    {
        // Rows 85 to 94 hold the broadcast's additional kanji and symbols,
        // not what a JIS codec has there.
        if (j1 >= 0x21 + 84) {
            if (const char32_t c = AdditionalSymbol(j1, j2))
                end_ = PutUtf8(end_, c);
            return;
        }
        // The whole entry is copied, its last byte past the character: the
        // two source bytes left room for six.
        if (const Cp932Table::Entry* e = jis_.At(j1, j2)) {
            std::memcpy(end_, e, sizeof *e);
            end_ += e->Length();
        }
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

size_t AribSjisToUtf8(const char* sjis, char* out, size_t outSize)
{
    if (outSize == 0)
        return 0;
    const Cp932Table& table = Cp932();
    char* o = out;
    size_t left = outSize - 1;
    for (const char* p = sjis ? sjis : ""; *p != '\0'; p += 2) {
        const Cp932Table::Entry* e = table.Find(static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1]));
        const size_t n = e ? e->Length() : 0;
        if (n == 0)
            return SjisToUtf8(sjis, out, outSize);
        if (n > left)
            break;  // whole characters only, as the codec cuts
        // A three-byte character copies the whole entry: its last byte lands
        // where the next character or the terminator goes.
        if (n == sizeof e->utf8)
            std::memcpy(o, e, sizeof *e);
        else
            std::memcpy(o, e->utf8, n);
        o += n;
        left -= n;
    }
    *o = '\0';
    return static_cast<size_t>(o - out);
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

}  // namespace torvex
