#pragma once
#include "base/MjdTime.h"

#include <cstddef>
#include <cstdint>

// Broadcast limits of the Shift-JIS texts, terminator included.
constexpr size_t kEventNameSjisSize = 81;
constexpr size_t kEventTextSjisSize = 161;
// The records hold the texts as UTF-8: every two-byte Shift-JIS character
// becomes at most three bytes, so 3/2 of the Shift-JIS size keeps every
// character that fits the broadcast limit.
constexpr size_t kEventNameSize = kEventNameSjisSize * 3 / 2;
constexpr size_t kEventTextSize = kEventTextSjisSize * 3 / 2;

// Seconds value of an end that is not known (duration FF FF FF).
constexpr uint32_t kUnknownEndSeconds = 0xFFFFFFFF;

// Source table of an event; a smaller kind takes precedence in the store.
enum EventKind : uint8_t {
    EVENTKIND_OTHER = 0,
    EVENTKIND_PF_ACTUAL = 1,        // 0x4E
    EVENTKIND_PF_OTHER = 2,         // 0x4F
    EVENTKIND_SCHEDULE_ACTUAL = 3,  // 0x50-0x57
    EVENTKIND_SCHEDULE_OTHER = 4,   // 0x60-0x67
};

// One programme event, copied by value between the engine, the windows and
// the schedule. Times are JST as broadcast.
struct EventRecord {
    uint8_t kind;
    uint8_t version;
    uint16_t serviceId;
    uint16_t eventId;
    char name[kEventNameSize];  // UTF-8, zero-terminated, empty without a short event descriptor
    char text[kEventTextSize];
    MjdTime start;
    MjdTime end;  // end.seconds == kUnknownEndSeconds when the duration is undefined
    int32_t durationSeconds;  // -1 when undefined
    uint8_t videoComponentType;
    uint8_t audioComponentType;
};

inline bool HasKnownEnd(const EventRecord& e) { return e.end.seconds != kUnknownEndSeconds; }
