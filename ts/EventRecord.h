#pragma once
#include "base/MjdTime.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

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

// Bounds of what one event keeps from its descriptors; a broadcast that
// sends more has the rest counted out.
constexpr size_t kMaxExtendedItems = 16;
constexpr size_t kMaxGenres = 8;
constexpr size_t kMaxAudioComponents = 4;

// One item of the extended event descriptors: a heading such as 出演者 and its
// text, both as export text (UTF-8, full-width letters as sent).
struct ExtendedItem {
    std::string heading;
    std::string text;
};

// One genre of the content descriptor.
struct Genre {
    uint8_t level1;  // content_nibble_level_1
    uint8_t level2;  // content_nibble_level_2
    uint8_t user;    // user_nibble pair
};

// The video component (component descriptor, stream_content 1 or 5).
struct VideoComponent {
    uint8_t streamContent;
    uint8_t componentType;
};

// One audio component descriptor.
struct AudioComponent {
    uint8_t componentType;  // 1 mono, 2 dual mono, 3 stereo, 9 5.1 ...
    uint8_t samplingRate;   // sampling_rate field
    char language[4];       // ISO 639 code, zero-terminated
    char language2[4];      // second language of a dual mono component, or ""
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
    // Export text of the short event descriptor (UTF-8, spaces and symbols kept).
    std::string title;
    std::string summary;
    std::vector<ExtendedItem> extended;  // in descriptor-number order
    std::vector<Genre> genres;
    std::vector<VideoComponent> video;
    std::vector<AudioComponent> audio;
};

inline bool HasKnownEnd(const EventRecord& e) { return e.end.seconds != kUnknownEndSeconds; }

}  // namespace torvex
