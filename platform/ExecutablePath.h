#pragma once
#include <string>

namespace torvex {

// The folder of the running executable, or empty when it cannot be found.
std::string ExecutableFolder();

}  // namespace torvex
