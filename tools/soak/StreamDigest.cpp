/*
 * Keeps a running 64-bit FNV-1a style hash of a byte stream, with checkpoints at regular offsets,
 * so that the hash of a shorter prefix can still be looked up later.
 */
#include "soak/StreamDigest.h"

#include "soak/FileChunks.h"

namespace torvex {

void StreamDigest::Mix(const uint8_t* data, size_t length)
{
    uint64_t h = hash_;
    for (size_t i = 0; i < length; ++i)
        h = (h ^ data[i]) * 0x100000001b3ull;
    hash_ = h;
    bytes_ += length;
}

// The result does not depend on how the data is cut into calls. With a step of 1000 and 900 bytes
// seen, 250 more are split into 100, a checkpoint at 1000, and 150. A step of 0 keeps no
// checkpoints.
void StreamDigest::Add(const uint8_t* data, size_t length)
{
    while (step_ && length > 0) {
        const uint64_t toStep = step_ - bytes_ % step_;
        if (toStep > length)
            break;
        Mix(data, static_cast<size_t>(toStep));
        data += toStep;
        length -= static_cast<size_t>(toStep);
        checkpoints_.emplace_back(bytes_, hash_);
        if (checkpoints_.size() > kKeptCheckpoints)
            checkpoints_.pop_front();
    }
    Mix(data, length);
}

// Empty for an offset that was never a checkpoint or whose checkpoint has been dropped.
std::optional<uint64_t> StreamDigest::HashAt(uint64_t bytes) const
{
    if (bytes == bytes_)
        return hash_;
    for (const auto& [at, hash] : checkpoints_)
        if (at == bytes)
            return hash;
    if (bytes == 0)
        return StreamDigest().hash_;
    return std::nullopt;
}

std::optional<StreamDigest> StreamDigest::OfFile(const std::string& path)
{
    StreamDigest digest;
    if (!ReadFileChunks(path, [&digest](const uint8_t* data, size_t length) { digest.Add(data, length); }))
        return std::nullopt;
    return digest;
}

}  // namespace torvex
