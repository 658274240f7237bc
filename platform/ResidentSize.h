#pragma once
#include <cstdint>

namespace torvex {

// The resident size of this process in bytes; 0 when the system does not say.
uint64_t ResidentBytes();

}  // namespace torvex
