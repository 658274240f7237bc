#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

// Resident-size samples of a long run and the judgement whether memory stayed
// bounded. The first part of the run is warm-up (queues, tables and the
// programme guide filling); of the samples after it, the highest of the last
// half may not exceed the highest of the first half by more than a small
// allowance for the allocator's own slack. A steady leak shows as a rising
// top, however noisy the samples in between.
class MemoryTrend {
public:
    struct Verdict {
        bool judged = false;  // false: too few samples after warm-up
        bool bounded = false;
        uint64_t atWarmup = 0;    // first sample after warm-up
        uint64_t firstMax = 0;    // highest of the first half after warm-up
        uint64_t secondMax = 0;   // highest of the second half
        uint64_t peak = 0;        // highest of the whole run
        uint64_t allowance = 0;
        double slopeKiBPerMinute = 0;  // least-squares slope after warm-up
        size_t samples = 0;            // after warm-up
    };

    static constexpr size_t kMinSamples = 4;
    static constexpr uint64_t kMinAllowance = 2ull << 20;

    void Add(double seconds, uint64_t residentBytes) { samples_.push_back({seconds, residentBytes}); }
    size_t Count() const { return samples_.size(); }
    Verdict Judge(double warmupSeconds) const;

private:
    struct Sample {
        double seconds;
        uint64_t bytes;
    };
    std::vector<Sample> samples_;
};

}  // namespace torvex
