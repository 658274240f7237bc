#include "device/CDTV_EzUSBFX2_Direct_Quorvin.h"

#include "platform/LibusbTransport.h"

#include <algorithm>
#include <iterator>

namespace torvex {

namespace {

constexpr uint8_t kInEndpoint = 0x86;
constexpr uint8_t kOutEndpoint = 0x04;
constexpr uint32_t kEndpointCount = 2;
// The board's settling time after the start-up commands.
constexpr uint32_t kFirmwareSettleMs = 100;

}  // namespace

CDTV_EzUSBFX2_Direct_Quorvin::CDTV_EzUSBFX2_Direct_Quorvin(std::unique_ptr<UsbTransport> transport)
    : transport_(transport ? std::move(transport) : std::make_unique<LibusbTransport>())
{
}

CDTV_EzUSBFX2_Direct_Quorvin::~CDTV_EzUSBFX2_Direct_Quorvin()
{
    if (transport_->IsOpen())
        StopTransfer();
    transport_->Close();
}

int CDTV_EzUSBFX2_Direct_Quorvin::Open(const char*, void*, const char* deviceIds)
{
    if (IsOpen())
        return 0;
    std::vector<UsbId> ids = DefaultFx2Ids();
    if (deviceIds && !ParseUsbIds(deviceIds, ids))
        return 0;
    if (!transport_->Open(ids)) {
        Close();
        return 0;
    }
    ids_ = std::move(ids);
    return 1;
}

void CDTV_EzUSBFX2_Direct_Quorvin::PreferBoard(const std::string& choice)
{
    if (transport_->Choice().empty())
        transport_->Choose(choice);
}

// The open board comes first, so that device 0, which is all that callers
// unaware of several boards ever ask for, stays the board that was chosen.
std::vector<UsbBoard> CDTV_EzUSBFX2_Direct_Quorvin::ListedBoards() const
{
    std::vector<UsbBoard> boards = transport_->Boards();
    const std::string open = transport_->Board().path;
    std::stable_partition(boards.begin(), boards.end(), [&](const UsbBoard& b) { return b.path == open; });
    return boards;
}

bool CDTV_EzUSBFX2_Direct_Quorvin::SwitchToBoard(uint32_t device)
{
    // A board unplugged while open is opened again once it is back, so that
    // connecting again is all the user has to do.
    if (transport_->DeviceGone()) {
        transport_->Close();
        return transport_->Open(ids_);
    }
    const std::vector<UsbBoard> boards = ListedBoards();
    if (device >= boards.size() || boards[device].path == transport_->Board().path)
        return true;
    transport_->Close();
    transport_->Choose(boards[device].path);
    return transport_->Open(ids_);
}

void CDTV_EzUSBFX2_Direct_Quorvin::Close()
{
    StopTransfer();
    transport_->Close();
}

int CDTV_EzUSBFX2_Direct_Quorvin::IsOpen() { return transport_->IsOpen() ? 1 : 0; }

// Every matching board on the bus is one entry of the list; a stack that
// cannot tell lists the open one.
uint32_t CDTV_EzUSBFX2_Direct_Quorvin::GetDeviceCount()
{
    return IsOpen() ? std::max<uint32_t>(1, static_cast<uint32_t>(transport_->Boards().size())) : 0;
}

// One board is "Torvex"; of several, each name carries its port path and
// serial so that the user can tell which socket is which.
int CDTV_EzUSBFX2_Direct_Quorvin::GetDeviceName(uint32_t index, char* buffer, uint32_t size)
{
    if (!IsOpen() || index >= GetDeviceCount())
        return 0;
    const std::vector<UsbBoard> boards = ListedBoards();
    std::string name = "Torvex";
    if (boards.size() > 1)
        name += " " + boards[index].path + (boards[index].serial.empty() ? "" : " " + boards[index].serial);
    CopyDeviceText(name.c_str(), buffer, size);
    return 1;
}

uint32_t CDTV_EzUSBFX2_Direct_Quorvin::GetEndpointCount(uint32_t) { return IsOpen() ? kEndpointCount : 0; }

int CDTV_EzUSBFX2_Direct_Quorvin::GetEndpointInfo(uint32_t, uint32_t index, EndpointInfo* info)
{
    if (!IsOpen() || !info)
        return 0;
    info->length = 7;
    info->descriptorType = 5;
    info->address = index == 0 ? kInEndpoint : kOutEndpoint;
    info->attributes = 2;
    info->maxPacketSize = 512;
    info->reserved1 = 0xBAAD;
    info->interval = 0;
    info->timeout = 10000;
    info->reserved2[0] = info->reserved2[1] = 0xBAADF00D;
    return 1;
}

char* CDTV_EzUSBFX2_Direct_Quorvin::GetStatusText(char* buffer, uint32_t size)
{
    if (IsOpen() && transport_->DeviceGone())
        CopyDeviceText(kUnpluggedText, buffer, size);
    else
        CDTV_Base::GetStatusText(buffer, size);
    return buffer;
}

int CDTV_EzUSBFX2_Direct_Quorvin::CheckEndpoint(uint32_t, uint8_t) { return IsOpen(); }

int CDTV_EzUSBFX2_Direct_Quorvin::IsTransferring() { return IsOpen() ? running_.load() : 0; }

int CDTV_EzUSBFX2_Direct_Quorvin::StartTransfer(uint32_t device, uint16_t inAddress, uint16_t outAddress)
{
    if (!IsOpen() || IsTransferring())
        return 0;
    if (!SwitchToBoard(device))
        return 0;
    auto requestParams = std::make_unique<DeviceThreadParams>();
    auto completeParams = std::make_unique<DeviceThreadParams>();
    stopEvent_ = std::make_unique<Event>(true, false);
    stopEvent_->SetWatcher([this] { WakeThreads(); });
    *requestParams = {this, stopEvent_.get(), {0, 0}};
    *completeParams = {this, stopEvent_.get(), {0, 0}};

    bool inMatched = false, outMatched = false;
    for (uint32_t i = 0; i < GetEndpointCount(device); ++i) {
        EndpointInfo info{};
        if (!GetEndpointInfo(device, i, &info))
            continue;
        inMatched |= info.address == inAddress;
        outMatched |= info.address == outAddress;
    }
    running_ = 1;
    if (inMatched)
        requestParams->endpoints[0] = static_cast<uint8_t>(inAddress);
    if (outMatched)
        requestParams->endpoints[1] = static_cast<uint8_t>(outAddress);

    {
        std::lock_guard lock(listLock_);
        for (uint32_t i = 0; i < kRecordCount; ++i)
            freeList_.push_back(std::make_shared<TransferRecord>());
    }
    ResetStatistics();
    try {
        requestThread_ = std::thread(&CDTV_Base::RequestThreadEntry, std::move(requestParams));
        completeThread_ = std::thread(&CDTV_Base::CompleteThreadEntry, std::move(completeParams));
    } catch (const std::system_error&) {
        // A thread could not be made: stop whichever one runs and undo the start.
        stopEvent_->Set();
        JoinThreads();
        ReleaseRecords();
        stopEvent_->SetWatcher(nullptr);
        stopEvent_.reset();
        running_ = 0;
        return 0;
    }
    return 1;
}

int CDTV_EzUSBFX2_Direct_Quorvin::StopTransfer()
{
    if (!IsTransferring())
        return 0;
    stopEvent_->Set();
    // Every wait inside the threads is bounded (1000 ms per transfer or
    // control request), so they end well within the thread wait; a thread
    // cannot be killed safely here, so they are joined.
    JoinThreads();
    running_ = 0;
    ReleaseRecords();
    stopEvent_->SetWatcher(nullptr);
    stopEvent_.reset();
    return 1;
}

void CDTV_EzUSBFX2_Direct_Quorvin::JoinThreads()
{
    if (requestThread_.joinable())
        requestThread_.join();
    if (completeThread_.joinable())
        completeThread_.join();
}

// Records are shared with the transport while it holds them, so dropping ours
// never frees a buffer that the USB stack may still write into. A record the
// stack still holds must not call back into this device when it lets go
// later; the watchers are removed outside the list lock, which they take.
void CDTV_EzUSBFX2_Direct_Quorvin::ReleaseRecords()
{
    std::deque<RecordPtr> records;
    {
        std::lock_guard lock(listLock_);
        for (auto* list : {&freeList_, &pendingList_, &cancelledList_}) {
            std::move(list->begin(), list->end(), std::back_inserter(records));
            list->clear();
        }
    }
    for (const RecordPtr& record : records)
        record->done.SetWatcher(nullptr);
}

void CDTV_EzUSBFX2_Direct_Quorvin::WakeThreads()
{
    // Taking the lock orders the wake after a waiter's last look at the lists.
    std::lock_guard lock(listLock_);
    freeReady_.notify_all();
    pendingReady_.notify_all();
}

void CDTV_EzUSBFX2_Direct_Quorvin::SendFirmwareInit(uint8_t outAddress, Event& stop)
{
    static const uint8_t kReset[] = {0x80, 0x00};
    static const uint8_t kStart[] = {0x8B};
    static const uint8_t kRun[] = {0x80, 0x01};
    transport_->BulkWrite(outAddress, kReset, sizeof kReset, kTransferWaitMs);
    transport_->BulkWrite(outAddress, kStart, sizeof kStart, kTransferWaitMs);
    // Only the first byte of the last command goes to the board.
    transport_->BulkWrite(outAddress, kRun, 1, kTransferWaitMs);
    // A stop during the settling time ends it.
    stop.Wait(kFirmwareSettleMs);
}

uint32_t CDTV_EzUSBFX2_Direct_Quorvin::RequestThreadProc(DeviceThreadParams* params)
{
    const uint8_t in = params->endpoints[0];
    const uint8_t out = params->endpoints[1];
    if (firmwareInit_ && out != 0)
        SendFirmwareInit(out, *params->stopEvent);
    transport_->SetTransferSize(in, kTransferSize);
    // Sleeps until a record is free: a completion or a released cancelled
    // record wakes it, so requests go out as soon as they can.
    while (RecordPtr record = TakeFreeRecord(*params->stopEvent)) {
        // A board that is gone takes no more requests; issuing them would
        // only count a failure per record and second until the stop.
        if (transport_->DeviceGone()) {
            ReturnRecord(std::move(record));
            params->stopEvent->Wait(kTransferWaitMs);
            continue;
        }
        IssueRequest(record, in);
        // Refused because the board has just gone: nothing to wait for.
        if (!record->submitted && transport_->DeviceGone())
            ReturnRecord(std::move(record));
        else
            AppendPending(std::move(record));
    }
    transport_->AbortPipe(in);
    transport_->AbortPipe(out);
    return 1;
}

// A request that the transport refuses is still queued: it times out and
// counts as failed like any other.
void CDTV_EzUSBFX2_Direct_Quorvin::IssueRequest(const RecordPtr& record, uint8_t inAddress)
{
    if (record->watched) {
        record->done.SetWatcher(nullptr);
        record->watched = false;
    }
    record->done.Reset();
    record->endpoint = inAddress;
    record->requestedLength = kTransferSize;
    record->actualLength = 0;
    record->status = UsbStatus::Pending;
    record->submitted = transport_->IsOpen() && transport_->SubmitBulkIn(record);
}

uint32_t CDTV_EzUSBFX2_Direct_Quorvin::CompleteThreadProc(DeviceThreadParams* params)
{
    // Set when, after the stop, a request has not come back within its wait:
    // the pipes are aborted by then, so the stack is not going to return the
    // others either, and waiting for each in turn would only hold up the stop.
    bool stalled = false;
    // Each wait is woken by its producer: an issued request, the transfer's
    // completion, or the stop.
    while (RecordPtr record = TakePendingRecord(*params->stopEvent)) {
        const bool stopping = params->stopEvent->IsSet();
        if (!CollectRequest(record, stalled ? 0 : kTransferWaitMs)) {
            stalled |= stopping;
            WatchRelease(record);
        }
        ReturnRecord(std::move(record));
    }
    return 1;
}

void CDTV_EzUSBFX2_Direct_Quorvin::WatchRelease(const RecordPtr& record)
{
    record->watched = true;
    record->done.SetWatcher([this] { WakeThreads(); });
}

bool CDTV_EzUSBFX2_Direct_Quorvin::CollectRequest(const RecordPtr& record, uint32_t waitMs)
{
    if (record->done.Wait(waitMs)) {
        if (record->status == UsbStatus::Completed)
            DeliverTransfer(record->buffer.get(), record->actualLength);
        else
            CountFailedTransfer();
        return true;
    }
    CountFailedTransfer();
    // The stack may still own the buffer: ask it to let go; the record stays
    // out of circulation until it has.
    if (record->submitted)
        transport_->Cancel(record);
    return false;
}

void CDTV_EzUSBFX2_Direct_Quorvin::RecoverCancelledRecords()
{
    for (auto it = cancelledList_.begin(); it != cancelledList_.end();) {
        if ((*it)->Released()) {
            freeList_.push_back(std::move(*it));
            it = cancelledList_.erase(it);
        } else {
            ++it;
        }
    }
}

CDTV_EzUSBFX2_Direct_Quorvin::RecordPtr CDTV_EzUSBFX2_Direct_Quorvin::TakeFreeRecord(const Event& stop)
{
    std::unique_lock lock(listLock_);
    freeReady_.wait(lock, [&] {
        RecoverCancelledRecords();
        return stop.IsSet() || !freeList_.empty();
    });
    if (stop.IsSet())
        return nullptr;
    RecordPtr record = std::move(freeList_.front());
    freeList_.pop_front();
    return record;
}

CDTV_EzUSBFX2_Direct_Quorvin::RecordPtr CDTV_EzUSBFX2_Direct_Quorvin::TakePendingRecord(const Event& stop)
{
    std::unique_lock lock(listLock_);
    pendingReady_.wait(lock, [&] { return stop.IsSet() || !pendingList_.empty(); });
    // After the stop the requests still pending are collected all the same.
    if (pendingList_.empty())
        return nullptr;
    RecordPtr record = std::move(pendingList_.front());
    pendingList_.pop_front();
    return record;
}

void CDTV_EzUSBFX2_Direct_Quorvin::AppendPending(RecordPtr record)
{
    std::lock_guard lock(listLock_);
    pendingList_.push_back(std::move(record));
    pendingReady_.notify_one();
}

void CDTV_EzUSBFX2_Direct_Quorvin::ReturnRecord(RecordPtr record)
{
    std::lock_guard lock(listLock_);
    if (record->Released())
        freeList_.push_back(std::move(record));
    else
        cancelledList_.push_back(std::move(record));
    freeReady_.notify_one();
}

}  // namespace torvex
