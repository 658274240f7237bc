#pragma once
#include "base/MjdTime.h"

#include <string>

namespace torvex {

// A broadcast time (JST) as ISO 8601 with its +09:00 offset.
std::string IsoJst(const MjdTime& t);
// The same time as XMLTV writes it: "YYYYMMDDhhmmss +0900".
std::string XmltvJst(const MjdTime& t);

}  // namespace torvex
