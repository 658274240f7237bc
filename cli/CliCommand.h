#pragma once
#include <string>
#include <vector>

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

// Exit codes shared by the commands.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitInput = 2;
