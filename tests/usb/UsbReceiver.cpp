/*
 * Wires a libusb-backed tuner to the receive path and the engine. Each data callback is counted,
 * then handed to the path, whose sink feeds the engine, which the recorder observes. Start must
 * succeed before data flows, and Finish ends a run.
 */
#include "UsbReceiver.h"

#include "platform/LibusbTransport.h"
#include "ts/TsNotify.h"

namespace torvex {

namespace {

std::unique_ptr<UsbTransport> ChosenTransport(const std::string& choice)
{
    auto usb = std::make_unique<LibusbTransport>();
    usb->Choose(choice);
    return usb;
}

}  // namespace

UsbReceiver::UsbReceiver(const std::string& choice)
    : device(ChosenTransport(choice)), path([this](const uint8_t* d, uint32_t n) { engine.ProcessBlock(d, n, &stats); })
{
    out.Attach(engine);
    device.SetDataCallback(&UsbReceiver::Counted, this);
}

int32_t UsbReceiver::Counted(const uint8_t* d, uint32_t n, uint32_t lo, uint32_t hi, void* self)
{
    auto* r = static_cast<UsbReceiver*>(self);
    ++r->callbacks;
    return CReceivePath::OnReceive(d, n, lo, hi, &r->path);
}

bool UsbReceiver::Start(bool firmwareInit)
{
    device.SetFirmwareInit(firmwareInit);
    return path.Start() && device.Open("", nullptr, nullptr) == 1 &&
           device.StartTransfer(0, 0x86, firmwareInit ? 0x04 : kNoEndpoint) == 1;
}

// Stops from the source onward, so that the engine finishes only after the path feeding it has
// stopped.
void UsbReceiver::Finish()
{
    device.StopTransfer();
    path.Stop(true);
    engine.Finish(&stats);
    device.Close();
}

}  // namespace torvex
