#pragma once
#include <cstdio>
#include <string>

namespace torvex {

// The help texts of torvex-cli: the overview and one page per command, each
// listing every option the command takes (the live options included).

// Prints the overview: the commands, the live options, the exit codes.
void PrintOverview(std::FILE* to);
// Prints the help page of a command; false when there is no such command.
bool PrintCommandHelp(const std::string& name, std::FILE* to);

}  // namespace torvex
