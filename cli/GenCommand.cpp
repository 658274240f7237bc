#include "cli/CliCommand.h"
#include "device/sim/SimCarousel.h"
#include "device/sim/SimStream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace torvex {

namespace {

struct GenOptions {
    uint32_t seconds = 0;
    std::string output;
    int32_t channel = 0;  // 0: the first
    JstSeconds start = 0;  // 0: now
};

bool ParseUnsigned(const std::string& text, uint32_t& value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = static_cast<uint32_t>(std::stoul(text));
    return true;
}

// "YYYY-MM-DDTHH:MM:SS" read as JST; a day the month does not have
// (2024-02-31) is refused rather than rolled over into the next month.
bool ParseJst(const std::string& text, JstSeconds& out)
{
    int y, mo, d, h, mi, s;
    char tail;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6)
        return false;
    if (y < 1900 || y > 2100 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 ||
        mi < 0 || s < 0)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d > kDays[mo - 1] + (mo == 2 && leap))
        return false;
    // Days from civil (proleptic Gregorian), then to MJD.
    const int yy = y - (mo <= 2);
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t unixDays = int64_t{era} * 146097 + doe - 719468;
    out = (unixDays + 40587) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

const SimChannel* FindChannel(int32_t id)
{
    for (const SimChannel& c : SimChannels())
        if (id == 0 || c.id == id)
            return &c;
    return nullptr;
}

bool ParseGenOptions(const std::vector<std::string>& args, GenOptions& o)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        uint32_t v = 0;
        if (a == "--seconds" && hasValue && ParseUnsigned(args[i + 1], v) && v > 0)
            o.seconds = v, ++i;
        else if (a == "-o" && hasValue)
            o.output = args[++i];
        else if (a == "--channel" && hasValue && ParseUnsigned(args[i + 1], v) && v > 0)
            o.channel = static_cast<int32_t>(v), ++i;
        else if (a == "--start" && hasValue && ParseJst(args[i + 1], o.start))
            ++i;
        else if (a == "--start" && hasValue) {
            std::fprintf(stderr, "torvex-cli gen: '%s' is not a date (YYYY-MM-DDTHH:MM:SS, a day the month has)\n",
                         args[i + 1].c_str());
            return false;
        } else {
            std::fprintf(stderr, "torvex-cli gen: bad or incomplete option '%s'\n", a.c_str());
            return false;
        }
    }
    if (!o.seconds || o.output.empty()) {
        std::fprintf(stderr, "torvex-cli gen: --seconds N and -o FILE are required\n");
        return false;
    }
    if (!FindChannel(o.channel)) {
        std::fprintf(stderr, "torvex-cli gen: no channel %d; the simulated channels are", o.channel);
        for (const SimChannel& c : SimChannels())
            std::fprintf(stderr, " %d", c.id);
        std::fprintf(stderr, "\n");
        return false;
    }
    return true;
}

int RunGen(const std::vector<std::string>& args)
{
    GenOptions o;
    if (!ParseGenOptions(args, o))
        return kExitUsage;
    FILE* f = o.output == "-" ? stdout : std::fopen(o.output.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "torvex-cli gen: cannot create '%s': %s\n", o.output.c_str(), std::strerror(errno));
        return kExitOutput;
    }
    SimStream stream(*FindChannel(o.channel), o.start ? o.start : JstNow(), &SimCarousel::Default());
    constexpr size_t kBlock = 32768;
    auto block = std::make_unique<uint8_t[]>(kBlock);
    uint64_t left = uint64_t{o.seconds} * SimStream::kByteRate;
    // Whole packets only, so that the file ends on a packet boundary.
    left -= left % kTsPacketSize;
    bool ok = true;
    while (left > 0 && ok) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kBlock));
        stream.Read(block.get(), n);
        ok = std::fwrite(block.get(), 1, n, f) == n;
        left -= n;
    }
    if (f != stdout)
        ok = std::fclose(f) == 0 && ok;
    else
        ok = std::fflush(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "torvex-cli gen: error writing '%s': %s\n", o.output.c_str(), std::strerror(errno));
        return kExitOutput;
    }
    return kExitOk;
}

const CliRegistrar registrar("gen", "gen --seconds N -o FILE [--channel C] [--start YYYY-MM-DDTHH:MM:SS]   write a simulated broadcast (JST start)",
                             &RunGen);

}  // namespace

}  // namespace torvex
