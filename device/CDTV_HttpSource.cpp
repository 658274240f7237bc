/*
 * Serves the body of one HTTP response as a device's bulk-IN data. StartTransfer connects on the
 * caller's thread and then starts the completion thread, which reads stream_ into piece_ and
 * delivers it. StopTransfer sets the stop event, interrupts the read, ends the thread and only
 * then closes the stream. The two sides share error_ under errorLock_, and running_ and ended_ as
 * atomics.
 */
#include "device/CDTV_HttpSource.h"

#include <cstdio>

namespace torvex {

namespace {
constexpr int kConnectTimeoutMs = 10000;
// A read waits at most this long, so the thread sees a stop promptly even
// when Interrupt comes between its checks.
constexpr int kReadTimeoutMs = 500;
}  // namespace

CDTV_HttpSource::CDTV_HttpSource(std::string url) : url_(std::move(url)) {}

CDTV_HttpSource::~CDTV_HttpSource() { Close(); }

int CDTV_HttpSource::Open(const char*, void*, const char*)
{
    std::string host, path;
    uint16_t port = 0;
    // The parsed parts are dropped: parsing is only the check here, and StartTransfer passes the
    // whole URL on.
    if (open_ || !HttpStream::ParseUrl(url_, host, port, path))
        return 0;
    open_ = 1;
    return 1;
}

void CDTV_HttpSource::Close()
{
    StopTransfer();
    open_ = 0;
}

int CDTV_HttpSource::GetDeviceName(uint32_t index, char* buffer, uint32_t size)
{
    if (index >= GetDeviceCount())
        return 0;
    return CopyDeviceText(url_.substr(7).c_str(), buffer, size) ? 1 : 0;
}

int CDTV_HttpSource::GetEndpointInfo(uint32_t device, uint32_t index, EndpointInfo* info)
{
    if (!info || index >= GetEndpointCount(device))
        return 0;
    *info = StreamInEndpoint(kInEndpoint);
    return 1;
}

int CDTV_HttpSource::CheckEndpoint(uint32_t device, uint8_t address)
{
    return device < GetDeviceCount() && address == kInEndpoint ? 1 : 0;
}

std::string CDTV_HttpSource::LastError() const
{
    std::lock_guard lock(errorLock_);
    return error_;
}

int CDTV_HttpSource::StartTransfer(uint32_t device, uint16_t, uint16_t)
{
    if (running_ || device >= GetDeviceCount())
        return 0;
    std::string error;
    if (!stream_.Open(url_, "torvex/0.1.0", kConnectTimeoutMs, error)) {
        std::lock_guard lock(errorLock_);
        error_ = error;
        return 0;
    }
    {
        std::lock_guard lock(errorLock_);
        error_.clear();
    }
    piece_.resize(kPieceSize);
    // Reset before the thread starts, or it could wipe out the true of a stream that ends at once.
    ended_ = false;
    if (!StartStreamThread(completeThread_, &CDTV_Base::CompleteThreadEntry, kInEndpoint, running_)) {
        stream_.Close();
        return 0;
    }
    return 1;
}

int CDTV_HttpSource::StopTransfer()
{
    if (!running_)
        return 0;
    // A read under way ends on the interrupt, not on the stop event.
    stopEvent_->Set();
    // The event is set first, so that the thread finds it set when the interrupted read fails and
    // records no error.
    stream_.Interrupt();
    StopStreamThread(completeThread_, running_);
    stream_.Close();
    return 1;
}

uint32_t CDTV_HttpSource::CompleteThreadProc(DeviceThreadParams* params)
{
    Event& stop = *params->stopEvent;
    size_t filled = 0;
    while (!stop.IsSet()) {
        // Below 0 ends the loop and 0 counts as a time-out. Reads of 20000 and 12768 bytes fill
        // one piece of 32768; 20000 and then 0 hands on 20000.
        const long n = stream_.Read(piece_.data() + filled, piece_.size() - filled, kReadTimeoutMs);
        if (n < 0) {
            if (!stop.IsSet()) {
                std::lock_guard lock(errorLock_);
                error_ = stream_.Error().empty() ? "the server ended the stream" : stream_.Error();
            }
            break;
        }
        filled += static_cast<size_t>(n);
        // Whole pieces, as a tuner's transfers are; a short read just waits
        // for more, and a time-out hands on what there is.
        if (filled == piece_.size() || (n == 0 && filled > 0)) {
            DeliverTransfer(piece_.data(), static_cast<uint32_t>(filled));
            filled = 0;
        }
    }
    // The rest of a stream that ended by itself is still delivered; after a stop it is dropped.
    if (filled > 0 && !stop.IsSet())
        DeliverTransfer(piece_.data(), static_cast<uint32_t>(filled));
    ended_ = true;
    return 0;
}

char* CDTV_HttpSource::GetStatusText(char* buffer, uint32_t size)
{
    const std::string error = LastError();
    char text[256];
    std::snprintf(text, sizeof text, "%s%s%s", running_ ? (ended_ ? "ended" : "streaming") : "stopped",
                  error.empty() ? "" : ": ", error.c_str());
    CopyDeviceText(text, buffer, size);
    return buffer;
}

}  // namespace torvex
