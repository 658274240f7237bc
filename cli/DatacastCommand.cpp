// torvex-cli datacast: collects the data carousels of a stream or a live
// device and writes their resources into one folder per service, named as
// the service window names it.
#include "base/MjdTime.h"
#include "cli/CliArgs.h"
#include "cli/CliCommand.h"
#include "cli/FileFeed.h"
#include "cli/LiveSource.h"
#include "datacast/CDataCarousel.h"
#include "base/TextCodec.h"
#include "ts/CTsProcessor.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace torvex {

namespace {

constexpr const char* kCommand = "torvex-cli datacast";
constexpr int kExitOutput = 3;

struct DatacastOptions {
    std::string input;
    std::string out;
    std::optional<uint16_t> service;
    bool json = false;
    size_t moduleLimit = kDefaultModuleLimit;
};

// Up to 1 GiB, in MiB: a larger module than any real data broadcast may be
// allowed, but never one that the announced sizes alone could drive.
constexpr uint64_t kModuleLimitMaxMiB = 1024;

bool ParseDatacastOptions(const std::vector<std::string>& args, DatacastOptions& o, bool live)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--out" || a == "--service" || a == "--module-limit") && i + 1 >= args.size()) {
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
        } else if (a == "--module-limit") {
            uint64_t mib = 0;
            if (!ParseNumber(args[++i], kModuleLimitMaxMiB, mib) || mib == 0) {
                std::fprintf(stderr, "%s: bad module limit '%s' (1 to %" PRIu64 " MiB)\n", kCommand,
                             args[i].c_str(), kModuleLimitMaxMiB);
                return false;
            }
            o.moduleLimit = static_cast<size_t>(mib) << 20;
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

struct OutputFolder {
    std::string path;
    bool created = false;  // by this run, so it goes again if nothing went into it
};

// The output folder as an absolute path (a relative one is taken from the
// current folder), created with its parents and shown writable by a probe
// file; false with the reason in error when it cannot be used.
bool PrepareOutput(const std::string& out, OutputFolder& folder, std::string& error)
{
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(out, ec);
    if (!ec) {
        folder.created = !std::filesystem::exists(path, ec);
        std::filesystem::create_directories(path, ec);
    }
    if (!ec && !std::filesystem::is_directory(path, ec))
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) {
        error = ec.message();
        return false;
    }
    folder.path = path.string();
    const std::filesystem::path probe = path / ".torvex-write-check";
    std::FILE* file = std::fopen(probe.c_str(), "wb");
    if (!file || std::fclose(file) != 0) {
        error = std::strerror(errno);
        return false;
    }
    std::filesystem::remove(probe, ec);
    return true;
}

// Leaves no empty folder behind that this run made; one with files stays.
void RemoveIfUnused(const OutputFolder& folder)
{
    std::error_code ec;
    if (folder.created)
        std::filesystem::remove(folder.path, ec);
}

void Report(const std::vector<SavedFile>& files, const std::vector<SaveFailure>& failed, uint32_t skipped,
            bool json)
{
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (const SavedFile& f : files)
            list.push_back({{"path", f.path}, {"bytes", f.bytes}, {"type", f.type}});
        nlohmann::json errors = nlohmann::json::array();
        for (const SaveFailure& f : failed)
            errors.push_back({{"path", f.path}, {"reason", f.reason}});
        const nlohmann::json report{{"files", list}, {"failed", errors}, {"modulesSkipped", skipped}};
        // Broadcast names need not be UTF-8: such bytes become U+FFFD rather
        // than ending the run with an exception.
        std::printf("%s\n", report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return;
    }
    uint64_t total = 0;
    for (const SavedFile& f : files) {
        std::printf("%s\t%" PRIu64 "\t%s\n", EscapeControls(f.path).c_str(), f.bytes,
                    EscapeControls(f.type).c_str());
        total += f.bytes;
    }
    std::printf("%zu files, %" PRIu64 " bytes", files.size(), total);
    if (!failed.empty())
        std::printf(", %zu not written", failed.size());
    if (skipped > 0)
        std::printf(", %u modules skipped as too large", skipped);
    std::printf("\n");
}

// Feeds the file or the live device through the engine; kExitOk when the
// whole input was read.
int Collect(const DatacastOptions& options, const LiveOptions& live, CTsProcessor& engine, TsStats& stats,
            OutputFolder& folder)
{
    std::string error;
    // Checked before the stream is read: a live run should not collect for
    // minutes only to find it cannot save.
    const auto prepare = [&] {
        if (PrepareOutput(options.out, folder, error))
            return true;
        std::fprintf(stderr, "%s: cannot write to '%s': %s\n", kCommand, options.out.c_str(), error.c_str());
        RemoveIfUnused(folder);
        return false;
    };
    if (!live.device.empty())
        return prepare() ? RunLive(live, "datacast", engine, stats) : kExitOutput;
    FileFeed feed(kCommand, options.input);
    if (!feed.Check())
        return kExitInput;
    if (!prepare())
        return kExitOutput;
    const bool read = feed.Run([&](const uint8_t* data, uint32_t length) {
        engine.ProcessBlock(data, length, &stats);
        return true;
    });
    return read ? kExitOk : kExitInput;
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
    // The store holds several modules of the limit, never less than its default.
    engine.Carousel().SetLimits(options.moduleLimit, std::max(kDefaultStoreLimit, options.moduleLimit * 6));
    TsStats stats;
    OutputFolder folder;
    if (const int rc = Collect(options, live, engine, stats, folder); rc != kExitOk) {
        RemoveIfUnused(folder);
        return rc;
    }
    engine.Finish(&stats);

    const MjdTime now = GetLocalMjdTime();
    std::vector<SavedFile> written;
    std::vector<SaveFailure> failed;
    bool any = false;
    for (const CarouselInfo& c : engine.Carousel().Carousels()) {
        if (options.service && *options.service != c.serviceId)
            continue;
        any = true;
        engine.Carousel().SaveFiles(ServiceFolder(folder.path, c.serviceId, now), c.pid, &written, &failed);
    }
    if (!any)
        std::fprintf(stderr, "%s: no data carousel found\n", kCommand);
    for (const SaveFailure& f : failed)
        std::fprintf(stderr, "%s: cannot write '%s': %s\n", kCommand, EscapeControls(f.path).c_str(),
                     f.reason.c_str());
    RemoveIfUnused(folder);
    Report(written, failed, engine.Carousel().SkippedModules(), options.json);
    return failed.empty() ? kExitOk : kExitOutput;
}

const CliRegistrar registrar("datacast",
                             "datacast FILE|--device ... --out DIR [--service SID] [--module-limit MIB] [--json]   "
                             "save data-broadcast files",
                             &RunDatacast);

}  // namespace

}  // namespace torvex
