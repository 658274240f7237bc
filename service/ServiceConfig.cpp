/*
 * Turns INI text into a ServiceConfig and judges client addresses against its allowed networks.
 * ParseServiceConfig works on a copy of the configuration it is given, lets ReadServer and then
 * ReadTuner overwrite what the text sets, and copies the result back only when all of it was
 * accepted; the first bad value ends the work with a message naming its section.
 * ParseAllowedNetwork builds the entries that AddressAllowed later compares, and both keep an IPv4
 * address in the first four bytes.
 */
#include "service/ServiceConfig.h"

#include "platform/IniFile.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace torvex {

namespace {

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ',')) {
        // Items are trimmed and blank ones dropped, so "20, ,GR:27" gives "20" and "GR:27".
        const size_t b = item.find_first_not_of(" \t");
        const size_t e = item.find_last_not_of(" \t");
        if (b != std::string::npos)
            out.push_back(item.substr(b, e - b + 1));
    }
    return out;
}

bool AllDigits(const std::string& s, size_t maxLength)
{
    return !s.empty() && s.size() <= maxLength && s.find_first_not_of("0123456789") == std::string::npos;
}

bool ParseNumber(const std::string& s, uint32_t low, uint32_t high, uint32_t& out)
{
    // Nine digits stay below 2^32, so neither strtoul nor the cast can overflow; strtoul alone
    // would also let a sign or leading blanks through.
    if (!AllDigits(s, 9))
        return false;
    const unsigned long v = std::strtoul(s.c_str(), nullptr, 10);
    if (v < low || v > high)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool ValidType(const std::string& t) { return t == "GR" || t == "BS" || t == "CS"; }

// "20" or "GR:20" or "GR:27=20" (API channel 27 on device channel 20).
bool ParseChannel(const std::string& item, const std::string& defaultType, ChannelConfig& out)
{
    std::string rest = item;
    out.type = defaultType;
    if (const size_t colon = rest.find(':'); colon != std::string::npos) {
        out.type = rest.substr(0, colon);
        rest = rest.substr(colon + 1);
    }
    std::string device = rest;
    if (const size_t eq = rest.find('='); eq != std::string::npos) {
        device = rest.substr(eq + 1);
        rest = rest.substr(0, eq);
    }
    uint32_t number = 0;
    // The API channel is checked as digits but kept as text, so "027" and "27" are different
    // channels. An empty type, as in ":20", fails ValidType.
    if (!ValidType(out.type) || !AllDigits(rest, 5) || !ParseNumber(device, 0, 0x7FFFFFFF, number))
        return false;
    out.channel = rest;
    out.deviceChannel = static_cast<int32_t>(number);
    return true;
}

bool ReadTuner(const IniFile& ini, const std::string& section, TunerConfig& t, std::string& error)
{
    t.name = ini.GetString(section, "Name", section, 64);
    t.device = ini.GetString(section, "Device", "sim");
    t.usbIds = ini.GetString(section, "UsbId", "");
    const std::string types = ini.GetString(section, "Types", "GR");
    const std::vector<std::string> typeList = SplitList(types);
    if (typeList.empty()) {
        error = section + ": Types is empty";
        return false;
    }
    for (const std::string& type : typeList) {
        if (!ValidType(type)) {
            error = section + ": unknown channel type '" + type + "'";
            return false;
        }
    }
    t.types = types;
    // An item without a type belongs to the first of Types: with "BS,CS", "101" is a BS channel.
    for (const std::string& item : SplitList(ini.GetString(section, "Channels", ""))) {
        ChannelConfig c;
        if (!ParseChannel(item, typeList.front(), c)) {
            error = section + ": bad channel '" + item + "'";
            return false;
        }
        t.channels.push_back(c);
    }
    const std::string speed = ini.GetString(section, "SimSpeed", "1");
    char* end = nullptr;
    t.simSpeed = std::strtod(speed.c_str(), &end);
    // Text after the number, as in "2x", leaves *end set. A speed of 0 passes, and ServiceClock
    // then skips the tuner.
    if (!end || *end || t.simSpeed < 0 || t.simSpeed > 1000) {
        error = section + ": bad SimSpeed";
        return false;
    }
    // rfind from position 0 can only match at the start, so these are prefix tests.
    if (t.device != "sim" && t.device != "fx2" && t.device.rfind("file:", 0) != 0 &&
        t.device.rfind("http://", 0) != 0) {
        error = section + ": unknown device '" + t.device + "'";
        return false;
    }
    return true;
}

bool ReadServer(const IniFile& ini, ServiceConfig& c, std::string& error)
{
    c.address = ini.GetString("Server", "Address", c.address);
    in6_addr probe{};
    // probe only receives the parsed bytes and is large enough for either family; an empty address
    // skips the test.
    if (!c.address.empty() && inet_pton(AF_INET, c.address.c_str(), &probe) != 1 &&
        inet_pton(AF_INET6, c.address.c_str(), &probe) != 1) {
        error = "Server: Address must be a numeric IPv4 or IPv6 address";
        return false;
    }
    uint32_t number = 0;
    const std::string port = ini.GetString("Server", "Port", std::to_string(c.port));
    if (!ParseNumber(port, 0, 65535, number)) {
        error = "Server: bad Port";
        return false;
    }
    c.port = static_cast<uint16_t>(number);
    c.socketPath = ini.GetString("Server", "Socket", c.socketPath);
    c.token = ini.GetString("Server", "Token", c.token);
    // A missing key keeps the list already in c, while an empty one clears it, and AddressAllowed
    // then refuses every address.
    if (ini.HasKey("Server", "AllowNetworks")) {
        c.allow.clear();
        for (const std::string& item : SplitList(ini.GetString("Server", "AllowNetworks", ""))) {
            AllowedNetwork n;
            if (!ParseAllowedNetwork(item, n)) {
                error = "Server: bad network '" + item + "' in AllowNetworks";
                return false;
            }
            c.allow.push_back(n);
        }
    }
    // A null value marks the one setting that is converted, from KiB to bytes. Its upper limit
    // gives 262144 * 1024 = 268435456, which fits 32 bits.
    const struct {
        const char* key;
        uint32_t low, high;
        uint32_t* value;
    } numbers[] = {
        {"ClientQueueKiB", 64, 256 * 1024, nullptr},
        {"ReleaseSeconds", 0, 3600, &c.releaseSeconds},
        {"GatherSeconds", 1, 3600, &c.gatherSeconds},
    };
    for (const auto& n : numbers) {
        if (!ini.HasKey("Server", n.key))
            continue;
        if (!ParseNumber(ini.GetString("Server", n.key, ""), n.low, n.high, number)) {
            error = std::string("Server: bad ") + n.key;
            return false;
        }
        if (n.value)
            *n.value = number;
        else
            c.clientQueueBytes = number * 1024;
    }
    c.recordFolder = ini.GetString("Recording", "Folder", c.recordFolder);
    c.scheduleFile = ini.GetString("Recording", "Schedule", c.scheduleFile);
    return true;
}

}  // namespace

ServiceConfig DefaultServiceConfig()
{
    ServiceConfig c;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        c.socketPath = std::string(runtime) + "/torvexd.sock";
    // Only loopback clients are on the list until a configuration names other networks.
    AllowedNetwork n;
    ParseAllowedNetwork("127.0.0.0/8", n);
    c.allow.push_back(n);
    ParseAllowedNetwork("::1/128", n);
    c.allow.push_back(n);
    TunerConfig sim;
    sim.name = "sim";
    sim.device = "sim";
    sim.types = "GR";
    c.tuners.push_back(sim);
    return c;
}

bool ParseServiceConfig(const std::string& text, ServiceConfig& config, std::string& error)
{
    IniFile ini;
    ini.Parse(text);
    ServiceConfig c = config;
    if (!ReadServer(ini, c, error))
        return false;
    std::vector<TunerConfig> tuners;
    for (const std::string& section : ini.SectionNames()) {
        // Case does not matter and anything may follow: "tuner", "Tuner0" and "TUNER-BS" all
        // count.
        if (section.size() < 5 || strncasecmp(section.c_str(), "Tuner", 5) != 0)
            continue;
        TunerConfig t;
        if (!ReadTuner(ini, section, t, error))
            return false;
        tuners.push_back(t);
    }
    // Tuner sections replace the whole earlier list, the default simulated tuner included; with
    // none, that list stays.
    if (!tuners.empty())
        c.tuners = tuners;
    config = c;
    return true;
}

bool LoadServiceConfig(const std::string& path, ServiceConfig& config, std::string& error)
{
    IniFile ini;
    // A configuration named on the command line must be there.
    const IniFile::LoadResult loaded = ini.Load(path);
    if (loaded != IniFile::LoadResult::Loaded) {
        error = "cannot read " + path + (loaded == IniFile::LoadResult::Missing ? ": no such file" : ": " + ini.LoadError());
        return false;
    }
    return ParseServiceConfig(ini.Text(), config, error);
}

bool ParseAllowedNetwork(const std::string& text, AllowedNetwork& out)
{
    std::string address = text;
    // -1 stands for no prefix given and becomes the full length of the family, a single address.
    // The range up to 128 is checked before the family is known, hence the second limit for IPv4
    // below.
    int prefix = -1;
    if (const size_t slash = text.find('/'); slash != std::string::npos) {
        uint32_t p = 0;
        if (!ParseNumber(text.substr(slash + 1), 0, 128, p))
            return false;
        prefix = static_cast<int>(p);
        address = text.substr(0, slash);
    }
    AllowedNetwork n;
    if (inet_pton(AF_INET, address.c_str(), n.address) == 1) {
        n.family = AF_INET;
        n.prefix = prefix < 0 ? 32 : prefix;
        if (n.prefix > 32)
            return false;
    } else if (inet_pton(AF_INET6, address.c_str(), n.address) == 1) {
        n.family = AF_INET6;
        n.prefix = prefix < 0 ? 128 : prefix;
    } else {
        return false;
    }
    out = n;
    return true;
}

namespace {
bool PrefixMatches(const uint8_t* a, const uint8_t* b, int prefix)
{
    // A prefix of 20 compares 2 whole bytes and then the top 4 bits with mask 0xF0; a prefix of 0
    // compares nothing and matches every address of the family.
    const int whole = prefix / 8;
    if (std::memcmp(a, b, static_cast<size_t>(whole)) != 0)
        return false;
    const int bits = prefix % 8;
    // Must return here: with a prefix of 128, whole is 16 and a[whole] would lie past the address.
    if (bits == 0)
        return true;
    const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - bits));
    return (a[whole] & mask) == (b[whole] & mask);
}
}  // namespace

bool AddressAllowed(const std::vector<AllowedNetwork>& allow, const void* address)
{
    // address must point at a socket address as large as its family calls for. Null and families
    // other than IPv4 and IPv6, such as Unix sockets, are refused.
    const auto* sa = static_cast<const sockaddr*>(address);
    if (!sa)
        return false;
    uint8_t bytes[16] = {};
    int family = sa->sa_family;
    if (family == AF_INET) {
        std::memcpy(bytes, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
    } else if (family == AF_INET6) {
        const auto* a6 = reinterpret_cast<const sockaddr_in6*>(sa);
        std::memcpy(bytes, &a6->sin6_addr, 16);
        // An IPv4 client on a dual-stack socket is judged as IPv4.
        if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) {
            // The mapped form holds the IPv4 address in its last four bytes, while list entries
            // have it in the first four. After the change of family, IPv6 networks no longer apply
            // to such a client, not even one with prefix 0.
            std::memmove(bytes, bytes + 12, 4);
            family = AF_INET;
        }
    } else {
        return false;
    }
    for (const AllowedNetwork& n : allow) {
        if (n.family == family && PrefixMatches(bytes, n.address, n.prefix))
            return true;
    }
    return false;
}

}  // namespace torvex
