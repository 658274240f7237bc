#pragma once
#include "platform/UsbTransport.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

struct libusb_context;
struct libusb_device_handle;
struct libusb_transfer;

namespace torvex {

// UsbTransport over libusb-1.0: asynchronous bulk transfers with one
// event-handling thread. One mutex covers submit, cancel and the completion
// callback; Close cancels what is in flight and waits for every callback
// before it stops the event thread and closes the board.
class LibusbTransport : public UsbTransport {
public:
    LibusbTransport() = default;
    ~LibusbTransport() override;
    LibusbTransport(const LibusbTransport&) = delete;
    LibusbTransport& operator=(const LibusbTransport&) = delete;

    bool Open(const std::vector<UsbId>& ids) override;
    void Close() override;
    bool IsOpen() const override;
    int32_t BulkWrite(uint8_t endpoint, const uint8_t* data, uint32_t length, uint32_t timeoutMs) override;
    int32_t SetTransferSize(uint8_t endpoint, uint32_t size) override;
    bool SubmitBulkIn(const std::shared_ptr<UsbRequest>& request) override;
    void Cancel(const std::shared_ptr<UsbRequest>& request) override;
    void AbortPipe(uint8_t endpoint) override;

    bool DeviceGone() const override;

    // Every present board with one of the ids, in bus order.
    static std::vector<UsbBoard> Enumerate(const std::vector<UsbId>& ids);
    void Choose(std::string choice) override { choice_ = std::move(choice); }
    std::string Choice() const override { return choice_; }
    // Why the last Open failed; None after a successful one.
    UsbOpenError LastOpenError() const override { return openError_; }
    std::vector<UsbBoard> Boards() const override { return boards_; }
    UsbBoard Board() const override { return board_; }

private:
    struct InFlight {
        std::shared_ptr<UsbRequest> request;
        libusb_transfer* transfer;
    };

    bool OpenChosen(const std::vector<UsbId>& ids);
    bool Claim();
    void EventLoop();
    static void OnTransferDone(libusb_transfer* transfer);
    void Complete(libusb_transfer* transfer);
    void CancelAllLocked();
    void Shutdown();

    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    bool claimed_ = false;
    std::string choice_;
    UsbOpenError openError_ = UsbOpenError::None;
    UsbBoard board_;
    std::vector<UsbBoard> boards_;
    std::thread eventThread_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> open_{false};
    std::atomic<bool> gone_{false};

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::map<UsbRequest*, InFlight> inFlight_;
};

}  // namespace torvex
