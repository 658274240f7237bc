#pragma once
#include <string>
#include <vector>

namespace torvex {

// The long run of the headless main window on the simulated tuner with its
// checks; the exit status of torvex-soak.
int RunSoak(const std::vector<std::string>& args);

}  // namespace torvex
