#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

// One configured channel: the API's type and channel string, and the
// device's channel number behind them.
struct ChannelConfig {
    std::string type;     // GR, BS or CS
    std::string channel;  // as clients name it, digits only
    int32_t deviceChannel = 0;
};

struct TunerConfig {
    std::string name;
    std::string device;  // sim, fx2, file:PATH
    std::string usbIds;  // fx2: VVVV:PPPP[,...]
    std::string types;   // the channel types this tuner receives, e.g. "GR"
    std::vector<ChannelConfig> channels;  // empty: every channel the device lists, as GR
    double simSpeed = 1.0;
};

// An address range clients may connect from: address and prefix length.
struct AllowedNetwork {
    int family = 0;  // AF_INET or AF_INET6
    uint8_t address[16] = {};
    int prefix = 0;
};

struct ServiceConfig {
    std::string address = "127.0.0.1";
    uint16_t port = 40772;
    std::string socketPath;  // empty: no Unix socket
    std::vector<AllowedNetwork> allow;
    std::string token;  // empty: no bearer token asked for
    std::string recordFolder;
    std::string scheduleFile;
    uint32_t clientQueueBytes = 4 * 1024 * 1024;
    uint32_t releaseSeconds = 5;
    uint32_t gatherSeconds = 15;  // how long an idle tuner stays on each channel for the guide
    std::vector<TunerConfig> tuners;
};

// The defaults: one simulated tuner, 127.0.0.1:40772 and the Unix socket in
// $XDG_RUNTIME_DIR, loopback clients only.
ServiceConfig DefaultServiceConfig();

// Reads the INI file over the defaults. False with a message in error for a
// value that is present but unusable (a bad address, port, network or
// channel), so the service never starts on a configuration it misread.
bool LoadServiceConfig(const std::string& path, ServiceConfig& config, std::string& error);
// Parses the INI text the same way (for tests and reloads).
bool ParseServiceConfig(const std::string& text, ServiceConfig& config, std::string& error);

// "192.168.0.0/16", "::1/128", "10.1.2.3" (a single host).
bool ParseAllowedNetwork(const std::string& text, AllowedNetwork& out);
// Whether the address (struct sockaddr_in / sockaddr_in6) lies in one of them.
bool AddressAllowed(const std::vector<AllowedNetwork>& allow, const void* sockaddr);

}  // namespace torvex
