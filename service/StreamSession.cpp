/*
 * Ties one reader to a tuner: Read takes the tuner through attach_ once the start time is reached,
 * then drains the queue until the end time, and Release gives the tuner back.
 */
#include "service/StreamSession.h"

#include "service/StreamQueue.h"

#include <chrono>

namespace torvex {

StreamSession::StreamSession(std::shared_ptr<StreamQueue> queue, StreamOrder order, Clock clock, Attach attach,
                             Detach detach)
    : queue_(std::move(queue)), order_(std::move(order)), clock_(std::move(clock)), attach_(std::move(attach)),
      detach_(std::move(detach))
{
}

StreamSession::~StreamSession() { Release(); }

bool StreamSession::AttachNow()
{
    // Succeeds without a tuner; Read waits for the start and attaches then.
    if (order_.startAtMs > clock_())
        return true;
    std::lock_guard lock(lock_);
    attached_ = attach_(queue_);
    return attached_;
}

bool StreamSession::WaitForStart()
{
    std::unique_lock lock(lock_);
    if (attached_)
        return true;
    while (!end_) {
        const int64_t wait = order_.startAtMs - clock_();
        if (wait <= 0)
            break;
        // At most a second per wait, so that clock_ is read again and a changed clock is followed.
        ended_.wait_for(lock, std::chrono::milliseconds(std::min<int64_t>(wait, 1000)));
    }
    if (end_)
        return false;
    attached_ = attach_(queue_);
    return attached_;
}

size_t StreamSession::Read(uint8_t* out, size_t max)
{
    if (end_ || !WaitForStart())
        return 0;
    if (order_.endAtMs && clock_() >= order_.endAtMs)
        return 0;
    return queue_->Read(out, max);
}

void StreamSession::End()
{
    {
        std::lock_guard lock(lock_);
        end_ = true;
    }
    ended_.notify_all();
    // Wakes a reader blocked inside the queue, which ended_ does not reach.
    queue_->Close();
}

void StreamSession::Release()
{
    std::lock_guard lock(lock_);
    if (released_)
        return;
    released_ = true;
    queue_->Close();
    if (attached_ && detach_)
        detach_();
}

}  // namespace torvex
