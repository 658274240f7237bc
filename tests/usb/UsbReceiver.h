#pragma once
#include "TsFixtures.h"
#include "WaitFor.h"
#include "device/CDTV_EzUSBFX2_Direct_Quorvin.h"
#include "app/CReceivePath.h"
#include "ts/CTsProcessor.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace torvex {

// The tuner device over LibusbTransport, the receive path and the engine, as
// the program puts them together, with tap 0's packets recorded.
struct UsbReceiver {
    // choice picks the board as --device fx2:CHOICE does; empty takes the first.
    explicit UsbReceiver(const std::string& choice = "");

    CDTV_EzUSBFX2_Direct_Quorvin device;
    CTsProcessor engine;
    NotifyRecorder out;
    TsStats stats{};
    std::atomic<uint32_t> callbacks{0};
    CReceivePath path;

    bool Start(bool firmwareInit = false);
    void Finish();
    Bytes Tap0() const { return Concat(out.PacketsOfTap(0)); }

private:
    static int32_t Counted(const uint8_t* d, uint32_t n, uint32_t lo, uint32_t hi, void* self);
};

}  // namespace torvex
