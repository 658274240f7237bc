// torvex-cli udp: the engine's main output as UDP datagrams, paced in real time.
#include "cli/CliArgs.h"
#include "cli/CliCommand.h"
#include "cli/FileFeed.h"
#include "cli/LiveSource.h"
#include "cli/ServiceSelection.h"
#include "output/CUdpSend.h"
#include "ts/CTsProcessor.h"
#include "ts/ProgramFilter.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <thread>

namespace torvex {

namespace {

constexpr const char* kCommand = "torvex-cli udp";
constexpr uint32_t kDefaultSize = 32767;
constexpr double kDefaultBitsPerSecond = 16e6;
// Handed to the feed as the limit of the measuring pass. It must stay nonzero, since RunEngine
// takes 0 as a full run and would then call Finish.
constexpr uint64_t kRateScanLimit = 32ull << 20;
constexpr uint64_t kPcrClock = 27000000;

struct UdpOptions {
    std::string input;
    std::string host;
    uint16_t port = 0;
    uint32_t size = kDefaultSize;
    double bitsPerSecond = 0;  // 0: from the stream's PCRs
    int hopLimit = 0;          // 0: the system's
    std::optional<uint16_t> service;
};

bool ParseUdpOptions(const std::vector<std::string>& args, UdpOptions& o, bool live)
{
    bool havePort = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that takes a value must be listed here: the check below is what lets its
        // branch read args[++i] without testing the size again.
        const bool isOption =
            a == "--host" || a == "--port" || a == "--size" || a == "--rate" || a == "--ttl" || a == "--service";
        if (isOption && i + 1 >= args.size()) {
            std::fprintf(stderr, "%s: %s needs a value\n", kCommand, a.c_str());
            return false;
        }
        uint64_t v = 0;
        if (a == "--host") {
            o.host = args[++i];
        } else if (a == "--port") {
            if (!ParseNumber(args[++i], 0xFFFF, v) || v == 0) {
                std::fprintf(stderr, "%s: bad port '%s'\n", kCommand, args[i].c_str());
                return false;
            }
            o.port = static_cast<uint16_t>(v);
            havePort = true;
        } else if (a == "--size") {
            if (!ParseNumber(args[++i], UINT32_MAX, v) || v > kMaxUdpPayload) {
                std::fprintf(stderr, "%s: bad datagram size '%s' (0 to %u bytes)\n", kCommand, args[i].c_str(),
                             kMaxUdpPayload);
                return false;
            }
            o.size = static_cast<uint32_t>(v);
        } else if (a == "--ttl") {
            if (!ParseNumber(args[++i], 255, v) || v == 0) {
                std::fprintf(stderr, "%s: bad TTL '%s' (1 to 255)\n", kCommand, args[i].c_str());
                return false;
            }
            o.hopLimit = static_cast<int>(v);
        } else if (a == "--service") {
            uint16_t service = 0;
            if (!ParseServiceArgument(kCommand, args[++i], service))
                return false;
            o.service = service;
        } else if (a == "--rate") {
            char* end = nullptr;
            const double mbps = std::strtod(args[++i].c_str(), &end);
            // The comparison is negated so that NaN, which is never greater than 0, is refused as
            // well. Empty text gives 0 and fails here too, and "16M" fails because strtod stops at
            // the M.
            if (!end || *end != '\0' || !(mbps > 0) || mbps > 10000) {
                std::fprintf(stderr, "%s: bad rate '%s' (Mbit/s)\n", kCommand, args[i].c_str());
                return false;
            }
            o.bitsPerSecond = mbps * 1e6;
        } else if (!TakeInputArgument(kCommand, a, o.input)) {
            return false;
        }
    }
    if (live && !o.input.empty()) {
        std::fprintf(stderr, "%s: give either a file or --device\n", kCommand);
        return false;
    }
    if ((o.input.empty() && !live) || o.host.empty() || !havePort) {
        std::fprintf(stderr, "%s: give an input file, --host and --port\n", kCommand);
        return false;
    }
    return true;
}

// The PCR of a packet that carries one.
bool PacketPcr(const uint8_t* p, uint32_t length, uint16_t& pid, uint64_t& pcr)
{
    // Byte 11 is the last one read, hence the 12. The packet needs an adaptation field (0x20),
    // whose length of at least 7 covers the flags byte and the six PCR bytes, and the PCR flag
    // (0x10) set.
    if (length < 12 || !(p[3] & 0x20) || p[4] < 7 || !(p[5] & 0x10))
        return false;
    pid = static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]);
    // The base has 33 bits, the lowest being the top bit of p[10]; the extension has 9. With p[6]
    // to p[8] zero, p[9] = 1, p[10] = 0x80 and p[11] = 5, the base is 3 and the PCR is 3 * 300 + 5
    // = 905.
    const uint64_t base = uint64_t{p[6]} << 25 | uint64_t{p[7]} << 17 | uint64_t{p[8]} << 9 | uint64_t{p[9]} << 1 |
                          p[10] >> 7;
    pcr = base * 300 + ((p[10] & 1u) << 8 | p[11]);
    return true;
}

// Measures the stream's rate from the PCRs of the first PCR PID: bytes
// between consecutive PCRs over the time they span. Jumps (a wrap, a
// discontinuity, more than a second) are left out.
class PcrRate {
public:
    void OnPacket(const uint8_t* p, uint32_t length)
    {
        uint16_t pid;
        uint64_t pcr;
        if (PacketPcr(p, length, pid, pcr) && (!havePid_ || pid == pid_)) {
            // Testing for a larger PCR first keeps the unsigned subtraction from wrapping. A jump
            // adds neither ticks nor bytes, yet it still becomes the reference below, so measuring
            // resumes with the next PCR.
            if (havePid_ && pcr > lastPcr_ && pcr - lastPcr_ < kPcrClock) {
                ticks_ += pcr - lastPcr_;
                bytes_ += position_ - lastPosition_;
            }
            havePid_ = true;
            pid_ = pid;
            lastPcr_ = pcr;
            lastPosition_ = position_;
        }
        // Packets of other PIDs count too, so the result is the rate of the whole stream and not
        // of the PCR PID. Adding after the PCR check makes both positions the start of their
        // packet.
        position_ += length;
    }
    // Bits per second, or 0 when the PCRs tell nothing.
    double BitsPerSecond() const
    {
        // For example, 188000 bytes over 2700000 ticks (0.1 s) give 188000 * 8 * 27000000 /
        // 2700000 = 15040000 bits per second.
        return ticks_ ? static_cast<double>(bytes_) * 8.0 * kPcrClock / static_cast<double>(ticks_) : 0.0;
    }

private:
    bool havePid_ = false;
    uint16_t pid_ = 0;
    uint64_t lastPcr_ = 0, lastPosition_ = 0, position_ = 0;
    uint64_t ticks_ = 0, bytes_ = 0;
};

// Follows tap 0 with a callback per packet.
template <typename Proc>
void RunEngine(FileFeed& feed, CTsProcessor& engine, Proc onBlockDone, uint64_t limit, bool& readOk)
{
    TsStats stats;
    readOk = feed.Run(
        [&](const uint8_t* data, uint32_t length) {
            engine.ProcessBlock(data, length, &stats);
            return onBlockDone();
        },
        limit, limit == 0);
    if (limit == 0)
        engine.Finish(&stats);
}

// The engine gets only the address of proc, so proc has to live as long as packets can arrive; the
// non-const reference keeps temporaries out. The lambda captures nothing, as it must to convert to
// a plain function pointer.
template <typename Proc>
void OnTap0(CTsProcessor& engine, Proc& proc)
{
    engine.SetNotify(
        [](uint32_t code, uint32_t value, const void* data, uint32_t length, void* context) {
            if (code == TSN_PACKET && value == 0)
                (*static_cast<Proc*>(context))(static_cast<const uint8_t*>(data), length);
        },
        &proc);
}

// Runs over the input with an engine of its own, so no state of this pass reaches the engine that
// later sends. The result is 0 if no two usable PCRs turned up, and RunUdp then falls back to the
// default rate.
double MeasureRate(FileFeed& feed, bool& readOk)
{
    CTsProcessor engine;
    PcrRate rate;
    auto proc = [&rate](const uint8_t* p, uint32_t n) { rate.OnPacket(p, n); };
    OnTap0(engine, proc);
    RunEngine(feed, engine, [] { return true; }, kRateScanLimit, readOk);
    return rate.BitsPerSecond();
}

int RunUdp(const std::vector<std::string>& args)
{
    UdpOptions options;
    std::vector<std::string> rest = args;
    LiveOptions live;
    // --rate is this command's own pace unless a device is given; then it is
    // the pace of a replayed file, and a live source paces itself.
    const bool wantsDevice = std::find(args.begin(), args.end(), "--device") != args.end();
    if ((wantsDevice && !TakeLiveOptions(rest, live, "udp")) || !ParseUdpOptions(rest, options, wantsDevice))
        return kExitUsage;
    FileFeed feed(kCommand, options.input);
    if (!wantsDevice && !feed.Check())
        return kExitInput;
    bool readOk = true;
    // A pipe cannot be read twice to learn its rate first.
    if (!wantsDevice && options.bitsPerSecond == 0 && feed.IsStandardInput())
        options.bitsPerSecond = kDefaultBitsPerSecond;
    if (!wantsDevice && options.bitsPerSecond == 0) {
        options.bitsPerSecond = MeasureRate(feed, readOk);
        if (!readOk)
            return kExitInput;
        if (options.bitsPerSecond == 0)
            options.bitsPerSecond = kDefaultBitsPerSecond;
    }
    CUdpSend sender(options.size);
    sender.SetHopLimit(options.hopLimit);
    if (!sender.Open(options.host.c_str(), options.port)) {
        std::fprintf(stderr, "%s: cannot send to '%s' (no such host, or no socket for it)\n", kCommand,
                     options.host.c_str());
        return kExitOutput;
    }

    uint64_t delivered = 0, failures = 0, datagrams = 0;
    // delivered grows even when a send fails: pace needs what the engine gave out, and the bytes
    // not sent are worked out from it at the end.
    auto send = [&](const uint8_t* p, uint32_t n) {
        uint32_t sent = 0;
        if (!sender.Send(p, n, &sent))
            ++failures;
        // Bytes sent are turned into whole datagrams: with a size of 1316, 2632 bytes count as 2.
        // With size 0, a call that sent anything counts as one.
        datagrams += options.size ? sent / options.size : (sent > 0 ? 1 : 0);
        delivered += n;
    };
    CTsProcessor engine;
    // One service: tap 0 narrowed as its PAT and PMTs arrive, as record does
    // on a stream it cannot read twice.
    std::optional<ProgramFilter> filter;
    // Declared after the engine and the filter, to which it holds references, so that it is
    // destroyed before them.
    std::optional<ServiceSelection> selection;
    if (options.service) {
        engine.SetDecodePsi(1);
        filter.emplace(std::vector<uint16_t>{*options.service}, 0, true);
        selection.emplace(engine, *filter);
        selection->Apply();
    }
    auto onEngine = [&](uint32_t code, uint32_t value, const void* data, uint32_t length) {
        if (code == TSN_PACKET && value == 0)
            send(static_cast<const uint8_t*>(data), length);
        else if (selection)
            selection->OnNotify(code, value, data, length);
    };
    engine.SetNotify(
        [](uint32_t code, uint32_t value, const void* data, uint32_t length, void* context) {
            (*static_cast<decltype(onEngine)*>(context))(code, value, data, length);
        },
        &onEngine);
    // Paced by what has gone out: never ahead of the rate.
    const auto start = std::chrono::steady_clock::now();
    // Runs after each block and sleeps until the bytes given out so far are due: at 16 Mbit/s,
    // 2000000 bytes are due 1 s after start. Measuring from start rather than from the previous
    // block keeps oversleeping from adding up, and a run that is late goes on without a pause
    // until it has caught up.
    auto pace = [&] {
        const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(static_cast<double>(delivered) * 8.0 /
                                                                   options.bitsPerSecond));
        std::this_thread::sleep_until(due);
        return true;
    };
    // A device uses neither the feed nor pace. Finish is called here because RunEngine, which does
    // it for a file, is not involved.
    if (wantsDevice) {
        TsStats stats;
        if (const int rc = RunLive(live, "udp", engine, stats); rc != kExitOk)
            return rc;
        engine.Finish(&stats);
    } else {
        RunEngine(feed, engine, pace, 0, readOk);
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // For a device the average reached replaces the rate in the summary; a file reports the rate
    // it was paced at.
    if (wantsDevice && seconds > 0)
        options.bitsPerSecond = static_cast<double>(delivered) * 8.0 / seconds;
    // A network that cannot keep up costs whole datagrams, not the run: they
    // are counted here rather than failing it.
    const uint64_t dropped = sender.GetDroppedDatagrams();
    std::printf("%s: %" PRIu64 " bytes in %" PRIu64 " datagrams to %s in %.1f s (%.2f Mbit/s), %" PRIu64
                " datagrams dropped",
                kCommand, sender.GetSentSize(), datagrams, sender.GetDestText().c_str(), seconds,
                options.bitsPerSecond / 1e6, dropped);
    const uint64_t waiting = sender.GetBacklogSize();
    // Left out after failed sends, because the error message below then gives the number of bytes
    // not sent.
    if (waiting > 0 && failures == 0)
        std::printf(waiting <= options.size ? "; the last %" PRIu64 " bytes did not fill a datagram"
                                            : "; the last %" PRIu64 " bytes were still waiting for the network",
                    waiting);
    std::printf("\n");
    if (failures > 0) {
        const uint64_t unsent = delivered - sender.GetSentSize();
        std::fprintf(stderr, "%s: %" PRIu64 " sends failed, %" PRIu64 " bytes not sent\n", kCommand, failures, unsent);
        return kExitOutput;
    }
    // Failed sends have already decided the exit code by now, so a read error shows only when
    // sending worked. An empty result with a service chosen is left to the last check, which can
    // name the missing service.
    if (!readOk)
        return kExitInput;
    if (!wantsDevice && delivered == 0 && !options.service)
        return NoStreamFound(kCommand, options.input);
    if (options.service && !selection->ServiceSeen()) {
        std::fprintf(stderr, "%s: service %u is not in the stream\n", kCommand, *options.service);
        return kExitInput;
    }
    return kExitOk;
}

const CliRegistrar registrar(
    "udp", "udp FILE|-|--device ... --host H --port P [--size N] [--rate MBPS] [--service SID] [--ttl N]   send the stream as UDP datagrams", &RunUdp);

}  // namespace

}  // namespace torvex
