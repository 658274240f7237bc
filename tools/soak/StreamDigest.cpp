#include "soak/StreamDigest.h"

#include <cstdio>
#include <memory>

void StreamDigest::Mix(const uint8_t* data, size_t length)
{
    uint64_t h = hash_;
    for (size_t i = 0; i < length; ++i)
        h = (h ^ data[i]) * 0x100000001b3ull;
    hash_ = h;
    bytes_ += length;
}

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
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::nullopt;
    StreamDigest digest;
    constexpr size_t kChunk = 1 << 20;
    auto buffer = std::make_unique<uint8_t[]>(kChunk);
    size_t n;
    while ((n = std::fread(buffer.get(), 1, kChunk, f)) > 0)
        digest.Add(buffer.get(), n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return std::nullopt;
    return digest;
}
