#pragma once
#include <cstdint>

namespace torvex {

// Milliseconds of a steady clock, truncated to 32 bits so that it wraps after
// about 49.7 days. Elapsed times are always computed as unsigned differences.
uint32_t GetTickCount();

}  // namespace torvex
