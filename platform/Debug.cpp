/*
 * Passes printf-style messages to stderr behind an environment switch.
 */
#include "platform/Debug.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace torvex {

void DebugLog(const char* format, ...)
{
    // Looked up once, on the first call; even an empty value enables output.
    static const bool enabled = std::getenv("TORVEX_DEBUG") != nullptr;
    if (!enabled)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

}  // namespace torvex
