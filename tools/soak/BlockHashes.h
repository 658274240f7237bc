#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torvex {

// The hash of every whole block of a byte stream, for a copy that may have
// lost whole blocks on the way (datagrams a busy network dropped) but must
// hold nothing else: each block it has is one of the stream's, in order.
class BlockHashes {
public:
    explicit BlockHashes(uint32_t blockSize) : blockSize_(blockSize), partial_(blockSize) {}

    void Add(const uint8_t* data, size_t length);
    size_t Blocks() const { return hashes_.size(); }
    // Bytes after the last whole block.
    uint32_t Tail() const { return filled_; }

    // True when every block of copy is a block of this stream, at a later
    // place than the one before it.
    bool HoldsInOrder(const BlockHashes& copy) const;

    // The blocks of a file's contents; nullopt when it cannot be read.
    static std::optional<BlockHashes> OfFile(const std::string& path, uint32_t blockSize);

private:
    const uint32_t blockSize_;
    std::vector<uint8_t> partial_;
    uint32_t filled_ = 0;
    std::vector<uint64_t> hashes_;
};

}  // namespace torvex
