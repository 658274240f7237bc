#pragma once
#include <cstdio>

namespace torvex {

// True while the open file still has a name in some folder; false once every
// name is gone (the file or its folder was removed while it was open), so
// that its contents disappear when it is closed. False when it cannot be told.
bool HasNameOnDisk(std::FILE* file);

}  // namespace torvex
