#include "device/CDTV_FileSource.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace torvex {

CDTV_FileSource::CDTV_FileSource(std::string path, double rateMbps, bool loop)
    : path_(std::move(path)), rateMbps_(rateMbps), loop_(loop)
{
}

CDTV_FileSource::~CDTV_FileSource() { Close(); }

int CDTV_FileSource::Open(const char*, void*, const char*)
{
    if (IsOpen())
        return 0;
    // Written so that NaN fails too.
    if (!(rateMbps_ >= 0.0))
        return 0;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path_, error))
        return 0;
    file_.open(path_, std::ios::binary);
    return file_.is_open() ? 1 : 0;
}

void CDTV_FileSource::Close()
{
    StopTransfer();
    file_.close();
}

int CDTV_FileSource::IsOpen() { return file_.is_open() ? 1 : 0; }

uint32_t CDTV_FileSource::GetDeviceCount() { return IsOpen() ? 1 : 0; }

int CDTV_FileSource::GetDeviceName(uint32_t index, char* buffer, uint32_t size)
{
    if (index >= GetDeviceCount())
        return 0;
    return CopyDeviceText(std::filesystem::path(path_).filename().c_str(), buffer, size) ? 1 : 0;
}

uint32_t CDTV_FileSource::GetEndpointCount(uint32_t device) { return device < GetDeviceCount() ? 1 : 0; }

int CDTV_FileSource::GetEndpointInfo(uint32_t device, uint32_t index, EndpointInfo* info)
{
    if (!info || index >= GetEndpointCount(device))
        return 0;
    *info = StreamInEndpoint(kInEndpoint);
    return 1;
}

int CDTV_FileSource::CheckEndpoint(uint32_t device, uint8_t address)
{
    return GetEndpointCount(device) && address == kInEndpoint ? 1 : 0;
}

int CDTV_FileSource::IsTransferring() { return IsOpen() ? running_.load() : 0; }

int CDTV_FileSource::StartTransfer(uint32_t device, uint16_t, uint16_t)
{
    if (IsTransferring() || device >= GetDeviceCount() || !Rewind())
        return 0;
    piece_.resize(kPieceSize);
    endEvent_.Reset();
    return StartStreamThread(completeThread_, &CDTV_Base::CompleteThreadEntry, kInEndpoint, running_) ? 1 : 0;
}

int CDTV_FileSource::StopTransfer()
{
    if (!IsTransferring())
        return 0;
    // The thread waits only on the stop event, which ends the wait at once,
    // and reads a regular file, so it ends promptly.
    StopStreamThread(completeThread_, running_);
    return 1;
}

uint32_t CDTV_FileSource::CompleteThreadProc(DeviceThreadParams* params)
{
    Event& stop = *params->stopEvent;
    const auto start = std::chrono::steady_clock::now();
    uint64_t delivered = 0;
    bool deliveredSinceRewind = false;
    while (!stop.IsSet()) {
        const size_t length = ReadPiece(deliveredSinceRewind);
        if (length == 0) {
            endEvent_.Set();
            break;
        }
        // A tuner hands a piece over once all of it has arrived, so the
        // piece is due when its last byte would have been received.
        if (!WaitUntilDue(stop, delivered + length, start))
            break;
        DeliverTransfer(piece_.data(), static_cast<uint32_t>(length));
        delivered += length;
    }
    return 1;
}

size_t CDTV_FileSource::ReadPiece(bool& deliveredSinceRewind)
{
    for (;;) {
        file_.read(reinterpret_cast<char*>(piece_.data()), kPieceSize);
        const auto length = static_cast<size_t>(file_.gcount());
        if (length > 0) {
            deliveredSinceRewind = true;
            return length;
        }
        if (file_.bad()) {
            CountFailedTransfer();
            return 0;
        }
        // A file that has become empty would otherwise be rewound for ever.
        if (!loop_ || !deliveredSinceRewind || !Rewind())
            return 0;
        deliveredSinceRewind = false;
    }
}

bool CDTV_FileSource::Rewind()
{
    file_.clear();
    file_.seekg(0);
    return !file_.fail();
}

bool CDTV_FileSource::WaitUntilDue(Event& stop, uint64_t dueBytes, std::chrono::steady_clock::time_point start)
{
    if (rateMbps_ <= 0.0)
        return !stop.IsSet();
    // Held below thirty years, so that a tiny rate cannot overflow the
    // clock's nanosecond time points.
    const double dueSeconds = std::min(static_cast<double>(dueBytes) * 8.0 / (rateMbps_ * 1e6), 1e9);
    const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(dueSeconds));
    // One wait to the due time, which only the stop cuts short.
    return !stop.WaitUntil(due);
}

}  // namespace torvex
