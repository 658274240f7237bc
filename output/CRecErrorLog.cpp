#include "output/CRecErrorLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "output/CRecFile.h"
#include "platform/FileReplace.h"

namespace torvex {

namespace {

constexpr size_t kPacket = 188;
constexpr uint8_t kSync = 0x47;
constexpr uint16_t kNullPid = 0x1FFF;

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Printf(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

std::string BroadcastText(const MjdTime& t)
{
    if (t.mjd == 0)
        return "unknown";
    int y, mo, d, h, mi, s;
    MJDtoYMD(t.mjd, &y, &mo, &d);
    SecToHMS(t.seconds, &h, &mi, &s);
    return Printf("%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
}

std::string SystemText(std::time_t t)
{
    if (t == 0)
        return "unknown";
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

// A JSON string of text that may hold anything a path or a reason holds.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += '\\', out += static_cast<char>(c);
        else if (c < 0x20 || c == 0x7F)
            out += Printf("\\u%04x", c);
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

}  // namespace

CRecErrorLog::CRecErrorLog(std::string tsPath) : tsPath_(std::move(tsPath)), textPath_(tsPath_ + ".err") {}

void CRecErrorLog::Begin(const Stamp& at, const std::vector<uint16_t>& services)
{
    begin_ = at;
    services_ = services;
    if (at.broadcast.mjd)
        now_ = at.broadcast;
}

void CRecErrorLog::AddPackets(const uint8_t* data, size_t length)
{
    if (!data)
        return;
    size_t at = 0;
    for (; at + kPacket <= length; at += kPacket)
        CountPacket(data + at);
    if (at < length) {
        // A piece shorter than a packet cannot be read as one: a sync loss.
        ++pids_[kNullPid].sync;
        NoteDrop();
    }
}

void CRecErrorLog::CountPacket(const uint8_t* p)
{
    const uint16_t pid = static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]);
    PidCounts& counts = pids_[pid];
    ++counts.packets;
    if (p[0] != kSync) {
        // Nothing else in a packet without its sync byte can be trusted; its
        // PID starts counting afresh rather than blame the next packet too.
        ++counts.sync;
        counters_[pid].last = -1;
        NoteDrop();
        return;
    }
    if (p[3] & 0xC0)
        ++counts.scrambled;
    if (pid == kNullPid)
        return;
    const uint8_t control = (p[3] >> 4) & 0x03;
    const int cc = p[3] & 0x0F;
    const bool discontinuity = (control & 0x02) && p[4] > 0 && (p[5] & 0x80);
    Continuity& c = counters_[pid];
    // Only packets with payload advance the counter.
    if (!(control & 0x01)) {
        if (discontinuity)
            c.last = -1;
        return;
    }
    if (c.last >= 0 && !discontinuity) {
        if (cc == c.last && !c.repeated) {
            c.repeated = true;  // one duplicate is allowed
            return;
        }
        const int lost = (cc - c.last - 1 + 16) % 16;
        if (cc == c.last || lost != 0) {
            counts.continuity += cc == c.last ? 1 : static_cast<uint64_t>(lost);
            NoteDrop();
        }
    }
    c.last = cc;
    c.repeated = false;
}

void CRecErrorLog::NoteDrop()
{
    // Drops within a second of the last one are one burst.
    const int64_t at = int64_t{now_.mjd} * 86400 + now_.seconds;
    const bool sameBurst = at - lastDropAt_ <= 1 && lastDropAt_ >= 0;
    lastDropAt_ = at;
    if (sameBurst)
        return;
    if (bursts_.size() < kMaxBursts)
        bursts_.push_back(now_);
    else
        ++moreBursts_;
}

void CRecErrorLog::End(const Stamp& at, const std::string& status, const std::string& reason)
{
    end_ = at;
    status_ = status;
    reason_ = reason;
}

uint64_t CRecErrorLog::ErrorCount() const
{
    uint64_t n = 0;
    for (const auto& [pid, c] : pids_)
        n += c.continuity + c.scrambled + c.sync;
    return n;
}

std::string CRecErrorLog::Text() const
{
    std::string t;
    t += "file: " + tsPath_ + "\n";
    t += "status: " + status_ + (reason_.empty() ? "" : " (" + reason_ + ")") + "\n";
    t += "start: broadcast " + BroadcastText(begin_.broadcast) + ", system " + SystemText(begin_.system) + "\n";
    t += "end: broadcast " + BroadcastText(end_.broadcast) + ", system " + SystemText(end_.system) + "\n";
    t += "services:";
    for (uint16_t s : services_)
        t += Printf(" %u", s);
    t += services_.empty() ? " all\n" : "\n";
    t += "descrambler: " + descrambler_ + "\n";
    t += Printf("receive queue overflows: %" PRIu64 "\n", queueOverflows_);
    t += Printf("errors: %" PRIu64 "\n", ErrorCount());
    t += "PID     packets     continuity  scrambled   sync\n";
    for (const auto& [pid, c] : pids_)
        t += Printf("0x%04X  %-10" PRIu64 "  %-10" PRIu64 "  %-10" PRIu64 "  %" PRIu64 "\n", pid, c.packets,
                    c.continuity, c.scrambled, c.sync);
    t += Printf("drop bursts: %" PRIu64 "\n", bursts_.size() + moreBursts_);
    for (const MjdTime& b : bursts_)
        t += "  " + BroadcastText(b) + "\n";
    return t;
}

std::string CRecErrorLog::Json() const
{
    std::string j = "{\n";
    j += "  \"file\": " + JsonString(tsPath_) + ",\n";
    j += "  \"status\": " + JsonString(status_) + ",\n";
    j += "  \"reason\": " + JsonString(reason_) + ",\n";
    j += "  \"start\": {\"broadcast\": " + JsonString(BroadcastText(begin_.broadcast)) +
         ", \"system\": " + JsonString(SystemText(begin_.system)) + "},\n";
    j += "  \"end\": {\"broadcast\": " + JsonString(BroadcastText(end_.broadcast)) +
         ", \"system\": " + JsonString(SystemText(end_.system)) + "},\n";
    j += "  \"services\": [";
    for (size_t i = 0; i < services_.size(); ++i)
        j += Printf("%s%u", i ? ", " : "", services_[i]);
    j += "],\n";
    j += "  \"descrambler\": " + JsonString(descrambler_) + ",\n";
    j += Printf("  \"receiveQueueOverflows\": %" PRIu64 ",\n", queueOverflows_);
    j += Printf("  \"errors\": %" PRIu64 ",\n", ErrorCount());
    j += "  \"pids\": [";
    bool first = true;
    for (const auto& [pid, c] : pids_) {
        j += Printf("%s\n    {\"pid\": %u, \"packets\": %" PRIu64 ", \"continuity\": %" PRIu64 ", \"scrambled\": %" PRIu64
                    ", \"sync\": %" PRIu64 "}",
                    first ? "" : ",", pid, c.packets, c.continuity, c.scrambled, c.sync);
        first = false;
    }
    j += "\n  ],\n";
    j += Printf("  \"dropBurstCount\": %" PRIu64 ",\n", bursts_.size() + moreBursts_);
    j += "  \"dropBursts\": [";
    for (size_t i = 0; i < bursts_.size(); ++i)
        j += (i ? ", " : "") + JsonString(BroadcastText(bursts_[i]));
    j += "]\n}\n";
    return j;
}

bool CRecErrorLog::Write(std::string* error) const
{
    return ReplaceFileContents(textPath_, Text(), error) && ReplaceFileContents(textPath_ + ".json", Json(), error);
}

std::string CRecErrorLog::WriteErrorReason(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return "disk full";
    case ENOENT:
    case ESTALE:
        return "folder gone";
    default:
        return std::string("I/O error: ") + std::strerror(error);
    }
}

std::string CRecErrorLog::RecorderFault(const CRecFile& recorder, uint64_t lowFreeBytes)
{
    if (recorder.IsOpen() && !recorder.IsOnDisk())
        return "folder gone";
    if (recorder.GetWriteError())
        return WriteErrorReason(recorder.GetWriteError());
    if (recorder.IsLowOnSpace(lowFreeBytes))
        return "disk nearly full: stopped before filling it";
    return {};
}

}  // namespace torvex
