/*
 * Holds one iconv descriptor from constructor to destructor; when opening fails, the other methods
 * see kNoConverter through Ok and leave iconv alone.
 */
#include "platform/CharsetConverter.h"

#include <iconv.h>

namespace torvex {

namespace {

iconv_t Handle(void* cd) { return static_cast<iconv_t>(cd); }
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

}  // namespace

CharsetConverter::CharsetConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}

CharsetConverter::~CharsetConverter()
{
    if (Ok())
        iconv_close(Handle(cd_));
}

bool CharsetConverter::Ok() const { return Handle(cd_) != kNoConverter; }

void CharsetConverter::Reset()
{
    if (Ok())
        iconv(Handle(cd_), nullptr, nullptr, nullptr, nullptr);
}

bool CharsetConverter::Convert(char*& in, size_t& inLeft, char*& out, size_t& outLeft)
{
    // iconv returns a count of irreversible conversions, so a result above 0 is still success.
    return Ok() && iconv(Handle(cd_), &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1);
}

}  // namespace torvex
