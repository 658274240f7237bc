/*
 * Turns user text into USB ids or a board index, and open errors into sentences, without touching
 * the bus. The functions share no state and report bad input through their return values.
 */
#include "platform/UsbTransport.h"

#include <algorithm>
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
        // For "04b4" v goes 0, 4, 0x4B, 0x4B4. Four digits give at most 0xFFFF, so the narrowing
        // below loses nothing.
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
        // One pair such as "04b4:8613" takes nine characters.
        pos += 9;
        if (pos == text.size())
            break;
        if (text[pos] != ',')
            return false;
        // A comma must be followed by another pair, so "04b4:8613," fails on the next round, as an
        // empty text does on the first.
        ++pos;
    }
    ids = std::move(parsed);
    return true;
}

std::string DescribeOpenError(UsbOpenError error)
{
    switch (error) {
    case UsbOpenError::None:
        return "";
    case UsbOpenError::NoDevice:
        return "no tuner found: no FX2 board with a matching USB id is plugged in";
    case UsbOpenError::Permission:
        return "the tuner board is present but may not be opened: install the udev rule 70-torvex-fx2.rules "
               "and add yourself to the plugdev group, then plug the board in again";
    case UsbOpenError::Busy:
        return "the tuner board is busy: another program has claimed it";
    case UsbOpenError::Other:
        break;
    }
    return "the tuner board could not be opened";
}

int ChooseBoard(const std::vector<UsbBoard>& boards, const std::string& choice)
{
    if (choice.empty())
        return boards.empty() ? -1 : 0;
    // Paths and serials are tried before indexes: with a board whose serial is "1", the choice "1"
    // means that board, wherever it is in the list.
    for (size_t i = 0; i < boards.size(); ++i) {
        if (boards[i].path == choice || (!boards[i].serial.empty() && boards[i].serial == choice))
            return static_cast<int>(i);
    }
    // A plain number no path or serial matched is an index.
    if (choice.size() <= 3 && std::all_of(choice.begin(), choice.end(), [](unsigned char c) { return std::isdigit(c); })) {
        // At most three digits get here, so the conversion cannot overflow or throw. An index past
        // the end falls through to -1.
        const size_t index = std::stoul(choice);
        if (index < boards.size())
            return static_cast<int>(index);
    }
    return -1;
}

}  // namespace torvex
