/*
 * Finds boards by USB id, opens the chosen one, and runs reads on it in the background while
 * writes block their caller. Open goes through OpenChosen and Claim, then starts a thread in
 * EventLoop, which drives the completions. SubmitBulkIn files each request in inFlight_; libusb
 * reports its end to OnTransferDone, and Complete takes it out, fills in the result and sets done.
 * mutex_ guards that map between submitting, cancelling and completing threads. Close waits for
 * the map to empty before it stops the thread and lets Shutdown free the handle and the context.
 */
#include "platform/LibusbTransport.h"

#include "platform/Debug.h"

#include <libusb.h>

#include <algorithm>

namespace torvex {

namespace {

// Claim and Shutdown must name the same interface.
constexpr int kInterface = 0;

// Time-outs, stalls and overflows have no status of their own here and come out as Failed.
UsbStatus StatusOf(int transferStatus)
{
    switch (transferStatus) {
    case LIBUSB_TRANSFER_COMPLETED:
        return UsbStatus::Completed;
    case LIBUSB_TRANSFER_CANCELLED:
        return UsbStatus::Cancelled;
    case LIBUSB_TRANSFER_NO_DEVICE:
        return UsbStatus::NoDevice;
    default:
        return UsbStatus::Failed;
    }
}

}  // namespace

LibusbTransport::~LibusbTransport() { Close(); }

// Turns down a second Open without touching the board in use or openError_.
bool LibusbTransport::Open(const std::vector<UsbId>& ids)
{
    if (open_)
        return false;
    // The answer if libusb_init fails; OpenChosen and Claim put a closer reason in its place.
    openError_ = UsbOpenError::Other;
    if (libusb_init(&context_) != 0) {
        context_ = nullptr;
        return false;
    }
    if (!OpenChosen(ids)) {
        // Close would do nothing here, since open_ is still false; Shutdown frees whatever part
        // was set up.
        Shutdown();
        return false;
    }
    // Both flags may be left over from an earlier session, and the loop reads quit_ as soon as the
    // thread starts.
    quit_ = false;
    gone_ = false;
    eventThread_ = std::thread([this] { EventLoop(); });
    open_ = true;
    openError_ = UsbOpenError::None;
    return true;
}

namespace {

// The boards of the list with a matching id, each with the device it came
// from (referenced: the caller unrefs what it keeps).
struct Found {
    UsbBoard board;
    libusb_device* device;
    std::vector<int> place;  // bus, then the ports: the order of the list
};

// The bus number followed by the port at each hub on the way to the device. When libusb gives no
// ports, or an error as a negative n, the bus stands alone.
std::vector<int> PlaceOf(libusb_device* device)
{
    uint8_t ports[8];
    const int n = libusb_get_port_numbers(device, ports, sizeof ports);
    std::vector<int> place{libusb_get_bus_number(device)};
    for (int i = 0; i < n; ++i)
        place.push_back(ports[i]);
    return place;
}

// Bus 1 with ports 2 and 4 becomes "1-2.4". place must hold at least the bus, which PlaceOf sees
// to.
std::string PathOf(const std::vector<int>& place)
{
    std::string path = std::to_string(place[0]);
    for (size_t i = 1; i < place.size(); ++i)
        path += (i == 1 ? "-" : ".") + std::to_string(place[i]);
    return path;
}

// The serial string needs the board opened; a board that cannot be opened
// is listed without one.
std::string SerialOf(libusb_device* device, uint8_t index)
{
    libusb_device_handle* handle = nullptr;
    // Index 0 in a USB descriptor means that there is no such string, so the board need not be
    // opened.
    if (index == 0 || libusb_open(device, &handle) != 0)
        return "";
    unsigned char text[128] = {};
    // On failure n is negative, the loop below does not run and the serial stays empty.
    const int n = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
    libusb_close(handle);
    std::string serial;
    // The board's text is shown and matched: nothing in it may steer a terminal.
    for (int i = 0; i < n && i < static_cast<int>(sizeof text); ++i)
        serial += text[i] > 0x20 && text[i] < 0x7F ? static_cast<char>(text[i]) : '?';
    return serial;
}

std::vector<UsbBoard> BoardsOf(const std::vector<Found>& found)
{
    std::vector<UsbBoard> boards;
    for (const Found& f : found)
        boards.push_back(f.board);
    return boards;
}

std::vector<Found> FindBoards(libusb_context* context, const std::vector<UsbId>& ids)
{
    std::vector<Found> found;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    // A failed listing gives a negative count, which skips the loop and leaves list null.
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != 0)
            continue;
        const UsbId id{d.idVendor, d.idProduct};
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            continue;
        const std::vector<int> place = PlaceOf(list[i]);
        // Takes a reference of its own, because freeing the list below drops the one that the list
        // holds.
        found.push_back({{PathOf(place), SerialOf(list[i], d.iSerialNumber), id}, libusb_ref_device(list[i]), place});
    }
    if (list)
        libusb_free_device_list(list, 1);
    // Compares numbers, not text, so port 2 comes before port 10, and the order does not depend on
    // how libusb lists the devices.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.place < b.place; });
    return found;
}

// Has to run before libusb_exit on the context that the devices came from.
void Unref(std::vector<Found>& found)
{
    for (Found& f : found)
        libusb_unref_device(f.device);
    found.clear();
}

UsbOpenError ErrorOf(int rc)
{
    switch (rc) {
    case LIBUSB_ERROR_ACCESS:
        return UsbOpenError::Permission;
    case LIBUSB_ERROR_BUSY:
        return UsbOpenError::Busy;
    case LIBUSB_ERROR_NO_DEVICE:
    // Also the value OpenChosen starts from, so a choice that matches no board is reported as
    // NoDevice.
    case LIBUSB_ERROR_NOT_FOUND:
        return UsbOpenError::NoDevice;
    default:
        return UsbOpenError::Other;
    }
}

}  // namespace

// Works in a context of its own, so context_ and a board that is already open are left alone. The
// boards are copied out before the devices and the context go.
std::vector<UsbBoard> LibusbTransport::Enumerate(const std::vector<UsbId>& ids)
{
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0)
        return {};
    std::vector<Found> found = FindBoards(context, ids);
    const std::vector<UsbBoard> boards = BoardsOf(found);
    Unref(found);
    libusb_exit(context);
    return boards;
}

bool LibusbTransport::OpenChosen(const std::vector<UsbId>& ids)
{
    std::vector<Found> found = FindBoards(context_, ids);
    // Keeps the order of found, so the one index from ChooseBoard fits both lists; a negative
    // index means that none was chosen.
    boards_ = BoardsOf(found);
    const int chosen = ChooseBoard(boards_, choice_);
    int rc = LIBUSB_ERROR_NOT_FOUND;
    if (chosen >= 0) {
        rc = libusb_open(found[static_cast<size_t>(chosen)].device, &handle_);
        board_ = boards_[static_cast<size_t>(chosen)];
    }
    // The open handle holds its own reference to its device, so all of these can go.
    Unref(found);
    if (rc != 0) {
        handle_ = nullptr;
        openError_ = ErrorOf(rc);
        return false;
    }
    return Claim();
}

// On failure handle_ stays open; Open then calls Shutdown, which closes it and, as claimed_ is
// false, releases no interface.
bool LibusbTransport::Claim()
{
    // A kernel driver bound to the board would keep us from claiming it.
    libusb_set_auto_detach_kernel_driver(handle_, 1);
    const int rc = libusb_claim_interface(handle_, kInterface);
    if (rc != 0) {
        DebugLog("usb: cannot claim the interface: %s\n", libusb_error_name(rc));
        openError_ = ErrorOf(rc);
        return false;
    }
    claimed_ = true;
    return true;
}

void LibusbTransport::EventLoop()
{
    while (!quit_) {
        // Waits at most 100 ms, so quit_ is noticed even when no event comes in.
        timeval tv{0, 100000};
        libusb_handle_events_timeout_completed(context_, &tv, nullptr);
    }
}

// The thread must outlive the cancelled transfers, since it delivers their completions; quit_ is
// therefore set only after the wait. The wait gives up mutex_, which Complete needs to empty the
// map.
void LibusbTransport::Close()
{
    if (!open_)
        return;
    {
        std::unique_lock lock(mutex_);
        CancelAllLocked();
        // Every cancelled transfer calls back through the event thread; only
        // then may the board be closed and the transfers freed.
        idle_.wait(lock, [this] { return inFlight_.empty(); });
    }
    quit_ = true;
    // Wakes the thread from its wait, so that join need not sit out the rest of the 100 ms.
    libusb_interrupt_event_handler(context_);
    eventThread_.join();
    open_ = false;
    Shutdown();
}

// Undoes the opening in reverse: interface, handle, context. Each step checks its own state, so it
// also serves an Open that stopped half-way.
void LibusbTransport::Shutdown()
{
    if (claimed_)
        libusb_release_interface(handle_, kInterface);
    claimed_ = false;
    if (handle_)
        libusb_close(handle_);
    handle_ = nullptr;
    if (context_)
        libusb_exit(context_);
    context_ = nullptr;
}

bool LibusbTransport::IsOpen() const { return open_; }

bool LibusbTransport::DeviceGone() const { return gone_; }

// Blocks until the transfer ends. Clearing the top bit selects the OUT direction, so 0x81 and 0x01
// both write to endpoint 1. A transfer that times out gives -1 even if some bytes went out.
int32_t LibusbTransport::BulkWrite(uint8_t endpoint, const uint8_t* data, uint32_t length, uint32_t timeoutMs)
{
    if (!open_)
        return -1;
    int written = 0;
    const int rc = libusb_bulk_transfer(handle_, static_cast<unsigned char>(endpoint & 0x7F),
                                        const_cast<unsigned char*>(data), static_cast<int>(length), &written,
                                        timeoutMs);
    return rc == 0 ? written : -1;
}

// libusb sets the length per transfer, so there is nothing to tell the stack;
// the call still reports the five bytes of the driver's size record.
int32_t LibusbTransport::SetTransferSize(uint8_t, uint32_t) { return open_ ? 5 : -1; }

bool LibusbTransport::SubmitBulkIn(const std::shared_ptr<UsbRequest>& request)
{
    if (!open_ || gone_ || !request || request->requestedLength > request->capacity)
        return false;
    // Held until the request is in inFlight_: a transfer may finish at once, and Complete would
    // otherwise find no entry and never set done.
    std::lock_guard lock(mutex_);
    // A request has one buffer and one result, so it cannot be in flight twice.
    if (inFlight_.count(request.get()))
        return false;
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (!transfer)
        return false;
    // Setting the top bit selects the IN direction. The final 0 means no time limit: the read
    // stays pending until it completes, fails or is cancelled.
    libusb_fill_bulk_transfer(transfer, handle_, static_cast<unsigned char>(request->endpoint | 0x80),
                              request->buffer.get(), static_cast<int>(request->requestedLength),
                              &LibusbTransport::OnTransferDone, this, 0);
    transfer->user_data = this;
    const int rc = libusb_submit_transfer(transfer);
    if (rc != 0) {
        // A board that went while nothing was in flight is only noticed here.
        if (rc == LIBUSB_ERROR_NO_DEVICE)
            gone_ = true;
        libusb_free_transfer(transfer);
        return false;
    }
    // The stored shared_ptr keeps the request and its buffer alive while libusb writes into it,
    // even if the caller lets go.
    inFlight_[request.get()] = {request, transfer};
    return true;
}

void LibusbTransport::OnTransferDone(libusb_transfer* transfer)
{
    static_cast<LibusbTransport*>(transfer->user_data)->Complete(transfer);
}

void LibusbTransport::Complete(libusb_transfer* transfer)
{
    std::shared_ptr<UsbRequest> request;
    {
        std::lock_guard lock(mutex_);
        // The map is keyed by request, so the transfer has to be searched for.
        for (auto it = inFlight_.begin(); it != inFlight_.end(); ++it) {
            if (it->second.transfer == transfer) {
                request = std::move(it->second.request);
                inFlight_.erase(it);
                break;
            }
        }
        if (transfer->status == LIBUSB_TRANSFER_NO_DEVICE)
            gone_ = true;
        // Bytes that arrived before a cancel or an error are not reported: the length is 0 unless
        // the status is Completed.
        if (request) {
            request->status = StatusOf(transfer->status);
            request->actualLength = request->status == UsbStatus::Completed
                                        ? static_cast<uint32_t>(transfer->actual_length)
                                        : 0;
        }
        // Freed under the same lock that removed the entry, so Cancel and AbortPipe cannot reach a
        // freed transfer.
        libusb_free_transfer(transfer);
        if (inFlight_.empty())
            idle_.notify_all();
    }
    // Comes last, when status and length are written and the entry is gone, so a woken waiter may
    // submit the same request again.
    if (request)
        request->done.Set();
}

// Only asks for the cancel: the request stays in flight until Complete reports it. One that has
// already finished is not found, and nothing happens.
void LibusbTransport::Cancel(const std::shared_ptr<UsbRequest>& request)
{
    std::lock_guard lock(mutex_);
    auto it = inFlight_.find(request.get());
    if (it != inFlight_.end())
        libusb_cancel_transfer(it->second.transfer);
}

void LibusbTransport::AbortPipe(uint8_t endpoint)
{
    std::lock_guard lock(mutex_);
    for (auto& [request, f] : inFlight_) {
        // Compares endpoint numbers without the direction bit, so 0x81 and 0x01 stop the same
        // reads.
        if ((request->endpoint & 0x7F) == (endpoint & 0x7F))
            libusb_cancel_transfer(f.transfer);
    }
}

// The caller holds mutex_. Entries stay in the map, for Complete to remove one by one.
void LibusbTransport::CancelAllLocked()
{
    for (auto& entry : inFlight_)
        libusb_cancel_transfer(entry.second.transfer);
}

}  // namespace torvex
