#pragma once
#include "base/NotifyProc.h"

#include <cstdint>

namespace torvex {

// What the data carousel reports through the engine's callback; the codes
// share the engine's numbering, above its own.
enum : uint32_t {
    TSN_CAROUSEL_CLEARED = 80,
    TSN_MODULE_ANNOUNCED = 81,
    TSN_MODULE_DROPPED = 82,
    TSN_MODULE_COMPLETE = 83,
    TSN_CAROUSEL_COMPLETE = 84,
    TSN_CAROUSEL_TOO_MANY_MODULES = 85,
    TSN_CAROUSEL_MODULE_TOO_LARGE = 86,
};

}  // namespace torvex
