/*
 * Queues bytes as a linked list of separately allocated chunks, each with an offset marking how
 * far it has been read. Puts add a chunk at either end, removing gets advance offsets from the
 * head and free what is used up, and total_ follows both, so the room left is known without
 * walking the list.
 */
#include "base/CBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace torvex {

CBuffer::CBuffer(uint32_t capacity) : capacity_(capacity) {}

CBuffer::~CBuffer()
{
    Clear();
}

uint32_t CBuffer::PutData(const uint8_t* data, uint32_t length, int toFront)
{
    if (length == 0)
        return 0;
    // total_ stays within capacity_, so the subtraction does not wrap. With capacity 10 and 8
    // bytes held, a put of 5 stores the first 2 and returns 2.
    length = std::min(length, capacity_ - GetDataSize());
    if (length == 0)
        return 0;
    auto* chunk = static_cast<Chunk*>(std::malloc(sizeof(Chunk) + length));
    if (!chunk)
        return 0;
    chunk->length = length;
    chunk->offset = 0;
    std::memcpy(chunk->Bytes(), data, length);
    AddTotal(length);
    if (toFront) {
        chunk->next = head_;
        head_ = chunk;
        if (!tail_)
            tail_ = chunk;
    } else {
        chunk->next = nullptr;
        if (tail_)
            tail_->next = chunk;
        else
            head_ = chunk;
        tail_ = chunk;
    }
    return length;
}

uint32_t CBuffer::GetData(uint8_t* out, uint32_t wanted, int remove)
{
    uint32_t copied = 0;
    for (Chunk* c = head_; c && copied < wanted; c = c->next) {
        uint32_t count = std::min(c->length - c->offset, wanted - copied);
        std::memcpy(out + copied, c->Bytes() + c->offset, count);
        copied += count;
        if (remove) {
            c->offset += count;
            SubTotal(count);
        }
    }
    // Freed only after the loop, which still follows the next pointers of chunks it has read.
    if (remove)
        ReleaseReadChunks();
    return copied;
}

void CBuffer::ReleaseReadChunks()
{
    while (head_ && head_->offset == head_->length) {
        Chunk* next = head_->next;
        std::free(head_);
        head_ = next;
    }
    if (!head_)
        tail_ = nullptr;
}

uint8_t CBuffer::PeekFirstByte() const
{
    // Empty chunks are not queued and used-up ones are freed, so the head has an unread byte. An
    // empty queue gives 0, the same as a stored zero byte.
    return head_ ? head_->Bytes()[head_->offset] : 0;
}

void CBuffer::Clear()
{
    while (head_) {
        Chunk* next = head_->next;
        std::free(head_);
        head_ = next;
    }
    tail_ = nullptr;
    total_.store(0, std::memory_order_relaxed);
}

uint32_t CBuffer::CalcCrc32(uint32_t length) const
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const Chunk* c = head_; c && length > 0; c = c->next) {
        uint32_t count = std::min(c->length - c->offset, length);
        // The CRC so far seeds the next chunk, so chunk borders do not affect the result.
        crc = Crc32Mpeg2(c->Bytes() + c->offset, count, crc);
        length -= count;
    }
    return crc;
}

// This hides the base member, which is not virtual: a call through a CBuffer reference does not
// take the lock.
uint32_t CBufferMT::PutData(const uint8_t* data, uint32_t length, int toFront)
{
    std::lock_guard guard(lock_);
    return CBuffer::PutData(data, length, toFront);
}

uint32_t CBufferMT::GetData(uint8_t* out, uint32_t wanted, int remove)
{
    std::lock_guard guard(lock_);
    return CBuffer::GetData(out, wanted, remove);
}

void CBufferMT::Clear()
{
    std::lock_guard guard(lock_);
    CBuffer::Clear();
}

}  // namespace torvex
