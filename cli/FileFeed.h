#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace torvex {

class CTsProcessor;
struct TsStats;

// Reads a file ("-": standard input) in 32 KiB blocks for the stream
// commands, reporting progress on a terminal's stderr (bytes, percent, rate)
// for inputs larger than a few MB.
class FileFeed {
public:
    using BlockProc = std::function<bool(const uint8_t* data, uint32_t length)>;

    // command names the messages ("torvex-cli record: ...").
    FileFeed(std::string command, std::string path);

    // Size of the file; false with a message when it cannot be opened.
    bool Check();
    // Hands every block to proc until the end, or until proc returns false
    // or limit bytes have been read (0: no limit). False with a message on a
    // read error.
    bool Run(const BlockProc& proc, uint64_t limit = 0, bool progress = true);

    // Standard input can be read only once.
    bool IsStandardInput() const { return path_ == "-"; }
    uint64_t Size() const { return size_; }
    uint64_t BytesRead() const { return read_; }
    double Seconds() const { return seconds_; }

private:
    void ShowProgress(bool last, double seconds) const;

    std::string command_;
    std::string path_;
    uint64_t size_ = 0;
    uint64_t read_ = 0;
    double seconds_ = 0;
};

// Parses a decimal or 0x-prefixed number within [0, max]; false otherwise.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t& value);

// Feeds a file, or standard input for "-", to the engine in 32 KiB blocks;
// false with a message naming the command when it cannot be read.
bool FeedEngine(const char* command, const std::string& path, CTsProcessor& engine, TsStats& stats);

}  // namespace torvex
