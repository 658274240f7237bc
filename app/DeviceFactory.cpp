#include "app/DeviceFactory.h"

#include "device/CDTV_EzUSBFX2_Direct_Quorvin.h"
#include "device/CDTV_FileSource.h"
#include "device/CDTV_HttpSource.h"
#include "device/CDTV_SimTuner.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace torvex {

namespace {

constexpr const char* kFilePrefix = "file:";
constexpr const char* kHttpPrefix = "http://";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool IsFileName(const std::string& name)
{
    return StartsWith(name, kFilePrefix) && name.size() > std::char_traits<char>::length(kFilePrefix);
}

}  // namespace

std::string DeviceOpenFailure(const std::string& name)
{
    if (!StartsWith(name, kFilePrefix))
        return "no tuner found";
    const std::string path = name.substr(std::char_traits<char>::length(kFilePrefix));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    const int error = f ? 0 : errno;
    if (f)
        std::fclose(f);
    return "cannot open '" + path + "': " + (error ? std::strerror(error) : "not a transport stream");
}

bool IsDeviceName(const std::string& name)
{
    return name == "fx2" || name == "sim" || IsFileName(name) || StartsWith(name, kHttpPrefix);
}

std::unique_ptr<CDTV_Base> CreateDevice(const DeviceOptions& o, std::string& error)
{
    error.clear();
    if (o.name == "fx2") {
        auto fx2 = std::make_unique<CDTV_EzUSBFX2_Direct_Quorvin>();
        fx2->SetFirmwareInit(o.firmwareInit);
        return fx2;
    }
    if (o.name == "sim")
        return std::make_unique<CDTV_SimTuner>(o.simStart, o.simSpeed,
                                               o.simMoveAfter ? o.simMoveAfter : SimProgramme::kMoveAfter);
    if (IsFileName(o.name))
        return std::make_unique<CDTV_FileSource>(o.name.substr(std::char_traits<char>::length(kFilePrefix)),
                                                 o.rateMbps, o.loop);
    if (StartsWith(o.name, kHttpPrefix))
        return std::make_unique<CDTV_HttpSource>(o.name);
    error = "unknown device '" + o.name + "' (use fx2, sim, file:PATH or http://HOST:PORT/PATH)";
    return nullptr;
}

}  // namespace torvex
