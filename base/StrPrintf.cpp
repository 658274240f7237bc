/*
 * Formats in two passes, one to measure and one to write; both public functions pass their
 * argument list to one helper and differ in the limit.
 */
#include "base/StrPrintf.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace torvex {

namespace {

// The whole formatted text, or at most limit bytes of it.
std::string Format(size_t limit, const char* format, va_list args)
{
    va_list copy;
    // The measuring pass uses up its list, so it gets a copy and args stays fresh for the second
    // pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(std::min(static_cast<size_t>(n), limit));
    }
    return out;
}

}  // namespace

std::string StrPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = Format(std::string::npos, format, args);
    va_end(args);
    return out;
}

std::string StrPrintfCut(size_t bufferSize, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Size 0 is kept out because 0 - 1 would wrap to npos, which means no limit.
    std::string out = bufferSize > 0 ? Format(bufferSize - 1, format, args) : std::string();
    va_end(args);
    return out;
}

}  // namespace torvex
