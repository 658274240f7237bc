/*
 * Routes the command line: help and version requests are answered here, and any other first word
 * is looked up by name in the list CliCommands returns. The command found gets the arguments after
 * its name, and what it returns becomes the exit code.
 */
#include "cli/CliCommand.h"
#include "cli/CliHelp.h"

#include <torvex/Version.h>

#include <cstdio>
#include <cstring>

namespace torvex {

std::vector<CliCommand>& CliCommands()
{
    // Created on the first call, so code that runs during static initialisation elsewhere can add
    // to the list whatever the order of initialisation.
    static std::vector<CliCommand> commands;
    return commands;
}

namespace {

bool IsHelp(const char* arg) { return !std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"); }

const CliCommand* FindCommand(const char* name)
{
    for (const CliCommand& c : CliCommands()) {
        if (std::strcmp(c.name, name) == 0)
            return &c;
    }
    return nullptr;
}

// torvex-cli help [COMMAND]: asked-for help goes to stdout.
int RunHelp(int argc, char** argv)
{
    if (argc < 3) {
        PrintOverview(stdout);
        return kExitOk;
    }
    if (PrintCommandHelp(argv[2], stdout))
        return kExitOk;
    std::fprintf(stderr, "torvex-cli: unknown command '%s'\n", argv[2]);
    return kExitUsage;
}

bool AsksForHelp(int argc, char** argv)
{
    for (int i = 2; i < argc; ++i) {
        if (IsHelp(argv[i]))
            return true;
    }
    return false;
}

}  // namespace

}  // namespace torvex

using namespace torvex;

int main(int argc, char** argv)
{
    if (argc < 2) {
        PrintOverview(stderr);
        return kExitUsage;
    }
    if (IsHelp(argv[1])) {
        PrintOverview(stdout);
        return kExitOk;
    }
    if (!std::strcmp(argv[1], "--version")) {
        std::printf("torvex-cli %s\n", TORVEX_VERSION);
        return kExitOk;
    }
    if (!std::strcmp(argv[1], "help"))
        return RunHelp(argc, argv);
    const CliCommand* command = FindCommand(argv[1]);
    if (!command) {
        std::fprintf(stderr, "torvex-cli: unknown command '%s' (torvex-cli --help lists them)\n", argv[1]);
        return kExitUsage;
    }
    // Tested before the command sees its arguments, so a help flag wins at any position, even as
    // an option's value: "udp --host -h" prints the help and sends nothing.
    if (AsksForHelp(argc, argv)) {
        PrintCommandHelp(command->name, stdout);
        return kExitOk;
    }
    return command->run(std::vector<std::string>(argv + 2, argv + argc));
}
