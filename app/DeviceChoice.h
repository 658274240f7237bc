#pragma once
#include <memory>
#include <string>

class CDTV_Base;

// The device named on the command line: "fx2" (the tuner board), "sim" (the
// built-in simulated tuner), "file:PATH" (a recorded .ts file replayed at
// the stream's nominal 16 Mbit/s, from the start again at its end) or
// "http://HOST:PORT/PATH" (a tuner server's channel or service stream). Null,
// with a message in error, for any other name.
std::unique_ptr<CDTV_Base> CreateDeviceByName(const std::string& name, std::string& error);

// What to tell the user when the named device did not open: for a replayed
// file its name and the system's reason (asked of the file system again),
// for a tuner "no tuner found".
std::string DeviceOpenFailure(const std::string& name);
