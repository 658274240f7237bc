/*
 * Reads a file front to back through one reused buffer, so the bytes passed to take are
 * overwritten by the next read.
 */
#include "soak/FileChunks.h"

#include <cstdio>
#include <memory>

namespace torvex {

bool ReadFileChunks(const std::string& path, const std::function<void(const uint8_t*, size_t)>& take)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    constexpr size_t kChunk = 1 << 20;
    auto buffer = std::make_unique<uint8_t[]>(kChunk);
    size_t n;
    while ((n = std::fread(buffer.get(), 1, kChunk, f)) > 0)
        take(buffer.get(), n);
    // fread returns 0 at the end and on an error alike; ferror tells them apart and must be asked
    // before fclose.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    return !failed;
}

}  // namespace torvex
