#include "output/FileHelpers.h"

#include <filesystem>

namespace torvex {

namespace fs = std::filesystem;

namespace {

// Anything at all, a dangling link included: a name that is taken.
bool Taken(const fs::path& p)
{
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

bool IsFolder(const fs::path& p)
{
    std::error_code ec;
    return fs::is_directory(p, ec);
}

int CreateTree(const std::string& path)
{
    std::error_code ec;
    if (fs::exists(path, ec))
        return IsFolder(path) ? 1 : 0;
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return 0;
    const std::string prefix = path.substr(0, slash);
    // The root (an empty prefix) always exists.
    if (!prefix.empty() && !CreateTree(prefix))
        return 0;
    fs::create_directory(path, ec);
    // Someone else creating it at the same moment is as good as success.
    return IsFolder(path) ? 1 : 0;
}

}  // namespace

int CreateDirectoryTree(const std::string& path)
{
    // "a/b/" names the folder a/b; without this its last level would be
    // created and then reported as a failure.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p.empty())
        return 0;
    return CreateTree(p);
}

void MakeUniqueFileName(std::string& path)
{
    if (!Taken(path))
        return;
    const fs::path p(path);
    const fs::path folder = p.parent_path();
    const std::string base = p.stem().string();
    const std::string ext = p.extension().string();
    for (unsigned long n = 1;; ++n) {
        const fs::path candidate = folder / (base + "_" + std::to_string(n) + ext);
        if (!Taken(candidate)) {
            path = candidate.string();
            return;
        }
    }
}

}  // namespace torvex
