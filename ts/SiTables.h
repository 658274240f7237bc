#pragma once
#include "ts/EventRecord.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace torvex {

// Eight BCD digits as a decimal number, the lowest nibble being the units.
// Nibbles above 9 count at face value, as broadcast.
uint32_t BcdToInt(uint32_t bcd);

// Builds the record of one EIT event from the bytes at event (available of
// them up to the end of the section's event loop) and sets eventLength to
// 12 + descriptors_loop_length. Returns null when the event's fixed part is
// not there or no record can be allocated. Texts are stored as UTF-8.
std::unique_ptr<EventRecord> ParseEitEvent(const uint8_t* event, size_t available, uint8_t tableId, uint8_t version,
                                           uint16_t serviceId, uint32_t* eventLength);

}  // namespace torvex
