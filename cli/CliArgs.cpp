/*
 * Checks command-line words and finds the default configuration file for the commands. The helpers
 * print their own message on failure, so a caller only has to return its exit code. Those that
 * answer bool write their last parameter only on success.
 */
#include "cli/CliArgs.h"

#include "app/ConfigPaths.h"
#include "cli/CliCommand.h"
#include "cli/FileFeed.h"

#include <cstdio>
#include <filesystem>

namespace torvex {

bool TakeInputArgument(const char* command, const std::string& arg, std::string& input)
{
    // The length test lets a lone - through as an input, the word for standard input.
    if (arg.size() > 1 && arg[0] == '-') {
        std::fprintf(stderr, "%s: unknown option '%s'\n", command, arg.c_str());
        return false;
    }
    if (!input.empty()) {
        std::fprintf(stderr, "%s: more than one input given\n", command);
        return false;
    }
    input = arg;
    return true;
}

int NoStreamFound(const char* command, const std::string& input)
{
    std::fprintf(stderr, "%s: no transport stream in '%s' (no packet sync found)\n", command,
                 input == "-" ? "standard input" : input.c_str());
    return kExitInput;
}

bool ParseServiceArgument(const char* command, const std::string& text, uint16_t& serviceId)
{
    uint64_t v = 0;
    // The limit makes the cast below lossless: 65535 passes, 65536 is refused.
    if (!ParseNumber(text, 0xFFFF, v)) {
        std::fprintf(stderr, "%s: bad service id '%s'\n", command, text.c_str());
        return false;
    }
    serviceId = static_cast<uint16_t>(v);
    return true;
}

// command is the bare subcommand here, as the messages add torvex-cli themselves. A notice is
// printed but does not fail the call.
bool DefaultConfigFile(const char* name, const char* command, std::string& path)
{
    std::error_code ec;
    const std::string start = std::filesystem::current_path(ec).string();
    std::string error, notice;
    const std::optional<std::string> dir = ConfigPaths().ResolveConfigDir("", ec ? std::string() : start, error, notice);
    if (!dir) {
        std::fprintf(stderr, "torvex-cli %s: %s\n", command, error.c_str());
        return false;
    }
    if (!notice.empty())
        std::fprintf(stderr, "torvex-cli %s: %s\n", command, notice.c_str());
    path = (std::filesystem::path(*dir) / name).string();
    return true;
}

}  // namespace torvex
