/*
 * Turns a device name from the command line into a device object, explains a failed open, and
 * lists the tuner boards. The form of the name, a whole word or a prefix with a remainder, selects
 * the class, and the remainder becomes its path, address or board choice. CreateDeviceByName only
 * constructs; DeviceOpenFailure is for afterwards, given the same name and the device, which may
 * be null.
 */
#include "app/DeviceChoice.h"

#include "device/CDTV_EzUSBFX2_Direct_Quorvin.h"
#include "device/CDTV_FileSource.h"
#include "device/CDTV_HttpSource.h"
#include "device/CDTV_SimTuner.h"
#include "platform/LibusbTransport.h"

#include <cstdio>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr double kReplayMbps = 16.0;
constexpr const char* kFilePrefix = "file:";
constexpr const char* kFx2Prefix = "fx2:";

}  // namespace

std::string DeviceOpenFailure(const std::string& name, CDTV_Base* device)
{
    if (name.rfind(kFilePrefix, 0) != 0) {
        // The cast gives null for a null device as well as for another type, so both get the
        // general text.
        if (auto* fx2 = dynamic_cast<CDTV_EzUSBFX2_Direct_Quorvin*>(device))
            return fx2->OpenFailureText();
        return "no tuner found";
    }
    const std::string path = name.substr(std::char_traits<char>::length(kFilePrefix));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // errno is saved before fclose can change it. A file that opens here leaves its content as the
    // reported reason.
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
    // A bare "fx2:" fails the size test and falls through to the unknown device message.
    if (name.rfind(kFx2Prefix, 0) == 0 && name.size() > std::char_traits<char>::length(kFx2Prefix)) {
        auto usb = std::make_unique<LibusbTransport>();
        // The board is chosen before the transport is moved into the device, as usb is null
        // afterwards.
        usb->Choose(name.substr(std::char_traits<char>::length(kFx2Prefix)));
        return std::make_unique<CDTV_EzUSBFX2_Direct_Quorvin>(std::move(usb));
    }
    if (name == "sim")
        return std::make_unique<CDTV_SimTuner>();
    if (name.rfind(kFilePrefix, 0) == 0 && name.size() > std::char_traits<char>::length(kFilePrefix))
        return std::make_unique<CDTV_FileSource>(name.substr(5), kReplayMbps, true);
    if (name.rfind("http://", 0) == 0)
        return std::make_unique<CDTV_HttpSource>(name);
    error = "unknown device '" + name + "' (use fx2, fx2:BOARD, sim, file:PATH or http://HOST:PORT/PATH)";
    return nullptr;
}

std::string ListTunerBoards(const std::string& usbIds)
{
    std::vector<UsbId> ids = DefaultFx2Ids();
    if (!usbIds.empty())
        ParseUsbIds(usbIds, ids);
    std::string out;
    const std::vector<UsbBoard> boards = LibusbTransport::Enumerate(ids);
    for (size_t i = 0; i < boards.size(); ++i) {
        char line[160];
        // Ids are padded to four hex digits, 0x4b4 giving 04b4, and "-" fills the last column for
        // a board without a serial number.
        std::snprintf(line, sizeof line, "%zu\tfx2:%s\t%04x:%04x\t%s\n", i, boards[i].path.c_str(), boards[i].id.vendor,
                      boards[i].id.product, boards[i].serial.empty() ? "-" : boards[i].serial.c_str());
        out += line;
    }
    return out;
}
