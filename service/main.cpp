/*
 * Runs the daemon from command line to exit: it reads the options, installs the signal watch,
 * loads the configuration and starts the daemon, then waits for signals until one other than a
 * hang-up ends the loop. The exit code is 2 for wrong usage, 1 for a failed start and 0 after a
 * stop.
 */
#include "service/CTorvexDaemon.h"
#include "service/ServiceLog.h"
#include "platform/SignalWatch.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace torvex {

// torvexd: the tuner and recording service. Signals are taken on the main
// thread while it waits for them (blocked everywhere else before any thread
// starts): TERM and INT stop cleanly, HUP reloads the configuration file.

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: torvexd [--config FILE] [--verbose]\n");
    return 2;
}

bool ReadConfig(const std::string& path, ServiceConfig& config)
{
    // Begins from the defaults on each call, so a key taken out of the file returns to its default
    // on reload.
    config = DefaultServiceConfig();
    std::string error;
    if (!path.empty() && !LoadServiceConfig(path, config, error)) {
        Log(LogLevel::Error, "configuration: %s", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

}  // namespace torvex

using namespace torvex;

int main(int argc, char** argv)
{
    std::string configPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // As the last argument, --config has no value and ends in Usage.
        if (a == "--config" && i + 1 < argc)
            configPath = argv[++i];
        else if (a == "--verbose")
            SetLogVerbose(true);
        else
            return Usage();
    }
    SignalWatch::Setup setup;
    setup.onlyWhileWaiting = true;
    SignalWatch watch(setup);
    if (!watch.IsInstalled()) {
        Log(LogLevel::Error, "cannot watch for signals");
        return 1;
    }
    SignalWatch::IgnoreBrokenPipe();

    ServiceConfig config;
    if (!ReadConfig(configPath, config))
        return 1;
    CTorvexDaemon daemon;
    std::string error;
    if (!daemon.Start(config, error)) {
        Log(LogLevel::Error, "%s", error.c_str());
        return 1;
    }
    for (;;) {
        const auto signal = watch.Wait(SignalWatch::kInfinite);
        if (!signal)
            continue;
        if (*signal != SignalWatch::kHangUp)
            break;
        Log(LogLevel::Info, "reloading %s", configPath.empty() ? "the defaults" : configPath.c_str());
        // Read into an object of its own, so a file that fails halfway never reaches the daemon.
        ServiceConfig next;
        if (!ReadConfig(configPath, next))
            continue;  // the running configuration stays
        if (!daemon.Reload(next, error))
            Log(LogLevel::Error, "reload failed, kept the old configuration: %s", error.c_str());
    }
    Log(LogLevel::Info, "stopping");
    daemon.Stop();
    Log(LogLevel::Info, "stopped");
    return 0;
}
