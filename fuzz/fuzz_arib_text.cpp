// ARIB text decoding on arbitrary bytes, into a destination whose size the
// input chooses, then the Shift-JIS result to UTF-8 as the SI handlers do;
// and the export text of the same bytes.
#include "platform/SjisToUtf8.h"
#include "ts/AribToSjis.h"
#include "ts/AribToUtf8.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace torvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint32_t dstSize = data[0];
    // Exactly dstSize bytes on the heap, so that a write past them is caught.
    auto sjis = std::make_unique<char[]>(dstSize ? dstSize : 1);
    AribToSjis(data + 1, static_cast<uint32_t>(size - 1), sjis.get(), dstSize);
    // Exactly the input's bytes on the heap, so that a read past them is caught.
    std::vector<uint8_t> text(data + 1, data + size);
    FoldFullWidthAlphanumerics(AribToUtf8(text.data(), static_cast<uint32_t>(text.size())));
    if (dstSize == 0)
        return 0;
    const size_t utf8Size = dstSize * 3 / 2 + 1;
    auto utf8 = std::make_unique<char[]>(utf8Size);
    SjisToUtf8(sjis.get(), utf8.get(), utf8Size);
    return 0;
}
