#pragma once
#include "device/CDTV_Base.h"
#include "platform/HttpStream.h"

#include <string>
#include <vector>

namespace torvex {

// A stream of a tuner server as a tuner: http://HOST:PORT/api/channels/GR/27/stream
// or a service's stream, from Torvex's service or any server of the same
// API. One device with one bulk-IN endpoint; StartTransfer makes the request
// (and fails when the server refuses it, e.g. with 503), and the completion
// thread hands the body to the data callback in pieces as it arrives. When
// the server ends the stream the device stays transferring with no data,
// like a tuner whose signal has gone; Ended() tells.
class CDTV_HttpSource : public CDTV_Base {
public:
    static constexpr uint32_t kPieceSize = 32768;
    static constexpr uint8_t kInEndpoint = 0x86;

    explicit CDTV_HttpSource(std::string url);
    ~CDTV_HttpSource() override;

    // Checks the URL; no connection is made before StartTransfer.
    int Open(const char* option, void* owner, const char* deviceIds) override;
    void Close() override;
    int IsOpen() override { return open_; }
    uint32_t GetCaps() override { return 0; }
    uint32_t GetDeviceCount() override { return open_ ? 1 : 0; }
    // HOST:PORT and the path.
    int GetDeviceName(uint32_t index, char* buffer, uint32_t size) override;
    uint32_t GetEndpointCount(uint32_t device) override { return device < GetDeviceCount() ? 1 : 0; }
    int GetEndpointInfo(uint32_t device, uint32_t index, EndpointInfo* info) override;
    int CheckEndpoint(uint32_t device, uint8_t address) override;
    int StartTransfer(uint32_t device, uint16_t inAddress, uint16_t outAddress) override;
    int StopTransfer() override;
    int IsTransferring() override { return running_; }
    char* GetStatusText(char* buffer, uint32_t size) override;
    uint32_t CompleteThreadProc(DeviceThreadParams* params) override;

    bool Ended() const { return ended_; }
    // Why the last start or the stream failed; empty when nothing did.
    std::string LastError() const;

private:
    const std::string url_;
    int32_t open_ = 0;
    std::atomic<int32_t> running_{0};
    std::atomic<bool> ended_{false};
    HttpStream stream_;
    std::vector<uint8_t> piece_;
    mutable std::mutex errorLock_;
    std::string error_;
};

}  // namespace torvex
