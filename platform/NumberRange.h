#pragma once
#include <cstdint>
#include <string>

namespace torvex {

// The values a number read from a file may take, the one it falls back to,
// and the name it is known by in messages.
struct NumberRange {
    const char* name;
    int32_t min;
    int32_t max;
    int32_t def;
};

// The number text reads as (blanks, a sign, digits, as the profile reader
// takes them) when it lies in range; otherwise range.def, and a log line
// names the key and the refused text. Empty text is the default. Values too
// large for 32 bits do not wrap into the range.
int32_t ReadInRange(const std::string& text, const NumberRange& range);

}  // namespace torvex
