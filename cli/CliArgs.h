#pragma once
#include <cstdint>
#include <string>

namespace torvex {

// Argument helpers shared by the stream commands. command names the messages
// ("torvex-cli record"); every refusal is printed on stderr.

// A word that is not one of the command's options: an unknown option or a
// second input is refused, the first input is stored.
bool TakeInputArgument(const char* command, const std::string& arg, std::string& input);

// An input file without a single transport-stream packet (no packet sync
// found: not a .ts, or empty) is an input error, not an empty success.
// Says so on stderr and answers kExitInput.
int NoStreamFound(const char* command, const std::string& input);

// A service id, decimal or 0x-prefixed.
bool ParseServiceArgument(const char* command, const std::string& text, uint16_t& serviceId);

// name (torvex.ini, schedule.ini) in the configuration folder: the current
// folder when it already holds the files (said once on stderr), else
// $XDG_CONFIG_HOME/torvex, made when missing. False after a message when no
// folder can be had.
bool DefaultConfigFile(const char* name, const char* command, std::string& path);

}  // namespace torvex
