/*
 * Finds the running program's folder through its /proc link; a failed read gives an empty string,
 * not an exception.
 */
#include "platform/ExecutablePath.h"

#include <filesystem>
#include <system_error>

namespace torvex {

std::string ExecutableFolder()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec || exe.empty() ? std::string() : exe.parent_path().string();
}

}  // namespace torvex
