#include "soak/GatedSimTuner.h"

namespace torvex {

uint32_t GatedSimTuner::RequestThreadProc(DeviceThreadParams* params)
{
    // A stop before the release ends the thread without a byte sent.
    while (!gate_.Wait(20)) {
        if (params->stopEvent->IsSet())
            return 1;
    }
    return CDTV_SimTuner::RequestThreadProc(params);
}

}  // namespace torvex
