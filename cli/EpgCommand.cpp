/*
 * Reads a whole stream from a file, standard input or a live device into one CTsProcessor and
 * prints the guide built from it on stdout. RunEpg parses the options, runs the input through,
 * calls Finish and only then builds the GuideExport. Its messages go to stderr, so the output can
 * be piped.
 */
#include "cli/CliArgs.h"
#include "cli/CliCommand.h"
#include "cli/FileFeed.h"
#include "cli/LiveSource.h"

#include "ts/CTsProcessor.h"
#include "ui/GuideExport.h"

#include <cstdio>
#include <string>
#include <vector>

namespace torvex {

// torvex-cli epg: every event of the engine's store after a whole file, as
// a readable guide, JSON or XMLTV.

namespace {

enum class EpgFormat { Text, Json, Xmltv };

struct EpgOptions {
    EpgFormat format = EpgFormat::Text;
    bool fullWidth = false;  // keep letters and digits sent full-width as sent
    std::string input;
};

bool ParseEpgOptions(const std::vector<std::string>& args, EpgOptions& o, bool live)
{
    for (const std::string& a : args) {
        if (a == "--json" || a == "--xmltv") {
            // The last format word wins: --json --xmltv gives XMLTV.
            o.format = a == "--json" ? EpgFormat::Json : EpgFormat::Xmltv;
        } else if (a == "--fullwidth") {
            o.fullWidth = true;
        } else if (!TakeInputArgument("torvex-cli epg", a, o.input)) {
            return false;
        }
    }
    // With the check below, exactly one source is left; a lone - counts as a file.
    if (live && !o.input.empty()) {
        std::fprintf(stderr, "torvex-cli epg: give either a file or --device\n");
        return false;
    }
    if (o.input.empty() && !live) {
        std::fprintf(stderr, "torvex-cli epg: no input given (a file, or - for standard input)\n");
        return false;
    }
    return true;
}

int RunEpg(const std::vector<std::string>& args)
{
    EpgOptions options;
    std::vector<std::string> rest = args;
    LiveOptions live;
    // The order matters: ParseEpgOptions refuses a dash word it does not know, so the live options
    // must be taken out of rest first.
    if (!TakeLiveOptions(rest, live, "epg") || !ParseEpgOptions(rest, options, !live.device.empty()))
        return kExitUsage;
    CTsProcessor engine;
    engine.SetDecodePsi(1);
    engine.SetProcessEpg(1);
    TsStats stats;
    if (!live.device.empty()) {
        // RunLive's exit code is passed on as it is, while a file that cannot be read gives
        // kExitInput.
        if (const int rc = RunLive(live, "epg", engine, stats); rc != kExitOk)
            return rc;
    } else if (!FeedEngine("epg", options.input, engine, stats)) {
        return kExitInput;
    }
    engine.Finish(&stats);
    const GuideExport guide(engine.Events(), engine.GetServiceNames(), {options.fullWidth},
                            engine.GetChannelNumbers());
    // Checked before any output, so an input without a guide leaves stdout empty.
    if (guide.Empty()) {
        std::fprintf(stderr, "torvex-cli epg: the input holds no programme information (no SDT and no EIT)\n");
        return kExitInput;
    }
    switch (options.format) {
    case EpgFormat::Json: std::fputs(guide.Json().c_str(), stdout); break;
    case EpgFormat::Xmltv: std::fputs(guide.Xmltv().c_str(), stdout); break;
    case EpgFormat::Text: std::fputs(guide.Text().c_str(), stdout); break;
    }
    return kExitOk;
}

const CliRegistrar registrar("epg", "epg FILE|-|--device ... [--json | --xmltv] [--fullwidth]   list the programme events of a stream", &RunEpg);

}  // namespace

}  // namespace torvex
