#pragma once
#include "device/CDTV_Base.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace torvex {

// A recorded .ts file played back as if a tuner received it: one device with
// one bulk-IN endpoint, whose completion thread reads the file in 32 KiB
// pieces and hands each to the data callback, paced at a fixed bit rate or
// as fast as the callback takes them, once through or looping. Every
// StartTransfer plays from the start of the file.
class CDTV_FileSource : public CDTV_Base {
public:
    static constexpr uint32_t kPieceSize = 32768;
    static constexpr uint8_t kInEndpoint = 0x86;
    // rateMbps of 0 plays unpaced.
    static constexpr double kUnpaced = 0.0;

    // path: the file to play; rateMbps: megabits (10^6 bits) per second, or
    // kUnpaced; loop: start over at the end of the file instead of ending.
    explicit CDTV_FileSource(std::string path, double rateMbps = kUnpaced, bool loop = false);
    ~CDTV_FileSource() override;

    // Opens the file; 0 when already open, when the rate is negative or not a
    // number, or when the path is not a regular file that can be read (a pipe
    // or device could block a read, and with it StopTransfer, for ever).
    // Option, owner and device ids are not used.
    int Open(const char* option, void* owner, const char* deviceIds) override;
    void Close() override;
    int IsOpen() override;
    uint32_t GetCaps() override { return 0; }
    uint32_t GetDeviceCount() override;
    // The file's name without its folder.
    int GetDeviceName(uint32_t index, char* buffer, uint32_t size) override;
    uint32_t GetEndpointCount(uint32_t device) override;
    int GetEndpointInfo(uint32_t device, uint32_t index, EndpointInfo* info) override;
    int CheckEndpoint(uint32_t device, uint8_t address) override;
    // The endpoint addresses are not used: there is only the one stream.
    int StartTransfer(uint32_t device, uint16_t inAddress, uint16_t outAddress) override;
    int StopTransfer() override;
    int IsTransferring() override;
    uint32_t CompleteThreadProc(DeviceThreadParams* params) override;

    // Set once a replay that does not loop has delivered its last piece (or
    // could read no further); the device stays transferring until
    // StopTransfer, like a tuner whose signal has gone.
    bool ReachedEnd() const { return endEvent_.IsSet(); }
    // Waits up to timeoutMs for ReachedEnd.
    bool WaitForEnd(uint32_t timeoutMs) { return endEvent_.Wait(timeoutMs); }
    // Runs watcher on the device's thread when the replay reaches its end,
    // for a caller that sleeps on other things too; empty removes it.
    void SetEndWatcher(std::function<void()> watcher) { endEvent_.SetWatcher(std::move(watcher)); }

private:
    // Reads the next piece into piece_, going back to the start at the end
    // of the file when looping; 0 when the replay is over.
    size_t ReadPiece(bool& deliveredSinceRewind);
    bool Rewind();
    // Waits until dueBytes from the start of the replay are due at the set
    // rate; false when stopped meanwhile.
    bool WaitUntilDue(Event& stop, uint64_t dueBytes, std::chrono::steady_clock::time_point start);

    const std::string path_;
    const double rateMbps_;
    const bool loop_;
    std::ifstream file_;
    std::vector<uint8_t> piece_;
    std::atomic<int32_t> running_{0};
    Event endEvent_{true, false};
};

}  // namespace torvex
