/*
 * Reduces a byte stream of any length to one 64-bit hash per fixed-size block, so a long stream
 * can be held against a copy of it without keeping either in memory. Add collects bytes until a
 * block is full and hashes it; OfFile feeds a file through the same path, and HoldsInOrder
 * compares the results.
 */
#include "soak/BlockHashes.h"

#include "soak/FileChunks.h"
#include "soak/StreamDigest.h"

#include <algorithm>
#include <cstring>

namespace torvex {

void BlockHashes::Add(const uint8_t* data, size_t length)
{
    while (length > 0) {
        // With 4-byte blocks, 3 bytes held and 6 arriving, n is 1, 4 and 1: two hashes are added
        // and one byte stays held.
        const size_t n = std::min<size_t>(length, blockSize_ - filled_);
        std::memcpy(partial_.data() + filled_, data, n);
        filled_ += static_cast<uint32_t>(n);
        data += n;
        length -= n;
        if (filled_ == blockSize_) {
            StreamDigest digest;
            digest.Add(partial_.data(), blockSize_);
            hashes_.push_back(digest.Hash());
            filled_ = 0;
        }
    }
}

bool BlockHashes::HoldsInOrder(const BlockHashes& copy) const
{
    if (copy.blockSize_ != blockSize_ || copy.filled_ != 0)
        return false;
    auto at = hashes_.begin();
    for (const uint64_t h : copy.hashes_) {
        // Taking the earliest match leaves the most blocks for the rest, so one forward pass is
        // enough: A B A C holds B C but not C B.
        at = std::find(at, hashes_.end(), h);
        if (at == hashes_.end())
            return false;
        ++at;
    }
    return true;
}

std::optional<BlockHashes> BlockHashes::OfFile(const std::string& path, uint32_t blockSize)
{
    BlockHashes blocks(blockSize);
    if (!ReadFileChunks(path, [&blocks](const uint8_t* data, size_t length) { blocks.Add(data, length); }))
        return std::nullopt;
    return blocks;
}

}  // namespace torvex
