/*
 * Cuts a byte stream into blocks of one fixed size and keeps a hash of each full block, so two
 * streams can be compared without their bytes. Add collects input in partial_ across calls, so the
 * sizes of the pieces do not matter. OfFile feeds a whole file through Add, and HoldsInOrder works
 * on the hashes alone.
 */
#include "cli/BlockHashes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// 64-bit FNV-1a, as the stream digest uses.
uint64_t Fnv1a(const uint8_t* data, size_t length)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < length; ++i)
        h = (h ^ data[i]) * 0x100000001b3ull;
    return h;
}

}  // namespace

void BlockHashes::Add(const uint8_t* data, size_t length)
{
    while (length > 0) {
        const size_t n = std::min<size_t>(length, blockSize_ - filled_);
        std::memcpy(partial_.data() + filled_, data, n);
        filled_ += static_cast<uint32_t>(n);
        data += n;
        length -= n;
        if (filled_ == blockSize_) {
            hashes_.push_back(Fnv1a(partial_.data(), blockSize_));
            filled_ = 0;
        }
    }
}

bool BlockHashes::HoldsInOrder(const BlockHashes& copy) const
{
    // A copy that ends inside a block is refused: its last bytes have no hash to look up.
    if (copy.blockSize_ != blockSize_ || copy.filled_ != 0)
        return false;
    auto at = hashes_.begin();
    for (const uint64_t h : copy.hashes_) {
        at = std::find(at, hashes_.end(), h);
        if (at == hashes_.end())
            return false;
        // Steps past the match so a repeated block needs its own partner: A B C holds A C, but not
        // A A or C A.
        ++at;
    }
    return true;
}

std::optional<BlockHashes> BlockHashes::OfFile(const std::string& path, uint32_t blockSize)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::nullopt;
    BlockHashes blocks(blockSize);
    constexpr size_t kChunk = 1 << 20;
    auto buffer = std::make_unique<uint8_t[]>(kChunk);
    size_t n;
    while ((n = std::fread(buffer.get(), 1, kChunk, f)) > 0)
        blocks.Add(buffer.get(), n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return std::nullopt;
    return blocks;
}
