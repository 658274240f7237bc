/*
 * Supplies default behaviour for a device and the shared machinery for its streaming thread.
 * StartStreamThread creates the stop event and launches an entry function, which calls the
 * device's own thread procedure; StopStreamThread signals the event and waits for that procedure
 * to return. DeliverTransfer passes received data to the callback and keeps the counters that each
 * start resets.
 */
#include "device/CDTV_Base.h"

#include "platform/Tick.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace torvex {

CDTV_Base::CDTV_Base() : startTick_(GetTickCount()) {}

CDTV_Base::~CDTV_Base() = default;

char* CDTV_Base::GetStatusText(char* buffer, uint32_t size)
{
    CopyDeviceText("", buffer, size);
    return buffer;
}

uint32_t CDTV_Base::GetChannelCount() { return 0; }

// Leaves the caller's buffer untouched.
int32_t CDTV_Base::GetChannelName(uint32_t, char*, uint32_t) { return -1; }

int CDTV_Base::SetChannel(int32_t) { return 0; }

int32_t CDTV_Base::GetCurrentChannel() { return -1; }

int CDTV_Base::SendString(const char*) { return 0; }

uint32_t CDTV_Base::RequestThreadProc(DeviceThreadParams*) { return 0; }

uint32_t CDTV_Base::CompleteThreadProc(DeviceThreadParams*) { return 0; }

void CDTV_Base::ResetStatistics()
{
    successfulTransfers_ = 0;
    failedTransfers_ = 0;
    totalBytes_ = 0;
    startTick_ = GetTickCount();
}

// Thread priorities stay at the normal value (0), which is what a new thread
// already runs at, so there is nothing to apply on this platform.
void CDTV_Base::RequestThreadEntry(std::unique_ptr<DeviceThreadParams> params)
{
    // The thread owns params, so they live until the procedure returns.
    params->device->RequestThreadProc(params.get());
}

void CDTV_Base::CompleteThreadEntry(std::unique_ptr<DeviceThreadParams> params)
{
    params->device->CompleteThreadProc(params.get());
}

// The thread passed in must not be joinable, since assigning over a running std::thread terminates
// the program.
bool CDTV_Base::StartStreamThread(std::thread& thread, ThreadEntry entry, uint8_t inAddress,
                                  std::atomic<int32_t>& running)
{
    stopEvent_ = std::make_unique<Event>(true, false);
    auto params = std::make_unique<DeviceThreadParams>(DeviceThreadParams{this, stopEvent_.get(), {inAddress, 0}});
    ResetStatistics();
    // Set before the launch so the new thread already finds it; the failure path takes it back.
    running = 1;
    try {
        thread = std::thread(entry, std::move(params));
    } catch (const std::system_error&) {
        running = 0;
        stopEvent_.reset();
        return false;
    }
    return true;
}

// Needs a successful start before it, because stopEvent_ is empty otherwise. The event is released
// after the join, as the thread holds a plain pointer to it.
void CDTV_Base::StopStreamThread(std::thread& thread, std::atomic<int32_t>& running)
{
    stopEvent_->Set();
    if (thread.joinable())
        thread.join();
    running = 0;
    stopEvent_.reset();
}

void CDTV_Base::DeliverTransfer(const uint8_t* data, uint32_t length)
{
    // The running total includes this transfer and is passed as low and high halves: 0x100000200
    // gives 0x200 and 1.
    const uint64_t total = totalBytes_ += length;
    if (dataCallback_)
        dataCallback_(data, length, static_cast<uint32_t>(total), static_cast<uint32_t>(total >> 32),
                      callbackContext_);
    ++successfulTransfers_;
}

bool CopyDeviceText(const char* text, char* buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return false;
    // Text that doesn't fit is cut and still returns true: "abcd" with size 4 leaves "abc" and the
    // terminator.
    const size_t n = std::min<size_t>(std::strlen(text), size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return true;
}

EndpointInfo StreamInEndpoint(uint8_t address)
{
    EndpointInfo info{};
    info.length = 7;
    info.descriptorType = 5;
    info.address = address;
    // The value FindBulkEndpoints looks for, so this endpoint passes its filter.
    info.attributes = 2;
    info.maxPacketSize = 512;
    info.timeout = 10000;
    return info;
}

void FindBulkEndpoints(CDTV_Base& device, uint16_t& in, uint16_t& out)
{
    in = out = kNoEndpoint;
    for (uint32_t i = 0; i < device.GetEndpointCount(0); ++i) {
        EndpointInfo info{};
        if (!device.GetEndpointInfo(0, i, &info) || info.attributes != 2)
            continue;
        uint16_t& slot = info.address & 0x80 ? in : out;
        // The first match in each direction wins: 0x81 goes to in, 0x02 to out. A direction
        // without a match stays kNoEndpoint.
        if (slot == kNoEndpoint)
            slot = info.address;
    }
}

}  // namespace torvex
