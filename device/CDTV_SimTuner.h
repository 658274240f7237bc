#pragma once
#include "device/CDTV_Base.h"
#include "device/sim/SimStream.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace torvex {

// A built-in tuner that broadcasts the simulated channels: one 16 Mbit/s
// transport stream per channel, handed to the data callback in 32 KiB pieces
// from the device's own thread. Its clock starts at a given JST time (now by
// default) and runs speed times as fast as the wall clock; the stream's TOT,
// EIT and pacing follow it. A speed of 0 delivers as fast as the receiver
// takes the pieces, with the clock running on the bytes.
class CDTV_SimTuner : public CDTV_Base {
public:
    static constexpr uint32_t kPieceSize = 32768;

    // moveAfter: how long after the start the broadcaster moves a programme.
    explicit CDTV_SimTuner(JstSeconds start = 0, double speed = 1.0, JstSeconds moveAfter = SimProgramme::kMoveAfter);
    ~CDTV_SimTuner() override;

    // The source of the data PIDs' sections: the simulated data carousel
    // unless replaced; null for none.
    // Takes effect at the next start or channel change.
    void SetDataSource(SimDataSource* source);
    // The simulated clock, as the stream's TOT would give it.
    JstSeconds ClockNow();

    int Open(const char* option, void* owner, const char* deviceIds) override;
    void Close() override;
    int IsOpen() override { return open_; }
    uint32_t GetCaps() override { return DTVCAP_CHANNELS | DTVCAP_STRING; }
    uint32_t GetDeviceCount() override { return open_ ? 1 : 0; }
    int GetDeviceName(uint32_t index, char* buffer, uint32_t size) override;
    uint32_t GetEndpointCount(uint32_t device) override;
    int GetEndpointInfo(uint32_t device, uint32_t index, EndpointInfo* info) override;
    int CheckEndpoint(uint32_t, uint8_t) override { return open_; }
    int StartTransfer(uint32_t device, uint16_t inAddress, uint16_t outAddress) override;
    int StopTransfer() override;
    int IsTransferring() override { return open_ && running_; }
    char* GetStatusText(char* buffer, uint32_t size) override;
    uint32_t GetChannelCount() override;
    int32_t GetChannelName(uint32_t index, char* buffer, uint32_t size) override;
    int SetChannel(int32_t channel) override;
    // "CH <number>" selects a channel, as SetChannel does.
    int SendString(const char* text) override;
    int32_t GetCurrentChannel() override { return CurrentChannel(); }
    uint32_t RequestThreadProc(DeviceThreadParams* params) override;

    int32_t CurrentChannel();

private:
    // Both with streamLock_ held.
    void NewStream();
    JstSeconds ClockNowLocked() const;

    const JstSeconds start_;
    const double speed_;
    const JstSeconds moveAfter_;
    const std::chrono::steady_clock::time_point created_;
    int32_t open_ = 0;
    std::atomic<int32_t> running_{0};

    std::mutex streamLock_;  // guards the members below
    size_t channel_ = 0;
    SimDataSource* dataSource_ = nullptr;
    std::unique_ptr<SimStream> stream_;
    bool streamChanged_ = false;
};

}  // namespace torvex
