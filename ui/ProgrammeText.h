#pragma once
#include "base/MjdTime.h"

#include <cstddef>
#include <cstdint>

namespace torvex {

struct EventRecord;

enum : uint32_t {
    PF_DATE = 0x1,
    PF_END_DATE = 0x2,
    PF_START = 0x4,
    PF_END = 0x8,
    PF_NAME = 0x10,
    PF_TEXT = 0x20,
    PF_COMPONENTS = 0x20000000,
    PF_NAME_MARKS = 0x40000000,
    PF_MULTILINE = 0x80000000,
};

// The flags of the programme tooltips.
constexpr uint32_t kProgrammeTipFlags = PF_MULTILINE | PF_COMPONENTS | PF_DATE | PF_START | PF_END | PF_NAME | PF_TEXT;

// Writes the pieces the flags select, in their fixed order, into buffer as
// zero-terminated UTF-8 of at most capacity - 1 bytes, cut at a character
// boundary. An end whose seconds are all ones is undefined.
void FormatProgramme(uint32_t flags, char* buffer, size_t capacity, const MjdTime* start, const MjdTime* end,
                     const char* name, const char* description, uint8_t videoType, uint8_t audioType);

// FormatProgramme with kProgrammeTipFlags and the record's fields.
void FormatProgrammeTip(char* buffer, size_t capacity, const EventRecord* event);

// The tooltip of a service: name and id, then the current and next programme
// texts (the next only together with a current one).
void FormatServiceTip(uint16_t serviceId, const char* serviceName, const char* currentText, const char* nextText,
                      char* buffer, size_t capacity);

}  // namespace torvex
