#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace torvex {

class CDTV_Base;

// How a device is made, the same in every front end: "fx2" (the tuner
// board), "fx2:BOARD" (one of several, as ListTunerBoards names it), "sim" (the built-in simulated tuner), "file:PATH" (a recorded .ts
// file replayed) or "http://HOST:PORT/PATH" (a tuner server's channel or
// service stream). Each front end keeps its own defaults for the options it
// does not offer.
struct DeviceOptions {
    std::string name = "fx2";
    bool firmwareInit = false;  // fx2: send the board's start-up commands
    int64_t simStart = 0;       // sim: JST clock start in seconds since MJD 0; 0 = now
    double simSpeed = 1.0;      // sim: clock speed; 0 = as fast as processed
    uint32_t simMoveAfter = 0;  // sim: seconds until the broadcaster moves a programme; 0 = its default
    double rateMbps = 16.0;     // file: replay rate, the stream's nominal one; 0 = unpaced
    bool loop = true;           // file: start over at the end
};

// Whether name is one of the devices above.
bool IsDeviceName(const std::string& name);

// The device, or null with a message in error for a name that is none.
std::unique_ptr<CDTV_Base> CreateDevice(const DeviceOptions& options, std::string& error);

// What to tell the user when the named device did not open: for a replayed
// file its name and the system's reason (asked of the file system again), for
// a tuner board whether it is missing, not permitted or busy, and "no tuner
// found" for any other device or when none could be made.
std::string DeviceOpenFailure(const std::string& name, CDTV_Base* device);

// One line per present tuner board: index, bus and port path, USB id and
// serial number, as "fx2:" takes them.
std::string ListTunerBoards(const std::string& usbIds);

}  // namespace torvex
