#include "app/DeviceChoice.h"

#include "device/CDTV_EzUSBFX2_Direct_Quorvin.h"
#include "device/CDTV_FileSource.h"
#include "device/CDTV_HttpSource.h"
#include "device/CDTV_SimTuner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr double kReplayMbps = 16.0;
constexpr const char* kFilePrefix = "file:";

}  // namespace

std::string DeviceOpenFailure(const std::string& name)
{
    if (name.rfind(kFilePrefix, 0) != 0)
        return "no tuner found";
    const std::string path = name.substr(std::char_traits<char>::length(kFilePrefix));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    const int error = f ? 0 : errno;
    if (f)
        std::fclose(f);
    return "cannot open '" + path + "': " + (error ? std::strerror(error) : "not a transport stream");
}

std::unique_ptr<CDTV_Base> CreateDeviceByName(const std::string& name, std::string& error)
{
    error.clear();
    if (name == "fx2")
        return std::make_unique<CDTV_EzUSBFX2_Direct_Quorvin>();
    if (name == "sim")
        return std::make_unique<CDTV_SimTuner>();
    if (name.rfind(kFilePrefix, 0) == 0 && name.size() > std::char_traits<char>::length(kFilePrefix))
        return std::make_unique<CDTV_FileSource>(name.substr(5), kReplayMbps, true);
    if (name.rfind("http://", 0) == 0)
        return std::make_unique<CDTV_HttpSource>(name);
    error = "unknown device '" + name + "' (use fx2, sim, file:PATH or http://HOST:PORT/PATH)";
    return nullptr;
}
