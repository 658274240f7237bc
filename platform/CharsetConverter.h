#pragma once
#include <cstddef>

namespace torvex {

// An iconv conversion between two character sets, open for the object's life.
class CharsetConverter {
public:
    CharsetConverter(const char* to, const char* from);
    ~CharsetConverter();
    CharsetConverter(const CharsetConverter&) = delete;
    CharsetConverter& operator=(const CharsetConverter&) = delete;

    // False when the system has no such conversion.
    bool Ok() const;
    // Forgets the shift state of an earlier text.
    void Reset();
    // Converts as much of in as fits out, moving both on. False when it
    // stopped early; errno then says why (EILSEQ: no such character here,
    // E2BIG: out is full, EINVAL: the text ends inside a character).
    bool Convert(char*& in, size_t& inLeft, char*& out, size_t& outLeft);

private:
    void* cd_;
};

}  // namespace torvex
