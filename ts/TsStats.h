#pragma once
#include <cstdint>

namespace torvex {

// Reception statistics. The caller owns the record and passes the same one to
// every ProcessBlock and Finish; packetSize is the engine's synchronisation
// state.
struct TsStats {
    double rate = 0.0;
    uint16_t packetSize = 0;
    uint32_t syncErrors = 0;
    uint32_t continuityErrors = 0;
    uint32_t scrambledPackets = 0;
    uint32_t timeMjd = 0;
    uint32_t timeSeconds = 0;
    uint32_t timeTick = 0;
    uint32_t receiveOverflows = 0;
    uint32_t syncBufferOverflows = 0;
    uint32_t streamBufferOverflows = 0;
};

}  // namespace torvex
