#include "service/ServiceLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace torvex {

namespace {
std::atomic<bool> g_verbose{false};
std::mutex g_logLock;
}  // namespace

void SetLogVerbose(bool on) { g_verbose = on; }

void Log(LogLevel level, const char* format, ...)
{
    if (level == LogLevel::Debug && !g_verbose)
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A line break inside the text would start a line without a level.
    for (char* p = line; *p; ++p) {
        if (*p == '\n' || *p == '\r')
            *p = ' ';
    }
    std::lock_guard lock(g_logLock);
    std::fprintf(stderr, "<%d>%s\n", static_cast<int>(level), line);
    std::fflush(stderr);
}

}  // namespace torvex
