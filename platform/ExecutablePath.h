#pragma once
#include <string>

// The folder of the running executable, or empty when it cannot be found.
std::string ExecutableFolder();
