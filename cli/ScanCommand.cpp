/*
 * Runs one pass over a transport stream from a file, standard input or a live device, and prints
 * what was found as text or as one line of JSON. The arguments are split into live options and
 * scan options, a ScanReport is attached to a fresh engine, the stream is fed through, and Finish
 * fills the statistics before anything is printed. A file without packets still gets its report
 * but ends with the no-stream status.
 */
#include "cli/CliArgs.h"
#include "cli/CliCommand.h"
#include "cli/FileFeed.h"
#include "cli/LiveSource.h"
#include "cli/ScanReport.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace torvex {

namespace {

struct ScanOptions {
    bool psi = false;
    bool epg = false;
    bool json = false;
    std::string input;
};

bool ParseScanOptions(const std::vector<std::string>& args, ScanOptions& o, bool live)
{
    for (const std::string& a : args) {
        if (a == "--psi")
            o.psi = true;
        else if (a == "--epg")
            o.epg = true;
        else if (a == "--json")
            o.json = true;
        else if (!TakeInputArgument("torvex-cli scan", a, o.input))
            return false;
    }
    if (live && !o.input.empty()) {
        std::fprintf(stderr, "torvex-cli scan: give either a file or --device\n");
        return false;
    }
    if (o.input.empty() && !live) {
        std::fprintf(stderr, "torvex-cli scan: no input given (a file, or - for standard input)\n");
        return false;
    }
    return true;
}

int RunScan(const std::vector<std::string>& args)
{
    ScanOptions options;
    std::vector<std::string> rest = args;
    LiveOptions live;
    // The live options are taken out of rest first, because ParseScanOptions would otherwise offer
    // them to TakeInputArgument as input names.
    if (!TakeLiveOptions(rest, live, "scan") || !ParseScanOptions(rest, options, !live.device.empty()))
        return kExitUsage;
    CTsProcessor engine;
    engine.AddTap(1);
    // --epg alone turns PSI decoding on as well.
    engine.SetDecodePsi(options.psi || options.epg);
    engine.SetProcessEpg(options.epg);
    engine.SetPassNullPackets(0);
    ScanReport report;
    report.Attach(engine);
    TsStats stats;
    if (!live.device.empty()) {
        // A live run that does not end with kExitOk returns here, without Finish and without a
        // report.
        if (const int rc = RunLive(live, "scan", engine, stats); rc != kExitOk)
            return rc;
    } else if (!FeedEngine("scan", options.input, engine, stats)) {
        return kExitInput;
    }
    engine.Finish(&stats);
    if (options.json) {
        // Names need not be valid UTF-8: such bytes become U+FFFD instead of
        // an exception that ends the run.
        const auto replace = nlohmann::ordered_json::error_handler_t::replace;
        std::printf("%s\n", report.ToJson(engine, stats).dump(-1, ' ', false, replace).c_str());
    } else {
        report.PrintSummary(engine, stats);
    }
    // The figures above still say what was read; the status says it was no stream.
    if (live.device.empty() && report.packets == 0)
        return NoStreamFound("torvex-cli scan", options.input);
    return kExitOk;
}

const CliRegistrar registrar("scan", "scan [--psi] [--epg] [--json] FILE|-|--device ...   analyse a transport stream", &RunScan);

}  // namespace

}  // namespace torvex
