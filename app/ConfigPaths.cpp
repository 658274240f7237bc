/*
 * Works out the folders for settings, recordings and the descrambler library from environment
 * variables. Variables are read through Absolute, which turns an unset or relative value into an
 * empty string, so an empty result means "no such folder" from one method to the next. Of the
 * methods here only ResolveConfigDir creates folders, through MakeFolder. DescramblerCandidates
 * lists its folders in the order of preference that FindDescrambler follows.
 */
#include "app/ConfigPaths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace torvex {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDescrambler = "B25Decoder.so";

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Either file is enough. With the error_code overloads a missing folder simply counts as holding
// neither, where the plain ones could throw.
bool HasSettingsFiles(const fs::path& dir)
{
    std::error_code ec;
    return fs::is_regular_file(dir / "torvex.ini", ec) || fs::is_regular_file(dir / "schedule.ini", ec);
}

// An explicit folder exists as a folder afterwards, or the reason it cannot.
bool MakeFolder(const fs::path& dir, std::string& error)
{
    std::error_code ec;
    if (fs::is_directory(dir, ec))
        return true;
    if (fs::exists(dir, ec)) {
        error = "'" + dir.string() + "' is not a folder";
        return false;
    }
    // Makes missing parents too. The return value only says whether something was created, so ec
    // decides about failure.
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot create the folder '" + dir.string() + "': " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

// An empty function would throw when called, so getenv takes its place.
ConfigPaths::ConfigPaths(EnvLookup env)
    : env_(env ? std::move(env) : EnvLookup([](const char* name) -> const char* { return std::getenv(name); }))
{
}

std::string ConfigPaths::Absolute(const char* name) const
{
    const char* value = env_(name);
    return value && IsAbsolute(value) ? std::string(value) : std::string();
}

std::string ConfigPaths::Home() const { return Absolute("HOME"); }

std::string ConfigPaths::ConfigDir() const
{
    const std::string base = Absolute("XDG_CONFIG_HOME");
    if (!base.empty())
        return (fs::path(base) / "torvex").string();
    const std::string home = Home();
    return home.empty() ? std::string() : (fs::path(home) / ".config" / "torvex").string();
}

// XDG_VIDEOS_DIR="$HOME/Videos" in user-dirs.dirs: the form xdg-user-dirs
// writes, a quoted absolute path or one starting at $HOME.
std::string ConfigPaths::VideosFromUserDirs() const
{
    const std::string config = Absolute("XDG_CONFIG_HOME");
    const std::string home = Home();
    const fs::path file = !config.empty() ? fs::path(config) / "user-dirs.dirs"
                          : !home.empty() ? fs::path(home) / ".config" / "user-dirs.dirs"
                                          : fs::path();
    if (file.empty())
        return {};
    std::ifstream in(file);
    const std::string key = "XDG_VIDEOS_DIR=\"";
    std::string line;
    while (std::getline(in, line)) {
        // The size test keeps the key's own opening quote from passing as the closing one when
        // nothing follows it.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        // For XDG_VIDEOS_DIR="$HOME/Videos" the line has 29 characters and the key 16, so 29 - 16
        // - 1 = 12 are kept: $HOME/Videos. With HOME=/home/u that becomes /home/u/Videos.
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME", 0) == 0 && !home.empty())
            value = home + value.substr(5);
        // The first well-formed entry decides; if it is not absolute, later lines are not tried.
        // Without HOME an entry starting at $HOME ends here as empty.
        return IsAbsolute(value) ? value : std::string();
    }
    return {};
}

std::string ConfigPaths::RecordingsDir() const
{
    std::string videos = Absolute("XDG_VIDEOS_DIR");
    if (videos.empty())
        videos = VideosFromUserDirs();
    // Without the Home() test an empty home would give the relative path "Videos".
    if (videos.empty() && !Home().empty())
        videos = (fs::path(Home()) / "Videos").string();
    return videos.empty() ? std::string() : (fs::path(videos) / "Torvex").string();
}

std::vector<std::string> ConfigPaths::DescramblerCandidates(const std::string& libraryDir,
                                                            const std::string& exeDir) const
{
    std::vector<std::string> folders;
    // ConfigDir() may be empty; the test drops it like a relative folder, so the list can be
    // shorter than three or empty.
    for (const std::string& dir : {ConfigDir(), libraryDir, exeDir}) {
        if (IsAbsolute(dir))
            folders.push_back(dir);
    }
    return folders;
}

std::optional<std::string> ConfigPaths::ResolveConfigDir(const std::string& explicitDir, const std::string& startDir,
                                                         std::string& error, std::string& notice) const
{
    if (!explicitDir.empty()) {
        std::error_code ec;
        // A relative folder is resolved against the current directory now, so the returned path no
        // longer depends on it.
        const fs::path dir = fs::absolute(explicitDir, ec);
        if (ec) {
            error = "cannot use the folder '" + explicitDir + "': " + ec.message();
            return std::nullopt;
        }
        // A refused explicit folder ends the search; there is no fallback to the start folder or
        // ConfigDir().
        if (!MakeFolder(dir, error))
            return std::nullopt;
        return dir.string();
    }
    if (!startDir.empty() && HasSettingsFiles(startDir)) {
        notice = "using torvex.ini and schedule.ini in '" + startDir + "' (new installations keep them in '" +
                 ConfigDir() + "')";
        return startDir;
    }
    const std::string dir = ConfigDir();
    if (dir.empty()) {
        error = "neither XDG_CONFIG_HOME nor HOME names an absolute folder; give --config-dir";
        return std::nullopt;
    }
    if (!MakeFolder(dir, error))
        return std::nullopt;
    return dir;
}

std::string FindDescrambler(const std::vector<std::string>& folders)
{
    for (const std::string& dir : folders) {
        const fs::path candidate = fs::path(dir) / kDescrambler;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec))
            return candidate.string();
    }
    // Nothing was found: the path returned here names a file that was not there when checked, and
    // is empty only for an empty list.
    return folders.empty() ? std::string() : (fs::path(folders.back()) / kDescrambler).string();
}

}  // namespace torvex
