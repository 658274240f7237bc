#pragma once
#include "platform/UsbTransport.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace torvex {

// A scripted stand-in for a USB stack, for tests. Each bulk-IN request takes
// the next scripted reply (or the default one when the script has run out)
// and is released by a worker thread once its delay since submission has
// passed. A hanging reply is released only by Cancel or AbortPipe, and not
// even then while SetHonourCancel(false) is in force.
class FakeUsbTransport : public UsbTransport {
public:
    struct Reply {
        enum Kind { Data, Fail, Hang } kind = Hang;
        std::vector<uint8_t> data;  // Data: the bytes delivered (cut to the requested length)
        uint32_t delayMs = 0;
    };
    struct Write {
        uint8_t endpoint;
        std::vector<uint8_t> bytes;
    };

    FakeUsbTransport();
    ~FakeUsbTransport() override;

    // Script and behaviour.
    void SetPresent(bool present);
    void QueueReply(Reply reply);
    void SetDefaultReply(Reply reply);
    void SetHonourCancel(bool honour);
    void SetFailSubmit(bool fail);

    // What happened.
    std::vector<Write> Writes() const;
    std::vector<std::pair<uint8_t, uint32_t>> TransferSizes() const;
    std::vector<uint8_t> AbortedPipes() const;
    std::vector<UsbId> OpenedWith() const;
    uint32_t Submitted() const;
    uint32_t Outstanding() const;
    uint32_t MaxOutstanding() const;
    uint32_t Cancels() const;  // Cancel calls, not pipe aborts
    // Submissions of a request that the transport still held: must stay 0.
    uint32_t ResubmitsWhileHeld() const;

    bool Open(const std::vector<UsbId>& ids) override;
    void Close() override;
    bool IsOpen() const override;
    int32_t BulkWrite(uint8_t endpoint, const uint8_t* data, uint32_t length, uint32_t timeoutMs) override;
    int32_t SetTransferSize(uint8_t endpoint, uint32_t size) override;
    bool SubmitBulkIn(const std::shared_ptr<UsbRequest>& request) override;
    void Cancel(const std::shared_ptr<UsbRequest>& request) override;
    void AbortPipe(uint8_t endpoint) override;

private:
    struct InFlight {
        std::shared_ptr<UsbRequest> request;
        Reply reply;
        std::chrono::steady_clock::time_point due;
    };

    void WorkerLoop();
    // Releases in-flight entry i (lock held).
    void Release(size_t i, UsbStatus status);
    void CancelWhere(bool (*match)(const InFlight&, const void*), const void* arg);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool present_ = true;
    bool open_ = false;
    bool honourCancel_ = true;
    bool failSubmit_ = false;
    bool quit_ = false;
    std::deque<Reply> script_;
    Reply defaultReply_;
    std::vector<InFlight> inFlight_;
    std::vector<Write> writes_;
    std::vector<std::pair<uint8_t, uint32_t>> transferSizes_;
    std::vector<uint8_t> aborted_;
    std::vector<UsbId> openedWith_;
    uint32_t submitted_ = 0;
    uint32_t maxOutstanding_ = 0;
    uint32_t cancels_ = 0;
    uint32_t resubmitsWhileHeld_ = 0;
    std::thread worker_;
};

}  // namespace torvex
