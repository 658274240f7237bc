#pragma once

namespace torvex {

// The service's log: one line per event on stderr, led by the syslog level in
// angle brackets ("<3>", "<4>", "<6>", "<7>"), which journald reads as the
// line's priority when the service runs under systemd and which stays
// readable on a terminal. Lines are written whole, so threads never interleave.
enum class LogLevel { Error = 3, Warning = 4, Info = 6, Debug = 7 };

void Log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Debug lines are left out unless this was set (--verbose).
void SetLogVerbose(bool on);

}  // namespace torvex
