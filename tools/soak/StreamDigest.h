#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace torvex {

// A byte count and a running hash (64-bit FNV-1a) of a byte stream, so that
// two copies of a long stream can be compared without keeping either. With a
// checkpoint step, the hash of the stream's first k * step bytes is kept for
// the last few k, for a copy that stops at a whole step (a sender that cuts
// fixed-size datagrams and still holds the last one).
class StreamDigest {
public:
    explicit StreamDigest(uint64_t checkpointStep = 0) : step_(checkpointStep) {}

    void Add(const uint8_t* data, size_t length);
    uint64_t Bytes() const { return bytes_; }
    uint64_t Hash() const { return hash_; }
    // The hash of the first bytes bytes: the whole stream's, or a kept checkpoint's.
    std::optional<uint64_t> HashAt(uint64_t bytes) const;

    // The digest of a file's contents; nullopt when it cannot be read.
    static std::optional<StreamDigest> OfFile(const std::string& path);

private:
    static constexpr size_t kKeptCheckpoints = 8;
    void Mix(const uint8_t* data, size_t length);

    uint64_t step_;
    uint64_t bytes_ = 0;
    uint64_t hash_ = 0xcbf29ce484222325ull;
    std::deque<std::pair<uint64_t, uint64_t>> checkpoints_;  // bytes, hash
};

}  // namespace torvex
