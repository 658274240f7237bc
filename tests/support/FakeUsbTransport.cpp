/*
 * Stands in for a USB device: it records what is sent and answers bulk reads from a script.
 * SubmitBulkIn pairs a request with a reply and a due time, and the worker thread completes it
 * when that time comes, unless a cancel or abort gets there first. All paths finish a request
 * through Release. The mutex guards the state shared by the calling threads and the worker, and
 * wake_ tells the worker that the list or quit_ has changed.
 */
#include "support/FakeUsbTransport.h"

#include <algorithm>
#include <cstring>

namespace torvex {

// The thread can enter WorkerLoop while the constructor is still running, so the members it uses
// must be declared ahead of worker_.
FakeUsbTransport::FakeUsbTransport() : worker_([this] { WorkerLoop(); }) {}

FakeUsbTransport::~FakeUsbTransport()
{
    {
        // Setting quit_ under the lock keeps the worker from missing it between its test and its
        // wait. The lock is given up before join, since the worker needs it to leave the loop.
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

// Takes effect at the next Open; a transport that is already open stays open.
void FakeUsbTransport::SetPresent(bool present)
{
    std::lock_guard lock(mutex_);
    present_ = present;
}

// Replies are used in order, one per accepted submit. Once the script is empty, the default reply
// serves every further request.
void FakeUsbTransport::QueueReply(Reply reply)
{
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(reply));
}

void FakeUsbTransport::SetDefaultReply(Reply reply)
{
    std::lock_guard lock(mutex_);
    defaultReply_ = std::move(reply);
}

// When off, Cancel and AbortPipe are still recorded but complete nothing, so a request with a Hang
// reply stays outstanding.
void FakeUsbTransport::SetHonourCancel(bool honour)
{
    std::lock_guard lock(mutex_);
    honourCancel_ = honour;
}

void FakeUsbTransport::SetFailSubmit(bool fail)
{
    std::lock_guard lock(mutex_);
    failSubmit_ = fail;
}

std::vector<FakeUsbTransport::Write> FakeUsbTransport::Writes() const
{
    std::lock_guard lock(mutex_);
    return writes_;
}

std::vector<std::pair<uint8_t, uint32_t>> FakeUsbTransport::TransferSizes() const
{
    std::lock_guard lock(mutex_);
    return transferSizes_;
}

std::vector<uint8_t> FakeUsbTransport::AbortedPipes() const
{
    std::lock_guard lock(mutex_);
    return aborted_;
}

std::vector<UsbId> FakeUsbTransport::OpenedWith() const
{
    std::lock_guard lock(mutex_);
    return openedWith_;
}

uint32_t FakeUsbTransport::Submitted() const
{
    std::lock_guard lock(mutex_);
    return submitted_;
}

uint32_t FakeUsbTransport::Outstanding() const
{
    std::lock_guard lock(mutex_);
    return static_cast<uint32_t>(inFlight_.size());
}

uint32_t FakeUsbTransport::MaxOutstanding() const
{
    std::lock_guard lock(mutex_);
    return maxOutstanding_;
}

uint32_t FakeUsbTransport::Cancels() const
{
    std::lock_guard lock(mutex_);
    return cancels_;
}

uint32_t FakeUsbTransport::ResubmitsWhileHeld() const
{
    std::lock_guard lock(mutex_);
    return resubmitsWhileHeld_;
}

bool FakeUsbTransport::Open(const std::vector<UsbId>& ids)
{
    std::lock_guard lock(mutex_);
    // The ids are noted even when the device is absent and Open fails.
    openedWith_ = ids;
    open_ = present_;
    return open_;
}

void FakeUsbTransport::Close()
{
    std::lock_guard lock(mutex_);
    open_ = false;
}

bool FakeUsbTransport::IsOpen() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

int32_t FakeUsbTransport::BulkWrite(uint8_t endpoint, const uint8_t* data, uint32_t length, uint32_t)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return -1;
    // The bytes are copied, so the caller may reuse its buffer after the call.
    writes_.push_back({endpoint, std::vector<uint8_t>(data, data + length)});
    return static_cast<int32_t>(length);
}

int32_t FakeUsbTransport::SetTransferSize(uint8_t endpoint, uint32_t size)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return -1;
    transferSizes_.emplace_back(endpoint, size);
    return 5;
}

bool FakeUsbTransport::SubmitBulkIn(const std::shared_ptr<UsbRequest>& request)
{
    std::lock_guard lock(mutex_);
    if (!open_ || failSubmit_)
        return false;
    // A request still in flight cannot be submitted again: the attempt is counted and refused, and
    // no scripted reply is used up.
    for (const InFlight& f : inFlight_) {
        if (f.request == request) {
            ++resubmitsWhileHeld_;
            return false;
        }
    }
    Reply reply = defaultReply_;
    if (!script_.empty()) {
        reply = std::move(script_.front());
        script_.pop_front();
    }
    // The delay counts from the submit, not from the previous reply: two requests submitted
    // together with 20 ms each are both due after 20 ms.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.delayMs);
    inFlight_.push_back({request, std::move(reply), due});
    ++submitted_;
    maxOutstanding_ = std::max(maxOutstanding_, static_cast<uint32_t>(inFlight_.size()));
    // The new reply may be due earlier than the one the worker is sleeping for, so it has to
    // choose again.
    wake_.notify_all();
    return true;
}

// The caller must hold mutex_. The entry is moved out and erased first, so index i and references
// into the list are no longer valid afterwards; f keeps the request alive until the end.
void FakeUsbTransport::Release(size_t i, UsbStatus status)
{
    InFlight f = std::move(inFlight_[i]);
    inFlight_.erase(inFlight_.begin() + static_cast<std::ptrdiff_t>(i));
    UsbRequest& r = *f.request;
    r.actualLength = 0;
    if (status == UsbStatus::Completed) {
        // A reply longer than the request is cut, and a shorter one gives a short read: 188 bytes
        // for a request of 512 set actualLength to 188.
        r.actualLength = std::min<uint32_t>(r.requestedLength, static_cast<uint32_t>(f.reply.data.size()));
        if (r.actualLength > 0)  // an empty reply has no data pointer to copy from
            std::memcpy(r.buffer.get(), f.reply.data.data(), r.actualLength);
    }
    r.status = status;
    // Set comes last, so that a thread woken by it finds length, data and status already in place.
    r.done.Set();
}

void FakeUsbTransport::CancelWhere(bool (*match)(const InFlight&, const void*), const void* arg)
{
    std::lock_guard lock(mutex_);
    if (!honourCancel_)
        return;
    // Walking backwards keeps the indices still to be visited valid while Release erases entries.
    for (size_t i = inFlight_.size(); i-- > 0;) {
        if (match(inFlight_[i], arg))
            Release(i, UsbStatus::Cancelled);
    }
}

void FakeUsbTransport::Cancel(const std::shared_ptr<UsbRequest>& request)
{
    {
        // The lock is released at the end of this scope because CancelWhere takes it again. The
        // count rises even if the request is no longer in flight.
        std::lock_guard lock(mutex_);
        ++cancels_;
    }
    CancelWhere([](const InFlight& f, const void* r) { return f.request.get() == r; }, request.get());
}

void FakeUsbTransport::AbortPipe(uint8_t endpoint)
{
    {
        std::lock_guard lock(mutex_);
        aborted_.push_back(endpoint);
    }
    // Every request on the endpoint is cancelled, not just one.
    CancelWhere([](const InFlight& f, const void* ep) { return f.request->endpoint == *static_cast<const uint8_t*>(ep); },
                &endpoint);
}

void FakeUsbTransport::WorkerLoop()
{
    std::unique_lock lock(mutex_);
    while (!quit_) {
        // The earliest due reply that is not a hang.
        size_t next = inFlight_.size();
        for (size_t i = 0; i < inFlight_.size(); ++i) {
            // next equal to the list size means that none was found yet, and testing it first
            // avoids reading past the end. With equal due times the earlier submit wins.
            if (inFlight_[i].reply.kind != Reply::Hang && (next == inFlight_.size() || inFlight_[i].due < inFlight_[next].due))
                next = i;
        }
        if (next == inFlight_.size()) {
            // Any wake-up, even a spurious one, only leads back to the top, where quit_ and the
            // list are looked at afresh.
            wake_.wait(lock);
            continue;
        }
        // Copied because waiting gives up the lock, and the list may change meanwhile.
        const auto due = inFlight_[next].due;
        if (std::chrono::steady_clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        Release(next, inFlight_[next].reply.kind == Reply::Data ? UsbStatus::Completed : UsbStatus::Failed);
    }
}

}  // namespace torvex
