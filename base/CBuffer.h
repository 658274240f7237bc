#pragma once
#include "base/Crc32.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace torvex {

// A bounded FIFO byte queue made of the chunks that were put into it. Every
// accepted put costs exactly one heap block (the chunk record and its bytes
// together) and one copy; a chunk is released as soon as it has been read.
class CBuffer {
public:
    explicit CBuffer(uint32_t capacity);
    virtual ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // Takes at most the room left; returns the bytes accepted (0 when the
    // block cannot be allocated).
    uint32_t PutData(const uint8_t* data, uint32_t length, int toFront = 0);
    // Copies up to wanted bytes in queue order; removes them when remove != 0.
    uint32_t GetData(uint8_t* out, uint32_t wanted, int remove = 1);
    uint8_t PeekFirstByte() const;
    void Clear();
    uint32_t GetDataSize() const { return total_.load(std::memory_order_relaxed); }
    uint32_t GetMaxSize() const { return capacity_; }
    // CRC-32/MPEG-2 over the first length unread bytes, without consuming them.
    uint32_t CalcCrc32(uint32_t length) const;

private:
    struct Chunk {
        Chunk* next;
        uint32_t length;
        uint32_t offset;
        uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
        const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    };

    void ReleaseReadChunks();

    void AddTotal(uint32_t n) { total_.store(GetDataSize() + n, std::memory_order_relaxed); }
    void SubTotal(uint32_t n) { total_.store(GetDataSize() - n, std::memory_order_relaxed); }

    const uint32_t capacity_;
    // Changed only by the one thread that owns the queue (or under the lock
    // of CBufferMT), but read by anyone without a lock: the size checks of
    // the processing loop and the status display.
    std::atomic<uint32_t> total_{0};
    Chunk* head_ = nullptr;
    Chunk* tail_ = nullptr;
};

// The same queue for one producer and one consumer thread: puts, gets and
// clears are serialised; the size queries are not locked.
class CBufferMT : public CBuffer {
public:
    explicit CBufferMT(uint32_t capacity) : CBuffer(capacity) {}

    uint32_t PutData(const uint8_t* data, uint32_t length, int toFront = 0);
    uint32_t GetData(uint8_t* out, uint32_t wanted, int remove = 1);
    void Clear();

private:
    std::mutex lock_;
};

}  // namespace torvex
