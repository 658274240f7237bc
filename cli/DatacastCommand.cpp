// torvex-cli datacast: collects the data carousels of a stream or a live
// device and writes their resources into one folder per service, named as
// the service window names it.
#include "base/MjdTime.h"
#include "cli/CliArgs.h"
#include "cli/CliCommand.h"
#include "cli/FileFeed.h"
#include "cli/LiveSource.h"
#include "datacast/CDataCarousel.h"
#include "ts/CTsProcessor.h"

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cstdio>
#include <optional>

namespace {

constexpr const char* kCommand = "torvex-cli datacast";

struct DatacastOptions {
    std::string input;
    std::string out;
    std::optional<uint16_t> service;
    bool json = false;
};

bool ParseDatacastOptions(const std::vector<std::string>& args, DatacastOptions& o, bool live)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--out" || a == "--service") && i + 1 >= args.size()) {
            std::fprintf(stderr, "%s: %s needs a value\n", kCommand, a.c_str());
            return false;
        }
        if (a == "--out") {
            o.out = args[++i];
        } else if (a == "--service") {
            uint16_t service = 0;
            if (!ParseServiceArgument(kCommand, args[++i], service))
                return false;
            o.service = service;
        } else if (a == "--json") {
            o.json = true;
        } else if (!TakeInputArgument(kCommand, a, o.input)) {
            return false;
        }
    }
    if (live == !o.input.empty()) {
        std::fprintf(stderr, "%s: give either a file or --device\n", kCommand);
        return false;
    }
    if (o.out.empty()) {
        std::fprintf(stderr, "%s: no output folder given (--out DIR)\n", kCommand);
        return false;
    }
    return true;
}

// "<service id>-YYYYMMDD-hhmmss" of the local time now, as the service
// window names the folder of a save.
std::string ServiceFolder(const std::string& out, uint16_t serviceId, const MjdTime& now)
{
    int year, month, day, hours, minutes, seconds;
    MJDtoYMD(now.mjd, &year, &month, &day);
    SecToHMS(now.seconds, &hours, &minutes, &seconds);
    char name[64];
    std::snprintf(name, sizeof name, "%d-%04d%02d%02d-%02d%02d%02d", serviceId, year, month, day, hours, minutes,
                  seconds);
    return out + "/" + name;
}

void Report(const std::vector<SavedFile>& files, bool json)
{
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (const SavedFile& f : files)
            list.push_back({{"path", f.path}, {"bytes", f.bytes}, {"type", f.type}});
        std::printf("%s\n", nlohmann::json{{"files", list}}.dump().c_str());
        return;
    }
    uint64_t total = 0;
    for (const SavedFile& f : files) {
        std::printf("%s\t%" PRIu64 "\t%s\n", f.path.c_str(), f.bytes, f.type.c_str());
        total += f.bytes;
    }
    std::printf("%zu files, %" PRIu64 " bytes\n", files.size(), total);
}

int RunDatacast(const std::vector<std::string>& args)
{
    std::vector<std::string> rest = args;
    LiveOptions live;
    DatacastOptions options;
    if (!TakeLiveOptions(rest, live, "datacast") || !ParseDatacastOptions(rest, options, !live.device.empty()))
        return kExitUsage;

    CTsProcessor engine;
    engine.SetDecodePsi(1);
    engine.SetProcessEpg(0);
    engine.SetPassNullPackets(0);
    TsStats stats;
    if (!live.device.empty()) {
        if (const int rc = RunLive(live, "datacast", engine, stats); rc != kExitOk)
            return rc;
    } else {
        FileFeed feed(kCommand, options.input);
        if (!feed.Check())
            return kExitInput;
        const bool read = feed.Run([&](const uint8_t* data, uint32_t length) {
            engine.ProcessBlock(data, length, &stats);
            return true;
        });
        if (!read)
            return kExitInput;
    }
    engine.Finish(&stats);

    const MjdTime now = GetLocalMjdTime();
    std::vector<SavedFile> written;
    bool any = false;
    for (const CarouselInfo& c : engine.Carousel().Carousels()) {
        if (options.service && *options.service != c.serviceId)
            continue;
        any = true;
        engine.Carousel().SaveFiles(ServiceFolder(options.out, c.serviceId, now), c.pid, &written);
    }
    if (!any)
        std::fprintf(stderr, "%s: no data carousel found\n", kCommand);
    Report(written, options.json);
    return kExitOk;
}

const CliRegistrar registrar("datacast",
                             "datacast FILE|--device ... --out DIR [--service SID] [--json]   save data-broadcast files",
                             &RunDatacast);

}  // namespace
