#pragma once
#include "ts/CTsProcessor.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace torvex {

// Receiving from a device instead of reading a file: --device fx2|sim|file:PATH|http://URL
// and its companions, shared by the commands that analyse, record or send a
// stream.
struct LiveOptions {
    std::string device;  // empty: no device given
    uint32_t seconds = 0;  // 0: until interrupted, or until a replayed file ends
    std::string usbIds;    // fx2: VVVV:PPPP[,...]
    bool firmwareInit = false;  // fx2: send the board's start-up commands
    int32_t channel = 0;        // tuners with channels: the one to select
    double simSpeed = 1.0;      // sim: clock speed; 0 = as fast as processed
    int64_t simStart = 0;       // sim: JST clock start in seconds since MJD 0; 0 = now
    uint32_t simMoveAfter = 0;  // sim: seconds until the broadcaster moves a programme; 0 = its default
    double rateMbps = 0.0;      // file: replay rate; 0 = unpaced
    bool loop = false;          // file: start over at the end
    bool status = true;         // live status on stderr every second
};

constexpr const char* kLiveUsage =
    "[--device fx2[:BOARD]|sim|file:PATH|http://URL] [--seconds N] [--usb-id VVVV:PPPP] [--fw-init] [--channel C] "
    "[--sim-speed X] [--sim-start \"YYYY-MM-DD HH:MM:SS\"] [--sim-move-after S] [--rate MBPS] [--loop] [--no-status]";

class CDTV_Base;

// What a command does during a live run, on the thread that called RunLive:
// started once the device streams, refresh on every turn of the waiting loop
// (about every 20 ms) until the end; false from refresh ends the run.
struct LiveHooks {
    std::function<void(CDTV_Base& device)> started;
    std::function<bool()> refresh;
};

// Removes the live-device options from args; false, after a message, when one
// is bad or incomplete.
bool TakeLiveOptions(std::vector<std::string>& args, LiveOptions& options, const char* command);

// Opens the device, receives through the receive path into the engine until
// the time is up, the user interrupts (SIGINT, SIGTERM, SIGHUP) or a replay ends, and
// stops the device; the caller then calls Finish. kExitOk; kExitDevice after
// "no tuner found" (or another message) when streaming cannot start,
// kExitInput when a replayed file cannot be opened, kExitUsage for a
// channel the device does not have.
int RunLive(const LiveOptions& options, const char* command, CTsProcessor& engine, TsStats& stats,
            const LiveHooks& hooks = LiveHooks());

}  // namespace torvex
