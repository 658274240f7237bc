#pragma once
#include <cstddef>
#include <cstdint>

namespace torvex {

// Bounds-checked big-endian reader over broadcast bytes. A read past the end
// sets a sticky error and yields zeros, so table code reads fields without
// pointer arithmetic and checks Ok() once.
class SectionReader {
public:
    SectionReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t U8() { return Need(1) ? data_[pos_++] : 0; }
    uint16_t U16()
    {
        if (!Need(2))
            return 0;
        uint16_t v = static_cast<uint16_t>(data_[pos_] << 8 | data_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    uint32_t U24()
    {
        if (!Need(3))
            return 0;
        uint32_t v = uint32_t{data_[pos_]} << 16 | uint32_t{data_[pos_ + 1]} << 8 | data_[pos_ + 2];
        pos_ += 3;
        return v;
    }
    uint32_t U32()
    {
        uint32_t hi = U16();
        return hi << 16 | U16();
    }
    // Pointer to the next n bytes, advancing past them; null (and the error
    // set) when fewer remain.
    const uint8_t* Bytes(size_t n)
    {
        if (!Need(n))
            return nullptr;
        const uint8_t* p = data_ + pos_;
        pos_ += n;
        return p;
    }
    void Skip(size_t n) { Bytes(n); }
    // A reader over the next n bytes (a descriptor or a loop); an overlong n
    // sets the error here and yields an empty reader.
    SectionReader Sub(size_t n)
    {
        const uint8_t* p = Bytes(n);
        return p ? SectionReader(p, n) : SectionReader(nullptr, 0);
    }

    size_t Remaining() const { return size_ - pos_; }
    size_t Position() const { return pos_; }
    bool AtEnd() const { return pos_ >= size_; }
    bool Ok() const { return !error_; }
    const uint8_t* Data() const { return data_; }

private:
    bool Need(size_t n)
    {
        if (error_ || n > size_ - pos_) {
            error_ = true;
            pos_ = size_;
            return false;
        }
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool error_ = false;
};

}  // namespace torvex
