#include "platform/UsbTransport.h"

#include <cctype>

namespace torvex {

std::vector<UsbId> DefaultFx2Ids() { return {{0x04B4, 0x8613}, {0x04B4, 0x1004}}; }

namespace {

// Exactly four hex digits at text[pos].
bool ParseHex16(const std::string& text, size_t pos, uint16_t& value)
{
    if (pos + 4 > text.size())
        return false;
    uint32_t v = 0;
    for (size_t i = pos; i < pos + 4; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c))
            return false;
        v = v * 16 + static_cast<uint32_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    value = static_cast<uint16_t>(v);
    return true;
}

}  // namespace

bool ParseUsbIds(const std::string& text, std::vector<UsbId>& ids)
{
    std::vector<UsbId> parsed;
    size_t pos = 0;
    for (;;) {
        UsbId id{};
        if (!ParseHex16(text, pos, id.vendor) || pos + 4 >= text.size() || text[pos + 4] != ':' ||
            !ParseHex16(text, pos + 5, id.product))
            return false;
        parsed.push_back(id);
        pos += 9;
        if (pos == text.size())
            break;
        if (text[pos] != ',')
            return false;
        ++pos;
    }
    ids = std::move(parsed);
    return true;
}

}  // namespace torvex
