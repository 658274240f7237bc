#include "platform/NumberRange.h"

#include <algorithm>
#include <cstdio>

namespace torvex {

namespace {

// The leading number of text, saturated far beyond 32 bits so that a huge
// value stays huge and out of range instead of wrapping into it.
int64_t ParseWide(const std::string& text)
{
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos)
        return 0;
    bool negative = false;
    if (text[i] == '-' || text[i] == '+')
        negative = text[i++] == '-';
    constexpr int64_t kCap = int64_t{1} << 40;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(kCap, value * 10 + (text[i] - '0'));
    return negative ? -value : value;
}

}  // namespace

int32_t ReadInRange(const std::string& text, const NumberRange& range)
{
    if (text.empty())
        return range.def;
    const int64_t value = ParseWide(text);
    if (value >= range.min && value <= range.max)
        return static_cast<int32_t>(value);
    // Always said, not only when debugging: the user's file or field holds
    // something the program will not use.
    std::fprintf(stderr, "torvex: %s=%s is outside %d..%d; %d is used instead\n", range.name, text.c_str(), range.min,
                 range.max, range.def);
    return range.def;
}

}  // namespace torvex
