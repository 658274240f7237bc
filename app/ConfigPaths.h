#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace torvex {

// Where Torvex keeps its files on a Linux desktop: settings and schedule in
// $XDG_CONFIG_HOME/torvex/, recordings under the user's videos folder, the
// descrambler in the first of three absolute places. The environment comes
// through a lookup so that tests can play any set of variables.
class ConfigPaths {
public:
    // getenv's contract: nullptr when the variable is not set.
    using EnvLookup = std::function<const char*(const char* name)>;

    explicit ConfigPaths(EnvLookup env = {});

    // $XDG_CONFIG_HOME/torvex, or $HOME/.config/torvex. A relative
    // XDG_CONFIG_HOME is ignored, as the base-directory rules say; empty
    // when neither gives an absolute folder.
    std::string ConfigDir() const;
    // $XDG_VIDEOS_DIR/Torvex (the variable, else the user-dirs.dirs entry),
    // or $HOME/Videos/Torvex.
    std::string RecordingsDir() const;
    // Where B25Decoder.so is looked for, in order: the configuration folder,
    // the installation's library folder, the executable's folder. Only
    // absolute folders are listed, so nothing is searched for by bare name.
    std::vector<std::string> DescramblerCandidates(const std::string& libraryDir, const std::string& exeDir) const;

    // The folder for torvex.ini and schedule.ini. An explicit folder is made
    // when missing; one that cannot be made, or is not a folder, is refused
    // (nullopt, reason in error). Without one, a start folder that already
    // holds torvex.ini or schedule.ini keeps being used (notice says so);
    // otherwise ConfigDir(), made when missing.
    std::optional<std::string> ResolveConfigDir(const std::string& explicitDir, const std::string& startDir,
                                                std::string& error, std::string& notice) const;

private:
    std::string Absolute(const char* name) const;
    std::string Home() const;
    std::string VideosFromUserDirs() const;

    EnvLookup env_;
};

// The first existing file named B25Decoder.so among the candidates; the last
// candidate (beside the program) when none exists, so a load error names it.
std::string FindDescrambler(const std::vector<std::string>& folders);

}  // namespace torvex
