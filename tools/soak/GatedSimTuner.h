#pragma once
#include "device/CDTV_SimTuner.h"
#include "platform/Event.h"

namespace torvex {

// The simulated tuner held at the start line: once streaming is started it
// sends nothing until Release, so that whoever watches the stream can be in
// place before the first byte. Everything else is the simulated tuner's.
class GatedSimTuner : public CDTV_SimTuner {
public:
    using CDTV_SimTuner::CDTV_SimTuner;

    void Release() { gate_.Set(); }
    uint32_t RequestThreadProc(DeviceThreadParams* params) override;

private:
    Event gate_{true, false};
};

}  // namespace torvex
