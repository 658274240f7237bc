// torvex-cli record: the engine's main output, or one service of it, to a .ts file.
#include "cli/CliArgs.h"
#include "cli/CliCommand.h"
#include "cli/FileFeed.h"
#include "cli/LiveSource.h"
#include "cli/ServiceSelection.h"
#include "output/CRecErrorLog.h"
#include "output/CRecFile.h"
#include "platform/Terminal.h"
#include "ts/CB25Host.h"
#include "ts/CTsProcessor.h"
#include "ts/ProgramFilter.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

namespace torvex {

namespace {

constexpr const char* kCommand = "torvex-cli record";
constexpr uint32_t kRecorderBlock = 0x100000;
// How far the first pass reads to learn every programme's streams.
constexpr uint64_t kLearnLimit = 32ull << 20;

struct RecordOptions {
    std::string input;
    std::string output;
    std::string b25;
    std::optional<uint16_t> service;
    bool errorLog = true;  // OUT.ts.err and OUT.ts.err.json beside the recording
};

bool ParseRecordOptions(const std::vector<std::string>& args, RecordOptions& o, const LiveOptions& live)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if ((a == "-o" || a == "--service" || a == "--b25") && !hasValue) {
            std::fprintf(stderr, "%s: %s needs a value\n", kCommand, a.c_str());
            return false;
        }
        if (a == "-o") {
            o.output = args[++i];
        } else if (a == "--no-error-log") {
            o.errorLog = false;
        } else if (a == "--b25") {
            o.b25 = args[++i];
        } else if (a == "--service") {
            uint16_t service = 0;
            if (!ParseServiceArgument(kCommand, args[++i], service))
                return false;
            o.service = service;
        } else if (!TakeInputArgument(kCommand, a, o.input)) {
            return false;
        }
    }
    const bool isLive = !live.device.empty();
    if (isLive && !o.input.empty()) {
        std::fprintf(stderr, "%s: give either a file or --device\n", kCommand);
        return false;
    }
    if ((o.input.empty() && !isLive) || o.output.empty()) {
        std::fprintf(stderr, "%s: give an input file and -o OUTPUT\n", kCommand);
        return false;
    }
    if (o.output == "-" && IsTerminal(stdout)) {
        std::fprintf(stderr, "%s: -o - writes the stream to standard output, which is a terminal here; "
                             "redirect it to a file or a pipe\n", kCommand);
        return false;
    }
    const std::string source = live.device.rfind("file:", 0) == 0 ? live.device.substr(5) : o.input;
    std::error_code ec;
    if (!source.empty() && source != "-" && o.output != "-" && std::filesystem::equivalent(source, o.output, ec)) {
        std::fprintf(stderr, "%s: the output would overwrite the input\n", kCommand);
        return false;
    }
    return true;
}

// Loads and initialises the descrambler named by the user.
int PrepareDescrambler(const std::string& path, CB25Host& host)
{
    // The user named this file; make it absolute so that nothing is searched for.
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(path, ec).string();
    if (ec || !host.Load(absolute)) {
        std::fprintf(stderr, "%s: cannot load the descrambler: %s\n", kCommand,
                     ec ? ec.message().c_str() : host.GetLoadError().c_str());
        return kExitDecoder;
    }
    if (!host.Initialize()) {
        std::fprintf(stderr, "%s: the descrambler did not initialise (B-CAS card error)\n", kCommand);
        host.Unload();
        return kExitDecoder;
    }
    return kExitOk;
}

// Follows the engine's notifications: tap 0 to the recorder, the tables to
// the service selection.
class Recording {
public:
    Recording(CTsProcessor& engine, CRecFile* recorder, ProgramFilter* filter, CRecErrorLog* log)
        : recorder_(recorder), log_(log)
    {
        if (filter)
            selection_.emplace(engine, *filter);
        engine.SetNotify(&Recording::Notify, this);
    }

    // Narrows tap 0 to what the filter knows by now.
    void ApplyFilter()
    {
        if (selection_)
            selection_->Apply();
    }

    uint64_t Delivered() const { return delivered_; }
    // The first and last broadcast times seen; day 0 without any.
    MjdTime FirstTime() const { return first_; }
    MjdTime LastTime() const { return last_; }
    uint64_t Packets() const { return packets_; }
    bool ServiceSeen() const { return selection_ && selection_->ServiceSeen(); }
    // Once the file refuses bytes (a full disk) nothing more can be kept:
    // the run ends rather than going on to receive for nobody.
    bool WriteFailed() const { return writeFailed_; }

private:
    static void Notify(uint32_t code, uint32_t value, const void* data, uint32_t length, void* context)
    {
        static_cast<Recording*>(context)->OnNotify(code, value, data, length);
    }

    void OnNotify(uint32_t code, uint32_t value, const void* data, uint32_t length)
    {
        if (code == TSN_PACKET) {
            if (value == 0 && recorder_) {
                recorder_->Write(static_cast<const uint8_t*>(data), length);
                // Asked on the processing thread, the recorder's own.
                if (recorder_->GetWriteError())
                    writeFailed_ = true;
                if (log_)
                    log_->AddPackets(static_cast<const uint8_t*>(data), length);
                delivered_ += length;
                ++packets_;
            }
        } else if (code == TSN_TIME) {
            if (log_ && data) {
                const auto* t = static_cast<const TotTime*>(data);
                log_->SetBroadcastTime({t->mjd, t->seconds});
                if (!timeSeen_)
                    first_ = {t->mjd, t->seconds};
                timeSeen_ = true;
                last_ = {t->mjd, t->seconds};
            }
        } else if (selection_) {
            selection_->OnNotify(code, value, data, length);
        }
    }

    CRecFile* recorder_;
    std::optional<ServiceSelection> selection_;
    CRecErrorLog* log_;
    bool timeSeen_ = false;
    MjdTime first_, last_;
    uint64_t delivered_ = 0;
    uint64_t packets_ = 0;
    std::atomic<bool> writeFailed_{false};  // set by processing, read by the live wait
};

// A first pass over the start of the file, so that the other services'
// streams are known before the first of their packets would be recorded.
bool LearnPrograms(FileFeed& feed, ProgramFilter& filter)
{
    CTsProcessor engine;
    engine.SetDecodePsi(1);
    Recording learner(engine, nullptr, &filter, nullptr);
    TsStats stats;
    return feed.Run(
        [&](const uint8_t* data, uint32_t length) {
            engine.ProcessBlock(data, length, &stats);
            return !filter.KnowsAllPrograms();
        },
        kLearnLimit, false);
}

int RunRecord(const std::vector<std::string>& args)
{
    RecordOptions options;
    std::vector<std::string> rest = args;
    LiveOptions live;
    if (!TakeLiveOptions(rest, live, "record") || !ParseRecordOptions(rest, options, live))
        return kExitUsage;
    const bool isLive = !live.device.empty();
    FileFeed feed(kCommand, options.input);
    if (!isLive && !feed.Check())
        return kExitInput;

    // A live stream or a pipe cannot be read twice: there the filter learns the other
    // services' streams from their PMTs as they come.
    std::unique_ptr<ProgramFilter> filter;
    if (options.service) {
        filter = std::make_unique<ProgramFilter>(std::vector<uint16_t>{*options.service}, 0, true);
        if (!isLive && !feed.IsStandardInput() && !LearnPrograms(feed, *filter))
            return kExitInput;
    }
    CB25Host host;
    if (!options.b25.empty()) {
        if (const int rc = PrepareDescrambler(options.b25, host); rc != kExitOk)
            return rc;
    }
    CRecFile recorder(kRecorderBlock);
    const bool toStdout = options.output == "-";
    // With the recording on stdout, everything said goes to stderr.
    std::FILE* report = toStdout ? stderr : stdout;
    if (toStdout)
        recorder.OpenStream(stdout, "-");
    else if (!recorder.Open(options.output)) {
        std::fprintf(stderr, "%s: cannot create '%s': %s\n", kCommand, options.output.c_str(), std::strerror(errno));
        return kExitOutput;
    }

    std::unique_ptr<CRecErrorLog> log;
    // A pipe, a FIFO or a device (/dev/full) is no folder to put the log in:
    // only a recording into a plain file gets one beside it.
    std::error_code typeError;
    if (options.errorLog && !toStdout && std::filesystem::is_regular_file(options.output, typeError)) {
        log = std::make_unique<CRecErrorLog>(options.output);
        log->SetDescrambler(host.IsLoaded() ? "on" : "off");
    }
    const std::time_t startedAt = std::time(nullptr);
    MjdTime firstTime, lastTime;
    TsStats stats;
    bool readOk = false;
    int liveResult = kExitOk;
    double liveSeconds = 0;
    uint64_t delivered = 0, packets = 0;
    bool serviceSeen = false;
    {
        CTsProcessor engine(host.IsLoaded() ? &host : nullptr);
        engine.SetDecodePsi(1);
        Recording recording(engine, &recorder, filter.get(), log.get());
        recording.ApplyFilter();  // the PAT is rewritten from the very first one
        if (isLive) {
            const auto start = std::chrono::steady_clock::now();
            LiveHooks hooks;
            hooks.refresh = [&recording] { return !recording.WriteFailed(); };
            liveResult = RunLive(live, "record", engine, stats, hooks);
            readOk = liveResult == kExitOk;
            liveSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } else {
            readOk = feed.Run([&](const uint8_t* data, uint32_t length) {
                engine.ProcessBlock(data, length, &stats);
                return !recording.WriteFailed();
            });
        }
        engine.Finish(&stats);
        delivered = recording.Delivered();
        packets = recording.Packets();
        serviceSeen = recording.ServiceSeen();
        firstTime = recording.FirstTime();
        lastTime = recording.LastTime();
    }
    recorder.Close();
    host.Unload();
    if (liveResult != kExitOk) {
        // Nothing was received: the empty file made for it goes again.
        std::error_code ec;
        if (recorder.GetWrittenSize() == 0 && !toStdout)
            std::filesystem::remove(options.output, ec);
        return liveResult;
    }
    if (!isLive && readOk && packets == 0 && !options.service) {
        // The file made for the recording holds nothing: it goes again.
        std::error_code ec;
        if (!toStdout)
            std::filesystem::remove(options.output, ec);
        return NoStreamFound(kCommand, options.input);
    }

    std::fprintf(report, "%s: %" PRIu64 " packets, %" PRIu64 " bytes to %s in %.1f s; sync errors %u, continuity errors %u, "
                "scrambled packets %u\n",
                kCommand, packets, recorder.GetWrittenSize(), options.output.c_str(),
                isLive ? liveSeconds : feed.Seconds(),
                stats.syncErrors, stats.continuityErrors, stats.scrambledPackets);
    const bool writeFailed = recorder.GetWrittenSize() != delivered;
    if (log) {
        const std::string why = writeFailed ? (recorder.GetWriteError() == ENOSPC ? "disk full" : "I/O error")
                                : !readOk  ? "the input could not be read to its end"
                                           : "";
        log->AddQueueOverflows(stats.receiveOverflows);
        // The first broadcast time is known only once the stream has given it.
        log->Begin({firstTime, startedAt},
                   options.service ? std::vector<uint16_t>{*options.service} : std::vector<uint16_t>{});
        log->End({lastTime, std::time(nullptr)}, why.empty() ? "終了" : "エラー", why);
        std::string reason;
        if (!log->Write(&reason))
            std::fprintf(stderr, "%s: cannot write '%s': %s\n", kCommand, log->TextPath().c_str(), reason.c_str());
    }
    if (writeFailed) {
        std::fprintf(stderr, "%s: writing '%s' failed: %s; %" PRIu64 " of %" PRIu64 " bytes lost\n", kCommand,
                     options.output.c_str(), std::strerror(recorder.GetWriteError() ? recorder.GetWriteError() : EIO),
                     delivered - recorder.GetWrittenSize(), delivered);
        return kExitOutput;
    }
    if (!readOk)
        return kExitInput;
    if (options.service && !serviceSeen) {
        std::fprintf(stderr, "%s: service %u is not in the stream\n", kCommand, *options.service);
        return kExitInput;
    }
    return kExitOk;
}

const CliRegistrar registrar("record",
                             "record FILE|-|--device ... -o OUT.ts|- [--service SID] [--b25 PATH] [--no-error-log]   record the\n"
                             "      stream or one service; OUT.ts.err and OUT.ts.err.json list its errors",
                             &RunRecord);

}  // namespace

}  // namespace torvex
