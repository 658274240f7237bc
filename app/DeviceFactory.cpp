/*
 * Builds a device from a set of options, checks names without building anything, explains a failed
 * open and lists the tuner boards. The prefix helpers split names for all of these, and
 * IsDeviceName accepts the same forms that CreateDevice builds, so a new kind of device has to be
 * added to both. Options that do not concern the named device are ignored. DeviceOpenFailure takes
 * the name and the device after an open has failed.
 */
#include "app/DeviceFactory.h"

#include "device/CDTV_EzUSBFX2_Direct_Quorvin.h"
#include "device/CDTV_FileSource.h"
#include "device/CDTV_HttpSource.h"
#include "device/CDTV_SimTuner.h"
#include "platform/LibusbTransport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace torvex {

namespace {

constexpr const char* kFilePrefix = "file:";
constexpr const char* kHttpPrefix = "http://";
constexpr const char* kFx2Prefix = "fx2:";

// Searching backwards from position 0 can match only at the start, so the rest of a long name is
// not scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// prefix followed by something.
bool HasPrefixAndMore(const std::string& name, const char* prefix)
{
    // "fx2:" has 4 characters and is refused, as 4 > 4 is false; "fx2:1" with 5 passes.
    return StartsWith(name, prefix) && name.size() > std::char_traits<char>::length(prefix);
}

bool IsFileName(const std::string& name) { return HasPrefixAndMore(name, kFilePrefix); }

}  // namespace

std::string DeviceOpenFailure(const std::string& name, CDTV_Base* device)
{
    // Tests the prefix alone, so even a bare "file:" gets the file's explanation, with an empty
    // path.
    if (!StartsWith(name, kFilePrefix)) {
        if (auto* fx2 = dynamic_cast<CDTV_EzUSBFX2_Direct_Quorvin*>(device))
            return fx2->OpenFailureText();
        return "no tuner found";
    }
    const std::string path = name.substr(std::char_traits<char>::length(kFilePrefix));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // Must be read before fclose, which may overwrite errno. Zero means the file can be opened
    // now, so the text blames its content.
    const int error = f ? 0 : errno;
    if (f)
        std::fclose(f);
    return "cannot open '" + path + "': " + (error ? std::strerror(error) : "not a transport stream");
}

bool IsDeviceName(const std::string& name)
{
    return name == "fx2" || HasPrefixAndMore(name, kFx2Prefix) || name == "sim" || IsFileName(name) ||
           StartsWith(name, kHttpPrefix);
}

std::unique_ptr<CDTV_Base> CreateDevice(const DeviceOptions& o, std::string& error)
{
    // Clears what an earlier call left, so a text in error afterwards belongs to this call.
    error.clear();
    if (o.name == "fx2") {
        auto fx2 = std::make_unique<CDTV_EzUSBFX2_Direct_Quorvin>();
        fx2->SetFirmwareInit(o.firmwareInit);
        return fx2;
    }
    if (HasPrefixAndMore(o.name, kFx2Prefix)) {
        auto usb = std::make_unique<LibusbTransport>();
        // Choose needs the transport while usb still owns it; the next line hands it over to the
        // device.
        usb->Choose(o.name.substr(std::char_traits<char>::length(kFx2Prefix)));
        auto fx2 = std::make_unique<CDTV_EzUSBFX2_Direct_Quorvin>(std::move(usb));
        fx2->SetFirmwareInit(o.firmwareInit);
        return fx2;
    }
    // A simMoveAfter of 0 is replaced by the simulation's default here, so it cannot be used to
    // ask for a move after zero seconds.
    if (o.name == "sim")
        return std::make_unique<CDTV_SimTuner>(o.simStart, o.simSpeed,
                                               o.simMoveAfter ? o.simMoveAfter : SimProgramme::kMoveAfter);
    if (IsFileName(o.name))
        return std::make_unique<CDTV_FileSource>(o.name.substr(std::char_traits<char>::length(kFilePrefix)),
                                                 o.rateMbps, o.loop);
    if (StartsWith(o.name, kHttpPrefix))
        return std::make_unique<CDTV_HttpSource>(o.name);
    error = "unknown device '" + o.name + "' (use fx2, fx2:BOARD, sim, file:PATH or http://HOST:PORT/PATH)";
    return nullptr;
}

std::string ListTunerBoards(const std::string& usbIds)
{
    // The default ids stand when usbIds is empty; otherwise ParseUsbIds gets the list to work on
    // before the boards are enumerated.
    std::vector<UsbId> ids = DefaultFx2Ids();
    if (!usbIds.empty())
        ParseUsbIds(usbIds, ids);
    std::string out;
    const std::vector<UsbBoard> boards = LibusbTransport::Enumerate(ids);
    for (size_t i = 0; i < boards.size(); ++i) {
        char line[160];
        // The index counts from 0 in the order Enumerate returned. Columns are separated by tabs,
        // and "-" keeps the last one filled when a board has no serial number.
        std::snprintf(line, sizeof line, "%zu\tfx2:%s\t%04x:%04x\t%s\n", i, boards[i].path.c_str(), boards[i].id.vendor,
                      boards[i].id.product, boards[i].serial.empty() ? "-" : boards[i].serial.c_str());
        out += line;
    }
    return out;
}

}  // namespace torvex
