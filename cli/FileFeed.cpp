/*
 * Reads an input in blocks of 32 KiB and hands each to a callback or straight to the engine. With
 * FileFeed, Check tests that the file opens and learns its size, then Run reads it and keeps the
 * byte count and time, with a progress line for large files. FeedEngine is the short way, with
 * neither limit nor progress. In both, the blocks before a read error have already been processed
 * when the error is reported.
 */
#include "cli/FileFeed.h"

#include "platform/Terminal.h"
#include "ts/CTsProcessor.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace torvex {

namespace {

constexpr size_t kBlock = 32 * 1024;
constexpr uint64_t kProgressAbove = 8ull << 20;

}  // namespace

bool ParseNumber(const std::string& text, uint64_t max, uint64_t& value)
{
    // strtoull would accept a sign and wrap -1 round to the largest value, so a leading sign is
    // refused first.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // strtoull leaves an old error standing on success, which the test below would take for an
    // overflow.
    errno = 0;
    char* end = nullptr;
    // Base 0 goes by the prefix: 0x10 is 16, and 010 is octal and gives 8.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || !end || *end != '\0' || v > max)
        return false;
    value = v;
    return true;
}

FileFeed::FileFeed(std::string command, std::string path) : command_(std::move(command)), path_(std::move(path)) {}

bool FileFeed::Check()
{
    if (IsStandardInput())
        return true;  // a pipe has no size to learn
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "%s: cannot open '%s': %s\n", command_.c_str(), path_.c_str(), std::strerror(errno));
        return false;
    }
    // Run needs this size for its progress line; a file that cannot be sought is still accepted.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
    std::fclose(f);
    return true;
}

// Megabytes are millions of bytes: 5000000 of 20000000 bytes after half a second show as 25% and
// 10.0 MB/s.
void FileFeed::ShowProgress(bool last, double seconds) const
{
    const double percent = size_ ? 100.0 * static_cast<double>(read_) / static_cast<double>(size_) : 100.0;
    const double rate = seconds > 0 ? static_cast<double>(read_) / seconds / 1e6 : 0.0;
    std::fprintf(stderr, "\r%s: %llu of %llu bytes (%.0f%%) %.1f MB/s%s", command_.c_str(),
                 static_cast<unsigned long long>(read_), static_cast<unsigned long long>(size_), percent, rate,
                 last ? "\n" : "");
}

// The limit is tested between blocks and can be overshot: with 40000, a large file passes on two
// full blocks, 65536 bytes. A false from proc ends the run early but still counts as success.
bool FileFeed::Run(const BlockProc& proc, uint64_t limit, bool progress)
{
    std::FILE* f = IsStandardInput() ? stdin : std::fopen(path_.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "%s: cannot open '%s': %s\n", command_.c_str(), path_.c_str(), std::strerror(errno));
        return false;
    }
    // A progress line rewritten with \r belongs on a terminal; in a log it
    // would be noise, and the command's summary says how it went.
    progress = progress && size_ > kProgressAbove && IsTerminal(stderr);
    const auto start = std::chrono::steady_clock::now();
    auto lastShown = start;
    auto elapsed = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto block = std::make_unique<uint8_t[]>(kBlock);
    read_ = 0;
    bool stopped = false;
    size_t n;
    while (!stopped && (limit == 0 || read_ < limit) && (n = std::fread(block.get(), 1, kBlock, f)) > 0) {
        read_ += n;
        stopped = !proc(block.get(), static_cast<uint32_t>(n));
        const auto now = std::chrono::steady_clock::now();
        if (progress && now - lastShown >= std::chrono::milliseconds(500)) {
            ShowProgress(false, elapsed());
            lastShown = now;
        }
    }
    const bool failed = std::ferror(f) != 0;
    // Kept now, as fclose and the progress output may change errno before the message is printed.
    const int error = errno;
    if (f != stdin)
        std::fclose(f);
    seconds_ = elapsed();
    if (progress)
        ShowProgress(true, seconds_);
    if (failed)
        std::fprintf(stderr, "%s: error reading '%s': %s\n", command_.c_str(), path_.c_str(), std::strerror(error));
    return !failed;
}

// command is the bare subcommand here, as the messages add torvex-cli. Finish is left to the
// caller.
bool FeedEngine(const char* command, const std::string& path, CTsProcessor& engine, TsStats& stats)
{
    FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "torvex-cli %s: cannot open '%s': %s\n", command, path.c_str(), std::strerror(errno));
        return false;
    }
    constexpr size_t kBlock = 32 * 1024;
    auto block = std::make_unique<uint8_t[]>(kBlock);
    size_t n;
    while ((n = std::fread(block.get(), 1, kBlock, f)) > 0)
        engine.ProcessBlock(block.get(), static_cast<uint32_t>(n), &stats);
    const bool failed = std::ferror(f) != 0;
    if (failed)
        std::fprintf(stderr, "torvex-cli %s: error reading '%s': %s\n", command, path.c_str(), std::strerror(errno));
    if (f != stdin)
        std::fclose(f);
    return !failed;
}

}  // namespace torvex
