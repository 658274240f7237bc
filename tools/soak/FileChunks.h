#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace torvex {

// Hands a file's contents to take in pieces of up to 1 MiB, in order; false
// when the file cannot be opened or a read fails.
bool ReadFileChunks(const std::string& path, const std::function<void(const uint8_t*, size_t)>& take);

}  // namespace torvex
