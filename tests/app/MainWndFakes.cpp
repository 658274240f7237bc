/*
 * Implements the parts of the fakes that build, record or convert something. FakeView makes each
 * tool window, applies the start visibility and keeps a raw pointer for the test while the caller
 * takes ownership. FakeDevice answers queries from its public lists and pushes stream bytes
 * through the registered data callback.
 */
#include "MainWndFakes.h"

#include <cstring>

namespace torvex {

std::unique_ptr<IChannelWindow> FakeView::CreateChannelWindow(CDTV_Base*, const WindowStart& start)
{
    auto w = std::make_unique<FakeChannelWindow>();
    w->visible = start.show;
    // Taken before the return moves ownership to the caller; it dangles once the caller deletes
    // the window.
    channel = w.get();
    channelStart = start;
    return w;
}

std::unique_ptr<IServiceWindow> FakeView::CreateServiceWindow(const WindowStart& start)
{
    auto w = std::make_unique<FakeServiceWindow>();
    w->visible = start.show;
    service = w.get();
    serviceStart = start;
    return w;
}

std::unique_ptr<IScheduleWindow> FakeView::CreateScheduleWindow(CDTV_Base*, const WindowStart& start)
{
    // A null result leaves schedule and scheduleStart as they were.
    if (!makeScheduleWindow)
        return nullptr;
    auto w = std::make_unique<FakeScheduleWindow>();
    w->visible = start.show;
    schedule = w.get();
    scheduleStart = start;
    return w;
}

// Only marks the window as destroyed, so the object can still be inspected while its owner keeps
// it. The returned visibility comes from the live flag, not from the stored placement.
static WindowPlacement Destroy(FakeToolWindow& w)
{
    w.destroyed = true;
    WindowPlacement p = w.placement;
    p.visible = w.visible;
    return p;
}

WindowPlacement FakeChannelWindow::DestroyWindowAndGetPlacement() { return Destroy(*this); }
WindowPlacement FakeServiceWindow::DestroyWindowAndGetPlacement() { return Destroy(*this); }
WindowPlacement FakeScheduleWindow::DestroyWindowAndGetPlacement() { return Destroy(*this); }

void FakeServiceWindow::OnPmtComponents(uint16_t sid, const PmtEntry* e, uint32_t n)
{
    // Keeps the PIDs by value, so the record does not depend on the caller's array.
    std::vector<uint16_t> pids;
    for (uint32_t i = 0; i < n; ++i)
        pids.push_back(e[i].pid);
    pmts.push_back({sid, pids});
}

FakeDevice::FakeDevice()
{
    // Bit 7 of the address means IN, and attributes 2 and 3 are bulk and interrupt. So 0x86 is
    // bulk IN 6 and 0x04 bulk OUT 4, followed by an interrupt pair.
    endpoints = {Endpoint(0x86, 2), Endpoint(0x04, 2), Endpoint(0x81, 3), Endpoint(0x02, 3)};
}

EndpointInfo FakeDevice::Endpoint(uint8_t address, uint8_t attributes)
{
    EndpointInfo e{};
    e.length = 7;
    e.descriptorType = 5;
    e.address = address;
    e.attributes = attributes;
    e.maxPacketSize = 512;
    return e;
}

void FakeDevice::Deliver(const uint8_t* data, uint32_t length, uint64_t total)
{
    // The 64-bit total travels as low word, then high word: 0x100000002 arrives as 2 and 1.
    if (dataCallback_)
        dataCallback_(data, length, static_cast<uint32_t>(total), static_cast<uint32_t>(total >> 32),
                      callbackContext_);
}

int FakeDevice::GetDeviceName(uint32_t index, char* buffer, uint32_t size)
{
    return CopyDeviceText(("Fake tuner " + std::to_string(index)).c_str(), buffer, size);
}

int FakeDevice::GetEndpointInfo(uint32_t, uint32_t index, EndpointInfo* info)
{
    if (index >= endpoints.size())
        return 0;
    *info = endpoints[index];
    return 1;
}

int FakeDevice::StartTransfer(uint32_t, uint16_t in, uint16_t out)
{
    ++starts;
    startIn = in;
    startOut = out;
    return 1;
}

int32_t FakeDevice::GetChannelName(uint32_t index, char* buffer, uint32_t size)
{
    if (index >= channels.size())
        return -1;
    CopyDeviceText(channels[index].second.c_str(), buffer, size);
    // Returns the channel's own number, which need not equal its index; -1 marks the end of the
    // list.
    return channels[index].first;
}

}  // namespace torvex
