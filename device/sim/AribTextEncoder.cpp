#include "device/sim/AribTextEncoder.h"

#include "platform/CharsetConverter.h"

#include <algorithm>

namespace torvex {

namespace {

constexpr uint8_t kLS0 = 0x0F;  // G0 (Kanji) into GL
constexpr uint8_t kLS1 = 0x0E;  // G1 (alphanumeric) into GL

constexpr uint8_t kSS3 = 0x1D;  // one character of G3

// The additional symbols the simulated guide uses, with their row 90 cells.
struct Symbol {
    const char* utf8;
    uint8_t cell;
};
constexpr Symbol kSymbols[] = {
    {"\U0001F211", 54},  // [字]
    {"\U0001F213", 56},  // [デ]
    {"\U0001F214", 58},  // [二]
    {"\U0001F21E", 74},  // [再]
    {"\U0001F21F", 75},  // [新]
    {"\U0001F221", 77},  // [終]
};

// The cell of the symbol at utf8[i], 0 for none.
uint8_t SymbolAt(const std::string& utf8, size_t i)
{
    for (const Symbol& s : kSymbols)
        if (utf8.compare(i, 4, s.utf8) == 0)
            return s.cell;
    return 0;
}

// Length of the UTF-8 sequence that starts with lead (1 for a stray byte).
size_t Utf8Length(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// EUC-JP of one character, or empty when iconv has none. Only the two-byte
// JIS X 0208 form (both bytes 0xA1-0xFE) is of use here.
std::string ToEucJp(CharsetConverter& cd, const std::string& ch)
{
    char out[8];
    char* in = const_cast<char*>(ch.data());
    size_t inLeft = ch.size();
    char* o = out;
    size_t outLeft = sizeof out;
    cd.Reset();
    if (!cd.Convert(in, inLeft, o, outLeft))
        return {};
    return std::string(out, o);
}

}  // namespace

std::vector<uint8_t> EncodeAribText(const std::string& utf8)
{
    std::vector<uint8_t> out;
    CharsetConverter cd("EUC-JP", "UTF-8");
    if (!cd.Ok())
        return out;
    bool alnum = false;  // which set GL holds
    bool symbolsInG3 = false;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (const uint8_t cell = SymbolAt(utf8, i)) {
            if (!symbolsInG3)
                out.insert(out.end(), {0x1B, 0x24, 0x2B, 0x3B});  // additional symbols into G3
            symbolsInG3 = true;
            out.insert(out.end(), {kSS3, 0x7A, static_cast<uint8_t>(0x20 + cell)});
            i += 4;
            continue;
        }
        if (c < 0x80) {
            if (c > 0x20 && c < 0x7F && !alnum) {
                out.push_back(kLS1);
                alnum = true;
            }
            if (c >= 0x20 && c < 0x7F)
                out.push_back(c);
            ++i;
            continue;
        }
        const size_t n = std::min(Utf8Length(c), utf8.size() - i);
        const std::string euc = ToEucJp(cd, utf8.substr(i, n));
        i += n;
        const auto b0 = euc.size() == 2 ? static_cast<unsigned char>(euc[0]) : 0;
        const auto b1 = euc.size() == 2 ? static_cast<unsigned char>(euc[1]) : 0;
        if (b0 < 0xA1 || b0 > 0xFE || b1 < 0xA1 || b1 > 0xFE)
            continue;
        if (alnum) {
            out.push_back(kLS0);
            alnum = false;
        }
        out.push_back(b0 & 0x7F);
        out.push_back(b1 & 0x7F);
    }
    return out;
}

}  // namespace torvex
