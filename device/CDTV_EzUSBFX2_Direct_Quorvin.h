#pragma once
#include "device/CDTV_Base.h"
#include "platform/UsbTransport.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace torvex {

// The tuner board on the Cypress EZ-USB FX2: keeps up to 32 bulk-IN
// transfers of 32 KiB outstanding, collects them in issue order and hands
// each to the data callback.
class CDTV_EzUSBFX2_Direct_Quorvin : public CDTV_Base {
public:
    static constexpr uint32_t kRecordCount = 32;
    static constexpr uint32_t kTransferSize = 32768;
    static constexpr uint32_t kTransferWaitMs = 1000;
    static constexpr uint32_t kThreadWaitMs = 10000;
    static constexpr const char* kUnpluggedText = "tuner board unplugged: reconnect it and connect again";

    // Uses libusb when no transport is given.
    explicit CDTV_EzUSBFX2_Direct_Quorvin(std::unique_ptr<UsbTransport> transport = nullptr);
    ~CDTV_EzUSBFX2_Direct_Quorvin() override;

    int Open(const char* option, void* owner, const char* deviceIds) override;
    void Close() override;
    int IsOpen() override;
    uint32_t GetCaps() override { return 0; }
    // Says so when the board has been unplugged while open.
    char* GetStatusText(char* buffer, uint32_t size) override;
    uint32_t GetDeviceCount() override;
    int GetDeviceName(uint32_t index, char* buffer, uint32_t size) override;
    uint32_t GetEndpointCount(uint32_t device) override;
    int GetEndpointInfo(uint32_t device, uint32_t index, EndpointInfo* info) override;
    int CheckEndpoint(uint32_t device, uint8_t address) override;
    int StartTransfer(uint32_t device, uint16_t inAddress, uint16_t outAddress) override;
    int StopTransfer() override;
    int IsTransferring() override;
    uint32_t RequestThreadProc(DeviceThreadParams* params) override;
    uint32_t CompleteThreadProc(DeviceThreadParams* params) override;

    // The board to open when none was chosen otherwise (the one kept from
    // the last session): a bus and port path, serial or index.
    void PreferBoard(const std::string& choice);
    // True once the open board has been unplugged.
    bool BoardGone() const { return transport_->DeviceGone(); }
    // The bus and port path of the open board; empty where the stack cannot tell.
    std::string OpenBoardPath() const { return transport_->Board().path; }
    // Why the last Open failed, in words for the user.
    std::string OpenFailureText() const { return DescribeOpenError(transport_->LastOpenError()); }

    // Sends the board's start-up command sequence before streaming.
    void SetFirmwareInit(int on) { firmwareInit_ = on; }

private:
    // One transfer of the pool. submitted says whether the transport took it
    // on its last issue, and so whether it may still hold it; watched, that
    // its release wakes the request thread (set while it is cancelled).
    struct TransferRecord : UsbRequest {
        TransferRecord() : UsbRequest(kTransferSize) {}
        bool submitted = false;
        bool watched = false;
        bool Released() const { return !submitted || done.IsSet(); }
    };
    using RecordPtr = std::shared_ptr<TransferRecord>;

    std::vector<UsbBoard> ListedBoards() const;
    // Moves to another of the boards present, or back to the one that was
    // unplugged, before streaming from it.
    bool SwitchToBoard(uint32_t device);
    void SendFirmwareInit(uint8_t outAddress, Event& stop);
    void IssueRequest(const RecordPtr& record, uint8_t inAddress);
    // Waits for the request and counts it; false when it did not come back
    // in time (it is then cancelled).
    bool CollectRequest(const RecordPtr& record, uint32_t waitMs);
    // Takes a record that the transport has let go of, moving cancelled
    // records back to the free list once they are released.
    // Both wait until there is a record to take or the stop event is set;
    // null when stopped (TakePendingRecord: stopped and nothing pending).
    RecordPtr TakeFreeRecord(const Event& stop);
    RecordPtr TakePendingRecord(const Event& stop);
    // listLock_ held: moves released cancelled records to the free list.
    void RecoverCancelledRecords();
    // Wakes both threads to look at the lists and the stop event again.
    void WakeThreads();
    // Keeps a cancelled record's release from going unnoticed.
    void WatchRelease(const RecordPtr& record);
    void ReturnRecord(RecordPtr record);
    void AppendPending(RecordPtr record);
    void ReleaseRecords();
    void JoinThreads();

    std::unique_ptr<UsbTransport> transport_;
    std::atomic<int32_t> running_{0};
    int32_t firmwareInit_ = 0;
    std::vector<UsbId> ids_;
    std::mutex listLock_;
    // The request thread waits on freeReady_ for a free record, the
    // completion thread on pendingReady_ for a pending one; both with
    // listLock_, both woken by the stop event too.
    std::condition_variable freeReady_;
    std::condition_variable pendingReady_;
    std::deque<RecordPtr> freeList_;
    std::deque<RecordPtr> pendingList_;
    // Timed-out records that were cancelled but not yet released.
    std::deque<RecordPtr> cancelledList_;
};

}  // namespace torvex
