#pragma once
#include <cstdio>

namespace torvex {

// Whether the stream writes to a terminal (not a file, a pipe or a log).
bool IsTerminal(std::FILE* stream);

}  // namespace torvex
