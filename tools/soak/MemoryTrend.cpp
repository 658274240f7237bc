#include "soak/MemoryTrend.h"

#include <algorithm>

namespace torvex {

MemoryTrend::Verdict MemoryTrend::Judge(double warmupSeconds) const
{
    Verdict v;
    std::vector<Sample> after;
    for (const Sample& s : samples_) {
        v.peak = std::max(v.peak, s.bytes);
        if (s.seconds >= warmupSeconds)
            after.push_back(s);
    }
    v.samples = after.size();
    if (after.size() < kMinSamples)
        return v;
    v.judged = true;
    v.atWarmup = after.front().bytes;
    const size_t half = after.size() / 2;
    for (size_t i = 0; i < after.size(); ++i) {
        uint64_t& top = i < half ? v.firstMax : v.secondMax;
        top = std::max(top, after[i].bytes);
    }
    // 2 % of the size reached, at least 2 MiB: what malloc keeps in its arenas
    // from one busy second to the next, not what a leak adds.
    v.allowance = std::max(kMinAllowance, v.firstMax / 50);
    v.bounded = v.secondMax <= v.firstMax + v.allowance;

    double mt = 0, mb = 0;
    for (const Sample& s : after) {
        mt += s.seconds;
        mb += static_cast<double>(s.bytes);
    }
    mt /= static_cast<double>(after.size());
    mb /= static_cast<double>(after.size());
    double num = 0, den = 0;
    for (const Sample& s : after) {
        num += (s.seconds - mt) * (static_cast<double>(s.bytes) - mb);
        den += (s.seconds - mt) * (s.seconds - mt);
    }
    v.slopeKiBPerMinute = den > 0 ? num / den * 60.0 / 1024.0 : 0.0;
    return v;
}

}  // namespace torvex
