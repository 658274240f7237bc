/*
 * Asks the system about the descriptor beneath a stdio stream.
 */
#include "platform/Terminal.h"

#include <unistd.h>

namespace torvex {

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

}  // namespace torvex
