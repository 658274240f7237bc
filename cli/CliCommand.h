#pragma once
#include <string>
#include <vector>

namespace torvex {

// A subcommand of torvex-cli. Each command's source file registers itself
// with a static CliRegistrar, so adding a command touches no other file.
struct CliCommand {
    const char* name;
    const char* usage;
    int (*run)(const std::vector<std::string>& args);
};

std::vector<CliCommand>& CliCommands();

struct CliRegistrar {
    CliRegistrar(const char* name, const char* usage, int (*run)(const std::vector<std::string>&))
    {
        CliCommands().push_back({name, usage, run});
    }
};

// Exit codes shared by the commands; the help text and the manual page list
// them, so scripts can tell a bad input from a full disk or a missing tuner.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitInput = 2;
constexpr int kExitOutput = 3;
constexpr int kExitDecoder = 4;
constexpr int kExitDevice = 5;

}  // namespace torvex
