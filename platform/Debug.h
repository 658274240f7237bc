#pragma once

namespace torvex {

// Diagnostic output on stderr, only when TORVEX_DEBUG is set in the environment.
void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace torvex
