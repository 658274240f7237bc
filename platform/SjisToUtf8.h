#pragma once
// The iconv half of the text codec; the UTF-8 cuts it uses are in base/.
#include "base/TextCodec.h"

#include <cstddef>

namespace torvex {

// Converts zero-terminated Shift-JIS (code page 932, with the Windows
// extensions) into zero-terminated UTF-8 in out. Text that does not fit is
// cut at a character boundary; a two-byte code with no character becomes
// "〓" and a stray byte is dropped. Returns the bytes written before the
// terminator. outSize 0 writes nothing.
size_t SjisToUtf8(const char* sjis, char* out, size_t outSize);

}  // namespace torvex
