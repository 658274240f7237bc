#pragma once
#include <cstdint>

namespace torvex {

// The engine reports everything it produces through one callback of this
// type. data is valid only during the call.
using NotifyProc = void (*)(uint32_t code, uint32_t value, const void* data, uint32_t length, void* context);

}  // namespace torvex
