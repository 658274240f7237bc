#include "cli/LiveSource.h"

#include "app/CReceivePath.h"
#include "app/DeviceFactory.h"
#include "cli/CliCommand.h"
#include "cli/StatusLine.h"
#include "device/CDTV_EzUSBFX2_Direct_Quorvin.h"
#include "device/CDTV_FileSource.h"
#include "base/MjdTime.h"
#include "platform/SignalSafeWake.h"
#include "platform/SignalWatch.h"
#include "platform/Terminal.h"
#include "platform/Tick.h"
#include "platform/UsbTransport.h"
#include "ui/JstTime.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace torvex {

namespace {

// Ends the waiting loop's sleep at an interrupt or at the end of a replay.
SignalSafeWake g_wake;

// Takes SIGINT and SIGTERM for one run, even where a script's background job
// ignores SIGINT, so that a run it started can still be stopped that way. A
// closed terminal or a dropped remote session (SIGHUP) ends the run as
// Ctrl-C does, unless it was started to outlive them (nohup).
SignalWatch::Setup InterruptSetup()
{
    SignalWatch::Setup setup;
    setup.keepIgnored = SignalWatch::kHangUp;
    setup.wake = &g_wake;
    return setup;
}

// Whether the run was interrupted; once it was, it stays so.
class Interrupts {
public:
    // A wake-up left from an earlier run would only cut one sleep short.
    Interrupts() : watch_(InterruptSetup()) { g_wake.Drain(); }
    bool Arrived()
    {
        arrived_ = arrived_ || watch_.Take().has_value();
        return arrived_;
    }

private:
    SignalWatch watch_;
    bool arrived_ = false;
};

bool ParseNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && value >= 0 && value < 1e6;
}

bool ParseCount(const std::string& text, uint32_t& value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = static_cast<uint32_t>(std::stoul(text));
    return true;
}

DeviceOptions DeviceOptionsOf(const LiveOptions& o)
{
    DeviceOptions d;
    d.name = o.device;
    d.firmwareInit = o.firmwareInit;
    d.simStart = o.simStart;
    d.simSpeed = o.simSpeed;
    d.simMoveAfter = o.simMoveAfter;
    d.rateMbps = o.rateMbps;
    d.loop = o.loop;
    return d;
}

std::string StatusText(uint32_t elapsedMs, const CReceivePath& path, const TsStats& stats)
{
    const uint32_t packetSize = stats.packetSize ? stats.packetSize : 188;
    char text[256];
    std::snprintf(text, sizeof text,
                  "[%5u s] %6.2f Mbit/s  packets %llu  sync %u  cc %u  scrambled %u  queue %u/%u KiB  R:%u",
                  elapsedMs / 1000, path.Rate() * 8 / 1e6,
                  static_cast<unsigned long long>(path.ProcessedBytes() / packetSize), stats.syncErrors,
                  stats.continuityErrors, stats.scrambledPackets, path.QueuedBytes() / 1024,
                  path.QueueCapacity() / 1024, path.Overflows());
    return text;
}

// What a log is told about: a change in an error count is a change of state.
std::string StatusState(const CReceivePath& path, const TsStats& stats)
{
    return std::to_string(stats.syncErrors) + " " + std::to_string(stats.continuityErrors) + " " +
           std::to_string(path.Overflows());
}

// How long the waiting loop may sleep before something is due: the next
// status line, the end of the run, the next refresh (every 20 ms), the next
// look at whether the board is still there (it tells nobody when it goes).
uint32_t SleepMs(const LiveOptions& o, const LiveHooks& hooks, bool board, uint32_t elapsed, uint32_t nextStatus)
{
    constexpr uint32_t kBoardCheckMs = 250;
    auto until = [elapsed](uint32_t due) { return due > elapsed ? due - elapsed : 0u; };
    uint32_t sleep = SignalSafeWake::kInfinite;
    if (o.status)
        sleep = until(nextStatus);
    if (o.seconds)
        sleep = std::min(sleep, until(o.seconds * 1000u));
    if (hooks.refresh)
        sleep = std::min(sleep, 20u);
    if (board)
        sleep = std::min(sleep, kBoardCheckMs);
    return sleep;
}

// Waits until the run should end, showing the status every second (on a
// terminal in place; in a log when an error count changes) and the last
// figures at the end. Between those it sleeps until the next thing is due;
// an interrupt or the end of a replay wakes it at once. True when the run
// ended because the tuner board went away.
bool WaitForEnd(const LiveOptions& o, CDTV_Base& device, const CReceivePath& path, const TsStats& stats,
                std::mutex& statsLock, const LiveHooks& hooks, Interrupts& interrupts)
{
    auto* file = dynamic_cast<CDTV_FileSource*>(&device);
    auto* fx2 = dynamic_cast<CDTV_EzUSBFX2_Direct_Quorvin*>(&device);
    bool lost = false;
    if (file)
        file->SetEndWatcher([] { g_wake.Post(); });
    StatusLine status(stderr, IsTerminal(stderr));
    const uint32_t begin = GetTickCount();
    uint32_t nextStatus = 1000;
    for (;;) {
        const uint32_t elapsed = GetTickCount() - begin;
        if (interrupts.Arrived() || (o.seconds && elapsed >= o.seconds * 1000u) || (file && file->ReachedEnd()))
            break;
        if (fx2 && fx2->BoardGone()) {
            lost = true;
            break;
        }
        if (o.status && elapsed >= nextStatus) {
            std::lock_guard lock(statsLock);
            status.Show(StatusText(elapsed, path, stats), StatusState(path, stats));
            nextStatus += 1000;
        }
        if (hooks.refresh && !hooks.refresh())
            break;
        g_wake.Wait(SleepMs(o, hooks, fx2 != nullptr, GetTickCount() - begin, nextStatus));
    }
    if (file)
        file->SetEndWatcher(nullptr);
    if (o.status) {
        std::lock_guard lock(statsLock);
        status.Print(StatusText(GetTickCount() - begin, path, stats));
    }
    return lost;
}

}  // namespace

bool TakeLiveOptions(std::vector<std::string>& args, LiveOptions& o, const char* command)
{
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        const std::string value = hasValue ? args[i + 1] : std::string();
        uint32_t count = 0;
        bool ok = true;
        if (a == "--device")
            ok = hasValue && IsDeviceName(value) && (o.device = value, ++i, true);
        else if (a == "--seconds")
            ok = hasValue && ParseCount(value, count) && count > 0 && (o.seconds = count, ++i, true);
        else if (a == "--usb-id") {
            std::vector<UsbId> ids;
            ok = hasValue && ParseUsbIds(value, ids) && (o.usbIds = value, ++i, true);
        } else if (a == "--fw-init")
            o.firmwareInit = true;
        else if (a == "--channel")
            ok = hasValue && ParseCount(value, count) && count > 0 && (o.channel = static_cast<int32_t>(count), ++i, true);
        else if (a == "--sim-speed")
            ok = hasValue && ParseNumber(value, o.simSpeed) && (++i, true);
        else if (a == "--sim-start")
            ok = hasValue && ParseJstSeconds(value, o.simStart) && (++i, true);
        else if (a == "--sim-move-after")
            ok = hasValue && ParseCount(value, count) && count > 0 && (o.simMoveAfter = count, ++i, true);
        else if (a == "--rate")
            ok = hasValue && ParseNumber(value, o.rateMbps) && (++i, true);
        else if (a == "--loop")
            o.loop = true;
        else if (a == "--no-status")
            o.status = false;
        else
            rest.push_back(a);
        if (!ok) {
            std::fprintf(stderr, "torvex-cli %s: bad or incomplete option '%s'\n", command, a.c_str());
            return false;
        }
    }
    if (o.device.empty() && rest.size() != args.size()) {
        std::fprintf(stderr, "torvex-cli %s: live options need --device\n", command);
        return false;
    }
    args = std::move(rest);
    return true;
}

int RunLive(const LiveOptions& o, const char* command, CTsProcessor& engine, TsStats& stats, const LiveHooks& hooks)
{
    std::string error;
    std::unique_ptr<CDTV_Base> device = CreateDevice(DeviceOptionsOf(o), error);
    if (!device->Open("", nullptr, o.usbIds.empty() ? nullptr : o.usbIds.c_str()) || device->GetDeviceCount() == 0) {
        std::fprintf(stderr, "torvex-cli %s: %s\n", command, DeviceOpenFailure(o.device, device.get()).c_str());
        return o.device.rfind("file:", 0) == 0 ? kExitInput : kExitDevice;
    }
    uint16_t in, out;
    FindBulkEndpoints(*device, in, out);
    if (in == kNoEndpoint || !device->CheckEndpoint(0, static_cast<uint8_t>(in))) {
        std::fprintf(stderr, "torvex-cli %s: the device has no usable IN endpoint\n", command);
        return kExitDevice;
    }

    std::mutex statsLock;  // the engine's figures, between processing and status
    CReceivePath path([&](const uint8_t* data, uint32_t length) {
        std::lock_guard lock(statsLock);
        engine.ProcessBlock(data, length, &stats);
    });
    path.Attach(*device);
    // Unpaced sources run as fast as the engine takes the stream, not faster.
    const bool unpaced = (o.device == "sim" && o.simSpeed == 0) || (o.device.rfind("file:", 0) == 0 && o.rateMbps == 0);
    path.SetWaitForRoom(unpaced);
    Interrupts interrupts;
    path.Start();
    if (!device->StartTransfer(0, in, o.firmwareInit ? out : kNoEndpoint)) {
        path.Stop(false);
        char status[256] = "";
        device->GetStatusText(status, sizeof status);
        std::fprintf(stderr, "torvex-cli %s: the device did not start streaming%s%s\n", command, status[0] ? ": " : "",
                     status);
        return kExitDevice;
    }
    if ((device->GetCaps() & DTVCAP_CHANNELS) && o.channel && !device->SetChannel(o.channel)) {
        // Going on with another channel would pass off its stream as the one asked for.
        device->StopTransfer();
        path.Stop(false);
        device->Close();
        std::fprintf(stderr, "torvex-cli %s: the device has no channel %d\n", command, o.channel);
        return kExitUsage;
    }

    if (hooks.started)
        hooks.started(*device);
    const bool lost = WaitForEnd(o, *device, path, stats, statsLock, hooks, interrupts);
    device->StopTransfer();
    // Everything received is processed: a replay's last partial block too.
    path.Stop(true);
    stats.rate = path.Rate();
    stats.receiveOverflows = path.Overflows();
    device->Close();
    if (lost) {
        std::fprintf(stderr, "torvex-cli %s: %s\n", command, CDTV_EzUSBFX2_Direct_Quorvin::kUnpluggedText);
        return kExitDevice;
    }
    return kExitOk;
}

}  // namespace torvex
