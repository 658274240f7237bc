#pragma once
#include "base/MjdTime.h"

#include <cstdint>
#include <string>

namespace torvex {

// A broadcast time (JST) as ISO 8601 with its +09:00 offset.
std::string IsoJst(const MjdTime& t);
// The same time as XMLTV writes it: "YYYYMMDDhhmmss +0900".
std::string XmltvJst(const MjdTime& t);
// "YYYY-MM-DD HH:MM:SS" (JST, years 2000 to 2100) as seconds since MJD 0;
// false for anything else.
bool ParseJstSeconds(const std::string& text, int64_t& value);

}  // namespace torvex
