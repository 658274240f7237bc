/*
 * Produces a simulated transport stream on a request thread and paces it against the steady clock.
 * The calling threads and the request thread share the stream, the channel index and the data
 * source under streamLock_. A channel change swaps stream_ while the thread runs, and
 * streamChanged_ tells the thread to restart its pacing. Simulated time comes from the wall clock,
 * or from the stream itself when the speed is 0.
 */
#include "device/CDTV_SimTuner.h"

#include "device/sim/SimCarousel.h"

#include <cstdio>
#include <cstring>

namespace torvex {

CDTV_SimTuner::CDTV_SimTuner(JstSeconds start, double speed, JstSeconds moveAfter)
    : start_(start ? start : JstNow()), speed_(speed > 0 ? speed : 0), moveAfter_(moveAfter),
      created_(std::chrono::steady_clock::now()), dataSource_(&SimCarousel::Default())
{
}

CDTV_SimTuner::~CDTV_SimTuner() { Close(); }

void CDTV_SimTuner::SetDataSource(SimDataSource* source)
{
    std::lock_guard lock(streamLock_);
    // Only the pointer is kept, and later streams are given it, so the caller keeps the source
    // alive.
    dataSource_ = source;
}

JstSeconds CDTV_SimTuner::ClockNow()
{
    std::lock_guard lock(streamLock_);
    // NewStream needs the time with streamLock_ already held; a std::mutex can't be locked twice
    // by one thread, hence the separate locked form.
    return ClockNowLocked();
}

JstSeconds CDTV_SimTuner::ClockNowLocked() const
{
    if (speed_ > 0) {
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - created_;
        // At speed 60, 2 seconds of wall time move the clock on by 120.
        return start_ + static_cast<JstSeconds>(wall.count() * speed_);
    }
    return stream_ ? stream_->Now() : start_;
}

int CDTV_SimTuner::Open(const char*, void*, const char*)
{
    if (open_)
        return 0;
    open_ = 1;
    return 1;
}

void CDTV_SimTuner::Close()
{
    StopTransfer();
    open_ = 0;
}

int CDTV_SimTuner::GetDeviceName(uint32_t, char* buffer, uint32_t size)
{
    return open_ && CopyDeviceText("Torvex simulated tuner", buffer, size) ? 1 : 0;
}

// The same two bulk endpoints as the FX2 board, so that a front end treats
// both alike.
uint32_t CDTV_SimTuner::GetEndpointCount(uint32_t) { return open_ ? 2 : 0; }

int CDTV_SimTuner::GetEndpointInfo(uint32_t, uint32_t index, EndpointInfo* info)
{
    if (!open_ || !info)
        return 0;
    *info = EndpointInfo{7, 5, static_cast<uint8_t>(index == 0 ? 0x86 : 0x04), 2, 512, 0, 0, 10000, {0, 0}};
    return 1;
}

void CDTV_SimTuner::NewStream()
{
    // A channel change keeps the clock: the new stream starts at its time.
    const JstSeconds now = ClockNowLocked();
    // The time is read before this assignment because at speed 0 it comes from the stream being
    // replaced.
    stream_ = std::make_unique<SimStream>(SimChannels()[channel_], now, dataSource_, moveAfter_, start_);
    streamChanged_ = true;
}

int CDTV_SimTuner::StartTransfer(uint32_t, uint16_t, uint16_t)
{
    if (!open_ || running_)
        return 0;
    {
        std::lock_guard lock(streamLock_);
        // The stream must exist before the thread starts, as the thread uses stream_ without a
        // null check.
        NewStream();
    }
    return StartStreamThread(requestThread_, &CDTV_Base::RequestThreadEntry, 0x86, running_) ? 1 : 0;
}

int CDTV_SimTuner::StopTransfer()
{
    if (!running_)
        return 0;
    // stream_ stays after the stop, so at speed 0 the clock keeps its place and the next start
    // goes on from there.
    StopStreamThread(requestThread_, running_);
    return 1;
}

uint32_t CDTV_SimTuner::RequestThreadProc(DeviceThreadParams* params)
{
    using Clock = std::chrono::steady_clock;
    auto piece = std::make_unique<uint8_t[]>(kPieceSize);
    Clock::time_point paceStart = Clock::now();
    uint64_t sent = 0;
    while (!params->stopEvent->IsSet()) {
        {
            // Held for the read only, not for the wait or the delivery, so a channel change isn't
            // held up by the pacing.
            std::lock_guard lock(streamLock_);
            if (streamChanged_) {
                streamChanged_ = false;
                paceStart = Clock::now();
                sent = 0;
            }
            stream_->Read(piece.get(), kPieceSize);
        }
        sent += kPieceSize;
        // The due time is worked out from all bytes since paceStart, so one late piece doesn't
        // delay those after it. At 16 Mbit/s and speed 2, the first 32768 bytes are due after
        // about 8.2 ms.
        if (speed_ > 0) {
            // Hand the piece over when its last byte would have arrived.
            // One wait to the due time, which only the stop cuts short.
            const auto due = paceStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                             static_cast<double>(sent) / SimStream::kByteRate / speed_));
            if (params->stopEvent->WaitUntil(due))
                break;
        }
        DeliverTransfer(piece.get(), kPieceSize);
    }
    return 1;
}

char* CDTV_SimTuner::GetStatusText(char* buffer, uint32_t size)
{
    const int32_t id = CurrentChannel();
    const SimChannel* c = &SimChannels()[0];
    for (const SimChannel& ch : SimChannels())
        if (ch.id == id)
            c = &ch;
    char text[128];
    std::snprintf(text, sizeof text, "CH%d %s", c->id, c->name.c_str());
    CopyDeviceText(text, buffer, size);
    return buffer;
}

uint32_t CDTV_SimTuner::GetChannelCount() { return static_cast<uint32_t>(SimChannels().size()); }

int32_t CDTV_SimTuner::GetChannelName(uint32_t index, char* buffer, uint32_t size)
{
    if (index >= SimChannels().size())
        return -1;
    CopyDeviceText(SimChannels()[index].name.c_str(), buffer, size);
    // Returns the channel's id, which is what SetChannel takes, not the index.
    return SimChannels()[index].id;
}

int CDTV_SimTuner::SetChannel(int32_t channel)
{
    for (size_t i = 0; i < SimChannels().size(); ++i) {
        if (SimChannels()[i].id != channel)
            continue;
        std::lock_guard lock(streamLock_);
        channel_ = i;
        // When stopped, only the index changes and StartTransfer builds the stream. When running,
        // choosing the current channel again also makes a new stream. An unknown id leaves
        // everything as it was.
        if (running_)
            NewStream();
        return 1;
    }
    return 0;
}

int CDTV_SimTuner::SendString(const char* text)
{
    int channel = 0;
    char tail = 0;
    // The %c catches trailing text: "CH 27" converts one item and passes, "CH 27x" converts two
    // and is refused.
    if (!text || std::sscanf(text, "CH %d%c", &channel, &tail) != 1)
        return 0;
    return SetChannel(channel);
}

int32_t CDTV_SimTuner::CurrentChannel()
{
    std::lock_guard lock(streamLock_);
    return SimChannels()[channel_].id;
}

}  // namespace torvex
