#include "cli/CliCommand.h"

#include <cstdio>
#include <cstring>

std::vector<CliCommand>& CliCommands()
{
    static std::vector<CliCommand> commands;
    return commands;
}

static void PrintUsage()
{
    std::fprintf(stderr, "usage: torvex-cli COMMAND [OPTIONS]\n\ncommands:\n");
    for (const CliCommand& c : CliCommands())
        std::fprintf(stderr, "  %s\n", c.usage);
}

int main(int argc, char** argv)
{
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        PrintUsage();
        return argc < 2 ? kExitUsage : kExitOk;
    }
    for (const CliCommand& c : CliCommands()) {
        if (std::strcmp(c.name, argv[1]) == 0)
            return c.run(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "torvex-cli: unknown command '%s'\n", argv[1]);
    PrintUsage();
    return kExitUsage;
}
