#pragma once
#include <cstddef>
#include <string>

namespace torvex {

// printf into a std::string, whatever its length.
std::string StrPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf into a std::string of at most bufferSize - 1 bytes, cut where a
// fixed char buffer of bufferSize would have cut it; texts whose limit is
// part of what they are (a line of schedule.ini, a row of a list) keep it.
std::string StrPrintfCut(size_t bufferSize, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace torvex
