#include "service/CTorvexDaemon.h"
#include "service/ServiceLog.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>

namespace torvex {

// torvexd: the tuner and recording service. Signals are taken by sigwait on
// the main thread (blocked everywhere else before any thread starts): TERM
// and INT stop cleanly, HUP reloads the configuration file.

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: torvexd [--config FILE] [--verbose]\n");
    return 2;
}

bool ReadConfig(const std::string& path, ServiceConfig& config)
{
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
        if (a == "--config" && i + 1 < argc)
            configPath = argv[++i];
        else if (a == "--verbose")
            SetLogVerbose(true);
        else
            return Usage();
    }
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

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
        int signal = 0;
        if (sigwait(&signals, &signal) != 0)
            continue;
        if (signal != SIGHUP)
            break;
        Log(LogLevel::Info, "reloading %s", configPath.empty() ? "the defaults" : configPath.c_str());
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
