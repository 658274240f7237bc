// Feeds arbitrary download-control and download-data messages to the data
// carousel on a few PIDs, then lists its carousels and clears it. Input:
// records of one control byte (bit 0: DDB rather than DII, bits 1-2: which
// PID, bit 3: clear everything first), a 2-byte length and the message.
#include "datacast/CDataCarousel.h"

#include <cstddef>
#include <cstdint>

using namespace torvex;

static void Ignore(uint32_t, uint32_t, const void*, uint32_t, void*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CDataCarousel carousel;
    carousel.SetNotify(&Ignore, nullptr);
    size_t pos = 0;
    while (size - pos >= 3) {
        const uint8_t control = data[pos];
        size_t length = static_cast<size_t>(data[pos + 1] << 8 | data[pos + 2]) % 4085;
        pos += 3;
        if (length > size - pos)
            length = size - pos;
        const uint16_t pid = static_cast<uint16_t>(0x0140 + (control >> 1 & 3));
        if (control & 8)
            carousel.ClearAll();
        const uint32_t len = static_cast<uint32_t>(length);
        if (control & 1)
            carousel.OnDownloadData(pid, 1, data + pos, 0, len, 0x40);
        else
            carousel.OnDownloadControl(pid, 1, data + pos, 0, len, 0x40);
        pos += length;
    }
    carousel.Carousels();
    return 0;
}
