// torvex-cli devices [--usb-id VVVV:PPPP]: the tuner boards present, one a
// line, so that a script or a user can pick one with --device fx2:PATH.
#include "app/DeviceFactory.h"
#include "cli/CliCommand.h"
#include "platform/UsbTransport.h"

#include <cstdio>

namespace torvex {

namespace {

int RunDevices(const std::vector<std::string>& args)
{
    std::string usbIds;
    for (size_t i = 0; i < args.size(); ++i) {
        std::vector<UsbId> ids;
        if (args[i] == "--usb-id" && i + 1 < args.size() && ParseUsbIds(args[i + 1], ids)) {
            usbIds = args[++i];
            continue;
        }
        std::fprintf(stderr, "torvex-cli devices: unexpected '%s'\n", args[i].c_str());
        return kExitUsage;
    }
    const std::string list = ListTunerBoards(usbIds);
    if (list.empty()) {
        std::fprintf(stderr, "torvex-cli devices: %s\n", DescribeOpenError(UsbOpenError::NoDevice).c_str());
        return kExitDevice;
    }
    std::fputs(list.c_str(), stdout);
    return kExitOk;
}

const CliRegistrar registrar("devices", "devices [--usb-id VVVV:PPPP]", &RunDevices);

}  // namespace

}  // namespace torvex
