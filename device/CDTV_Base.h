#pragma once
#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace torvex {

// Receives every completed transfer on the device's completion thread: the
// bytes, their count, the total byte count after this transfer as two 32-bit
// halves, and the context registered with the callback. The result is ignored.
using DataCallback = int32_t (*)(const uint8_t* data, uint32_t length, uint32_t totalLow, uint32_t totalHigh,
                                 void* context);

// One endpoint as the device describes it (the layout of a USB endpoint
// descriptor followed by the driver's extras).
struct EndpointInfo {
    uint8_t length;          // 7
    uint8_t descriptorType;  // 5: endpoint
    uint8_t address;         // bit 7 set for IN
    uint8_t attributes;      // transfer type, 2 = bulk
    uint16_t maxPacketSize;
    uint16_t reserved1;
    uint8_t interval;
    uint32_t timeout;  // ms
    uint32_t reserved2[2];
};

// Capability bits of GetCaps.
enum : uint32_t {
    DTVCAP_CHANNELS = 1,  // GetChannelCount, GetChannelName, SetChannel
    DTVCAP_STRING = 2,    // SendString
};

constexpr uint16_t kNoEndpoint = 0xFFFF;

class CDTV_Base;

// What a device thread is started with; the thread owns it and frees it when
// it ends. The completion thread gets no endpoints.
struct DeviceThreadParams {
    CDTV_Base* device;
    Event* stopEvent;
    uint8_t endpoints[2];  // {IN address, OUT address}, 0 when not matched
};

// The abstract tuner. Everything but the transfer statistics is used from the
// user-interface thread; the statistics are written by the completion thread
// and read by anyone (atomics, so that a display read is never a torn value).
class CDTV_Base {
public:
    CDTV_Base();
    virtual ~CDTV_Base();
    CDTV_Base(const CDTV_Base&) = delete;
    CDTV_Base& operator=(const CDTV_Base&) = delete;

    // deviceIds selects the board: "VVVV:PPPP[,VVVV:PPPP...]" in hex, or null
    // for the implementation's default.
    virtual int Open(const char* option, void* owner, const char* deviceIds) = 0;
    virtual void Close() = 0;
    virtual int IsOpen() = 0;
    virtual uint32_t GetCaps() = 0;
    virtual uint32_t GetDeviceCount() = 0;
    virtual int GetDeviceName(uint32_t index, char* buffer, uint32_t size) = 0;
    virtual uint32_t GetEndpointCount(uint32_t device) = 0;
    virtual int GetEndpointInfo(uint32_t device, uint32_t index, EndpointInfo* info) = 0;
    virtual int CheckEndpoint(uint32_t device, uint8_t address) = 0;
    virtual int StartTransfer(uint32_t device, uint16_t inAddress, uint16_t outAddress) = 0;
    virtual int StopTransfer() = 0;
    virtual int IsTransferring() = 0;
    virtual char* GetStatusText(char* buffer, uint32_t size);
    virtual uint32_t GetChannelCount();
    virtual int32_t GetChannelName(uint32_t index, char* buffer, uint32_t size);
    virtual int SetChannel(int32_t channel);
    virtual int SendString(const char* text);
    // The channel the device is tuned to, however it got there (a text
    // command may tune it too); -1 when the device cannot tell.
    virtual int32_t GetCurrentChannel();
    virtual uint32_t RequestThreadProc(DeviceThreadParams* params);
    virtual uint32_t CompleteThreadProc(DeviceThreadParams* params);

    // Zeroes the transfer counters and restarts the elapsed time.
    void ResetStatistics();

    void SetDataCallback(DataCallback callback, void* context)
    {
        dataCallback_ = callback;
        callbackContext_ = context;
    }
    uint32_t GetStartTick() const { return startTick_; }
    uint32_t GetSuccessfulTransfers() const { return successfulTransfers_; }
    uint32_t GetFailedTransfers() const { return failedTransfers_; }
    uint64_t GetTotalBytes() const { return totalBytes_; }

protected:
    // Thread bodies are entered through these, which apply the stored
    // priority and then call the virtual procedure; the thread frees params.
    static void RequestThreadEntry(std::unique_ptr<DeviceThreadParams> params);
    static void CompleteThreadEntry(std::unique_ptr<DeviceThreadParams> params);
    using ThreadEntry = void (*)(std::unique_ptr<DeviceThreadParams>);

    // Starts a source's one streaming thread through entry, with a fresh stop
    // event, the statistics zeroed and running set; false, with running and
    // the stop event undone, when no thread could be had.
    bool StartStreamThread(std::thread& thread, ThreadEntry entry, uint8_t inAddress, std::atomic<int32_t>& running);
    // Its counterpart: sets the stop event, waits for the thread to end and
    // undoes what the start set.
    void StopStreamThread(std::thread& thread, std::atomic<int32_t>& running);

    // Counts one completed transfer, adds its bytes and hands them to the
    // data callback (completion thread).
    void DeliverTransfer(const uint8_t* data, uint32_t length);
    void CountFailedTransfer() { ++failedTransfers_; }

    DataCallback dataCallback_ = nullptr;
    void* callbackContext_ = nullptr;
    // Normal priority; nothing sets another value.
    int32_t requestThreadPriority_ = 0;
    int32_t completeThreadPriority_ = 0;
    std::unique_ptr<Event> stopEvent_;
    std::thread requestThread_;
    std::thread completeThread_;
    std::atomic<uint32_t> startTick_{0};
    std::atomic<uint32_t> successfulTransfers_{0};
    std::atomic<uint32_t> failedTransfers_{0};
    std::atomic<uint64_t> totalBytes_{0};
};

// Copies text into buffer, cut to size - 1 bytes and zero-terminated; false
// when there is no room at all.
bool CopyDeviceText(const char* text, char* buffer, uint32_t size);

// The one bulk-IN endpoint of a device that plays a stream from elsewhere
// (a file, a server): 512-byte packets, a 10 s time-out.
EndpointInfo StreamInEndpoint(uint8_t address);

// The first bulk IN and OUT endpoints of the device's first board;
// kNoEndpoint for one it does not list.
void FindBulkEndpoints(CDTV_Base& device, uint16_t& in, uint16_t& out);

}  // namespace torvex
