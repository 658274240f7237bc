#pragma once
#include <memory>
#include <string>

class CDTV_Base;

// The device named on the command line: "fx2" (the first tuner board),
// "fx2:CHOICE" (the board of that index, bus and port path or serial
// number, as "torvex-cli devices" lists them), "sim" (the built-in simulated
// tuner), "file:PATH" (a recorded .ts file replayed at the stream's nominal
// 16 Mbit/s, from the start again at its end) or "http://HOST:PORT/PATH" (a
// tuner server's channel or service stream). Null,
// with a message in error, for any other name.
std::unique_ptr<CDTV_Base> CreateDeviceByName(const std::string& name, std::string& error);

// What to tell the user when the named device did not open: for a replayed
// file its name and the system's reason (asked of the file system again), for
// a tuner board whether it is missing, not permitted or busy, and "no tuner
// found" for any other device or when none could be made.
std::string DeviceOpenFailure(const std::string& name, CDTV_Base* device);

// One line per present tuner board: index, bus and port path, USB id and
// serial number, as "fx2:" takes them.
std::string ListTunerBoards(const std::string& usbIds);
