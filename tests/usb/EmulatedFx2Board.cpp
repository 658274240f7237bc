/*
 * Emulates a USB board behind a umockdev test bed by answering the usbfs ioctls that libusb makes
 * on its device node. Submitted URBs go into one of two queues: bulk-IN transfers wait in inQueue_
 * until the script, the source and the pace let them finish, while control, bulk-OUT and cancelled
 * ones go to doneQueue_, ready to be reaped. A reap takes an URB off the queues, writes its result
 * into the host's memory and drops its references. The queues, counters and script position are
 * shared with the test's own calls under mutex_, and changed_ wakes those waiting for progress.
 */
#include "EmulatedFx2Board.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Bit 7 of an endpoint address gives the direction: 0x86 is endpoint 6 towards the host, 0x04 is
// endpoint 4 towards the board.
constexpr uint8_t kInEndpoint = 0x86;
constexpr uint8_t kOutEndpoint = 0x04;
constexpr uint8_t kSerialIndex = 3;

// USB descriptors are little-endian, so the low byte goes first: 0x0200 becomes 00 02.
void Put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x & 0xFF));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

// A string descriptor: length, type 3, the text in UTF-16LE (ASCII here).
std::vector<uint8_t> StringDescriptor(const std::string& text)
{
    // Two header bytes plus two per character: "FX2 tuner" has 9 characters and gives 20. The
    // length is a single byte, so the text may have at most 126 characters.
    std::vector<uint8_t> d{static_cast<uint8_t>(2 + 2 * text.size()), 3};
    for (char c : text)
        Put16(d, static_cast<uint8_t>(c));
    return d;
}

// Follows the pointer stored at offset in data and maps length bytes of the host's memory behind
// it. The caller owns the reference it gets and must unref it. On failure the result is null,
// which the ioctl handlers turn into EFAULT.
UMockdevIoctlData* Resolve(UMockdevIoctlData* data, size_t offset, size_t length)
{
    GError* error = nullptr;
    UMockdevIoctlData* child = umockdev_ioctl_data_resolve(data, offset, length, &error);
    if (error) {
        std::fprintf(stderr, "emulated board: cannot read the caller's memory: %s\n", error->message);
        g_error_free(error);
        return nullptr;
    }
    return child;
}

// Reads the ioctl argument as a plain number instead of following it as a pointer. The copy is
// bounded by both sizes, and bytes not supplied stay zero.
unsigned long ArgValue(UMockdevIoctlData* arg)
{
    unsigned long value = 0;
    std::memcpy(&value, arg->data, std::min(sizeof value, static_cast<size_t>(arg->data_len)));
    return value;
}

void Reply(UMockdevIoctlClient* client, long result, int error = 0)
{
    umockdev_ioctl_client_complete(client, result, error);
}

}  // namespace

EmulatedFx2Board::EmulatedFx2Board(UsbTestbed& bed, Config config, std::vector<uint8_t> source, BoardScript script)
    : bed_(bed), config_(std::move(config)), source_(std::move(source)), script_(std::move(script))
{
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", config_.bus, config_.port + 1);
    devNode_ = node;
    AddToSysfs();
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedFx2Board::OnIoctl), this);
    g_signal_connect(handler_, "client-vanished", G_CALLBACK(&EmulatedFx2Board::OnVanished), this);
    GError* error = nullptr;
    // A constructor that throws gets no destructor call, so the handler has to be released here
    // before the exception leaves.
    if (!umockdev_testbed_attach_ioctl(bed_.Get(), devNode_.c_str(), handler_, &error)) {
        const std::string why = error ? error->message : "unknown";
        g_clear_error(&error);
        g_object_unref(handler_);
        throw std::runtime_error("cannot attach the emulated board: " + why);
    }
}

EmulatedFx2Board::~EmulatedFx2Board()
{
    // Detach before the queues are emptied, so that no new ioctl on the node adds to them
    // meanwhile.
    umockdev_testbed_detach_ioctl(bed_.Get(), devNode_.c_str(), nullptr);
    g_object_unref(handler_);
    std::lock_guard lock(mutex_);
    for (Urb& urb : inQueue_)
        Free(urb);
    for (Urb& urb : doneQueue_)
        Free(urb);
    // The path is empty after Unplug, which has already removed the entry.
    if (!sysPath_.empty())
        umockdev_testbed_remove_device(bed_.Get(), sysPath_.c_str());
}

// The board's entry as the kernel writes it under sysfs and udev records it,
// in umockdev's record format: P the device path, N the node under /dev, E
// the udev properties, A the attributes, H a binary attribute in hex.
void EmulatedFx2Board::AddToSysfs()
{
    const std::string bus = std::to_string(config_.bus);
    const std::string dev = std::to_string(config_.port + 1);
    char ids[32];
    std::snprintf(ids, sizeof ids, "%04x", config_.vendor);
    const std::string vid = ids;
    std::snprintf(ids, sizeof ids, "%04x", config_.product);
    const std::string pid = ids;
    std::string hex;
    for (uint8_t b : Descriptors()) {
        std::snprintf(ids, sizeof ids, "%02x", b);
        hex += ids;
    }
    // Bus 1 and port 1, for example, give address 2, the node bus/usb/001/002 and the device
    // number 189:1. As the address is port + 1, the minor's "address - 1" is simply the port.
    const std::string node = devNode_.substr(5);  // without "/dev/"
    // usbfs nodes are character devices of major 189, minor (bus - 1) * 128 + address - 1.
    const std::string devNumbers = "189:" + std::to_string((config_.bus - 1) * 128 + config_.port);
    // Kept as a member because removal needs the full path; the record wants it without the
    // leading "/sys", hence substr(4) below.
    sysPath_ = "/sys/devices/pci0000:00/0000:00:14.0/usb" + bus + "/" + DevicePath();
    // The doubled backslash puts a literal \n into the record, which umockdev turns into the
    // newline that ends a sysfs attribute. A real newline there would end the record line instead.
    std::string record = "P: " + sysPath_.substr(4) + "\nN: " + node + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n" +
                         "E: DEVNAME=" + devNode_ + "\nE: BUSNUM=" + bus + "\nE: DEVNUM=" + dev + "\n" +
                         "A: busnum=" + bus + "\\n\nA: devnum=" + dev + "\\n\nA: speed=480\\n\n" +
                         "A: bConfigurationValue=1\\n\nA: idVendor=" + vid + "\\n\nA: idProduct=" + pid + "\\n\n" +
                         "A: dev=" + devNumbers + "\\n\nH: descriptors=" + hex + "\n";
    if (!config_.serial.empty())
        record += "A: serial=" + config_.serial + "\\n\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(bed_.Get(), (record + "\n").c_str(), &error)) {
        const std::string why = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("cannot add the emulated board: " + why);
    }
    // With mode 0 an ordinary user can see the board but not open it. The node is a file under the
    // test bed's root directory, so the path must be prefixed with that.
    if (!config_.readable) {
        gchar* root = umockdev_testbed_get_root_dir(bed_.Get());
        const std::string file = std::string(root) + devNode_;
        g_free(root);
        ::chmod(file.c_str(), 0);
    }
}

// Builds the device descriptor followed directly by the configuration, as sysfs presents them.
// AnswerControl cuts this at byte 18, so the first part must keep exactly that length: 8 bytes
// here, 6 from the three Put16 calls and 4 more.
std::vector<uint8_t> EmulatedFx2Board::Descriptors() const
{
    std::vector<uint8_t> d{18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64};
    Put16(d, config_.vendor);
    Put16(d, config_.product);
    Put16(d, 0x0000);
    // String indexes for manufacturer, product and serial, then the number of configurations.
    // Index 0 tells the host that there is no serial, matching the stall AnswerControl gives for
    // it.
    d.insert(d.end(), {1, 2, static_cast<uint8_t>(config_.serial.empty() ? 0 : kSerialIndex), 1});
    // Configuration 1: one vendor-specific interface with the two bulk pipes.
    d.insert(d.end(), {9, 2, 32, 0, 1, 1, 0, 0x80, 250});
    d.insert(d.end(), {9, 4, 0, 0, 2, 0xFF, 0, 0, 0});
    // The packet size 00 02 is 512 bytes, the bulk size at high speed, in keeping with speed=480
    // in the sysfs record.
    d.insert(d.end(), {7, 5, kInEndpoint, 2, 0x00, 0x02, 0});
    d.insert(d.end(), {7, 5, kOutEndpoint, 2, 0x00, 0x02, 0});
    return d;
}

int EmulatedFx2Board::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    static_cast<EmulatedFx2Board*>(self)->Handle(client);
    // TRUE tells umockdev that the request is dealt with here, including those answered with an
    // error.
    return TRUE;
}

void EmulatedFx2Board::OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    static_cast<EmulatedFx2Board*>(self)->DropClient(client);
}

// A closed file takes its URBs with it.
void EmulatedFx2Board::DropClient(const UMockdevIoctlClient* client)
{
    std::lock_guard lock(mutex_);
    for (std::deque<Urb>* queue : {&inQueue_, &doneQueue_}) {
        for (auto it = queue->begin(); it != queue->end();) {
            if (it->owner != client) {
                ++it;
                continue;
            }
            // inFlight counts the URBs in inQueue_ alone; those in doneQueue_ have already left
            // the count.
            if (queue == &inQueue_)
                --counters_.inFlight;
            Free(*it);
            it = queue->erase(it);
        }
    }
    changed_.notify_all();
}

void EmulatedFx2Board::Handle(UMockdevIoctlClient* client)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    {
        // Reaps still pass once the board is gone, because the host must collect its outstanding
        // URBs and Unplug waits for that. The lock covers just this check, since the handlers
        // below take it themselves.
        std::lock_guard lock(mutex_);
        if (gone_ && request != USBDEVFS_REAPURB && request != USBDEVFS_REAPURBNDELAY)
            return Reply(client, -1, ENODEV);
    }
    switch (request) {
    case USBDEVFS_SUBMITURB:
        return Submit(client);
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        return Reap(client);
    case USBDEVFS_DISCARDURB:
        return Discard(client);
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* caps = Resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(uint32_t));
        if (!caps)
            return Reply(client, -1, EFAULT);
        // One URB per transfer, whatever its length, as current kernels do.
        uint32_t value = USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_CONTINUATION;
        umockdev_ioctl_data_update(caps, 0, reinterpret_cast<guint8*>(&value), sizeof value);
        Reply(client, 0);
        g_object_unref(caps);
        return;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:
        // A busy board refuses the claim as if another program held the interface.
        return config_.busy ? Reply(client, -1, EBUSY) : Reply(client, 0);
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:  // no kernel driver is bound to disconnect
        return Reply(client, -1, ENODATA);
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    // Success is enough here: a Stall step ends transfers with -EPIPE but leaves no halted state
    // to clear.
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESET:
    case USBDEVFS_CONNECTINFO:
        return Reply(client, 0);
    default:
        // Printed so that a request the emulation does not know shows up in the test output, not
        // just as a failed call in the host.
        std::fprintf(stderr, "emulated board: ioctl 0x%lx not served\n", request);
        return Reply(client, -1, ENOTTY);
    }
}

// Maps the host's URB and its buffer, then sorts it by type and endpoint. The queued copy takes
// over both references, so the local one is freed only on the error paths.
void EmulatedFx2Board::Submit(UMockdevIoctlClient* client)
{
    Urb urb;
    urb.urb = Resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(usbdevfs_urb));
    if (!urb.urb)
        return Reply(client, -1, EFAULT);
    const auto* raw = reinterpret_cast<const usbdevfs_urb*>(urb.urb->data);
    urb.type = raw->type;
    urb.endpoint = raw->endpoint;
    urb.continuation = (raw->flags & USBDEVFS_URB_BULK_CONTINUATION) != 0;
    // The URB's address in the host's memory, by which Discard later finds it.
    urb.address = urb.urb->client_addr;
    urb.owner = client;
    // Checked before the cast to size_t, which would turn a negative length into a huge one.
    if (raw->buffer_length < 0) {
        Free(urb);
        return Reply(client, -1, EINVAL);
    }
    urb.buffer = Resolve(urb.urb, offsetof(usbdevfs_urb, buffer), static_cast<size_t>(raw->buffer_length));
    if (!urb.buffer) {
        Free(urb);
        return Reply(client, -1, EFAULT);
    }
    std::lock_guard lock(mutex_);
    if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
        AnswerControl(urb);
        doneQueue_.push_back(urb);
    } else if (urb.type == USBDEVFS_URB_TYPE_BULK && urb.endpoint == kOutEndpoint) {
        // The bytes are copied, so Commands can still return them after the URB has been freed.
        commands_.emplace_back(urb.buffer->data, urb.buffer->data + urb.buffer->data_len);
        urb.actualLength = urb.buffer->data_len;
        doneQueue_.push_back(urb);
    } else if (urb.type == USBDEVFS_URB_TYPE_BULK && urb.endpoint == kInEndpoint) {
        // The first bulk-IN URB starts the clock that DueTime measures from, so time before
        // streaming earns no data.
        if (!streaming_) {
            streaming_ = true;
            paceStart_ = Clock::now();
        }
        inQueue_.push_back(urb);
        ++counters_.inFlight;
    } else {
        Free(urb);
        return Reply(client, -1, EINVAL);
    }
    changed_.notify_all();
    Reply(client, 0);
}

// Answers the standard requests libusb makes on endpoint 0 (descriptors);
// anything else stalls, as a board without vendor requests does.
void EmulatedFx2Board::AnswerControl(Urb& urb)
{
    const uint8_t* setup = urb.buffer->data;
    // A setup packet is 8 bytes; 0x80 with request 6 is a standard GET_DESCRIPTOR to the device.
    // This check also keeps data_len - 8 below from going negative.
    if (urb.buffer->data_len < 8 || setup[0] != 0x80 || setup[1] != 6) {
        urb.status = -EPIPE;
        return;
    }
    const uint8_t type = setup[3], index = setup[2];
    // The length the host asked for, low byte first: FF 00 is 255.
    const size_t wanted = static_cast<size_t>(setup[6] | setup[7] << 8);
    std::vector<uint8_t> answer;
    std::vector<uint8_t> all = Descriptors();
    if (type == 1)
        answer.assign(all.begin(), all.begin() + 18);
    else if (type == 2)
        answer.assign(all.begin() + 18, all.end());
    else if (type == 3 && index == 0)
        answer = {4, 3, 0x09, 0x04};
    else if (type == 3 && index == 1)
        answer = StringDescriptor("Torvex");
    else if (type == 3 && index == 2)
        answer = StringDescriptor("FX2 tuner");
    else if (type == 3 && index == kSerialIndex && !config_.serial.empty())
        answer = StringDescriptor(config_.serial);
    else {
        urb.status = -EPIPE;
        return;
    }
    // A reply is cut to what was asked and to the room behind the setup packet. Asked for 9 bytes
    // of configuration, the board sends the 9-byte header, from which the host learns the total of
    // 32. actualLength leaves out the setup bytes.
    const size_t n = std::min({answer.size(), wanted, static_cast<size_t>(urb.buffer->data_len - 8)});
    umockdev_ioctl_data_update(urb.buffer, 8, answer.data(), static_cast<gint>(n));
    urb.actualLength = static_cast<int>(n);
}

// The device node of the test bed always polls ready, so libusb asks again
// at once whenever nothing was there. A non-blocking reap that finds nothing
// is therefore held until the next transfer is due (at most a couple of
// milliseconds) before it says so: the host's event thread then waits as it
// would in poll on a real board, instead of spinning.
void EmulatedFx2Board::Reap(UMockdevIoctlClient* client)
{
    Urb urb;
    {
        std::unique_lock lock(mutex_);
        // Two passes: try, wait once, try again. Waiting releases the mutex, so submits and
        // cancels go on meanwhile, and any of them may end the wait early.
        for (int pass = 0;; ++pass) {
            if (TakeReadyLocked(client, urb))
                break;
            if (pass == 1)
                return Reply(client, -1, gone_ ? ENODEV : EAGAIN);
            changed_.wait_until(lock, NextDueLocked());
        }
    }
    // The URB is in neither queue by now, so it can be delivered without the lock.
    Deliver(client, urb);
}

// Finished URBs go first, so cancelled ones come back even during a silence. Otherwise only the
// front of inQueue_ is tried; if it belongs to another client, this one gets nothing yet. The
// caller holds the mutex.
bool EmulatedFx2Board::TakeReadyLocked(const UMockdevIoctlClient* client, Urb& urb)
{
    const auto mine = [client](const Urb& u) { return u.owner == client; };
    const auto done = std::find_if(doneQueue_.begin(), doneQueue_.end(), mine);
    if (done != doneQueue_.end()) {
        urb = *done;
        doneQueue_.erase(done);
        return true;
    }
    // Bulk-IN transfers are filled in the order they came, whoever sent them.
    if (inQueue_.empty() || !mine(inQueue_.front()) || !FillNextIn(inQueue_.front()))
        return false;
    urb = inQueue_.front();
    inQueue_.pop_front();
    --counters_.inFlight;
    // Wakes WaitIdle, WaitSourceSent and Unplug, whose conditions may have just become true.
    changed_.notify_all();
    return true;
}

EmulatedFx2Board::Clock::time_point EmulatedFx2Board::NextDueLocked() const
{
    const Clock::time_point now = Clock::now();
    // The hold is capped, so a long silence or a slow pace makes the host ask repeatedly instead
    // of blocking it throughout.
    Clock::time_point due = now + kLongestHold;
    if (silentUntil_ > now)
        due = std::min(due, silentUntil_);
    else if (config_.bytesPerSecond > 0 && !inQueue_.empty())
        due = std::min(due, DueTime(static_cast<size_t>(inQueue_.front().buffer->data_len)));
    return due;
}

// Measures from the start of streaming over all bytes sent, so a late reap does not shift later
// ones. At 1000000 bytes per second, with 16384 sent and 16384 to come, the time is 32.768 ms
// after paceStart_. Callers check that the rate is above zero.
EmulatedFx2Board::Clock::time_point EmulatedFx2Board::DueTime(size_t bytes) const
{
    const double seconds = static_cast<double>(counters_.bytesSent + bytes) / config_.bytesPerSecond;
    return paceStart_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// A continuation belongs to a transfer already counted by its first URB.
void EmulatedFx2Board::EndGone(Urb& urb)
{
    urb.status = -ESHUTDOWN;
    if (!urb.continuation)
        ++counters_.gone;
}

// Returns true when the URB is finished, with data or with an error, and false when it must stay
// at the front and be tried again later.
bool EmulatedFx2Board::FillNextIn(Urb& urb)
{
    const Clock::time_point now = Clock::now();
    if (gone_) {
        EndGone(urb);
        return true;
    }
    if (now < silentUntil_)
        return false;
    // libusb cuts a long transfer into several URBs, marking all but the
    // first as its continuation: the script counts whole transfers, so a
    // continuation just carries on with the source.
    if (urb.continuation)
        return FillPaced(urb, UINT32_MAX);
    while (step_ < script_.size()) {
        const BoardStep& s = script_[step_];
        // The step is passed at once, so the silence begins when a transfer first meets it and is
        // not started again by the next try.
        if (s.kind == BoardStep::Kind::Silence) {
            silentUntil_ = now + std::chrono::milliseconds(s.ms);
            ++step_;
            return false;
        }
        // Only marks the board as gone; the sysfs entry stays until Unplug or the destructor
        // removes it.
        if (s.kind == BoardStep::Kind::Unplug) {
            gone_ = true;
            ++step_;
            EndGone(urb);
            return true;
        }
        // A used-up step is left when the next transfer arrives. With count 2, stepDone_ is 0,
        // then 1, and at 2 the third transfer moves on; a count of 0 is skipped.
        if (stepDone_ < s.count)
            break;
        ++step_;
        stepDone_ = 0;
    }
    const BoardStep* s = step_ < script_.size() ? &script_[step_] : nullptr;
    if (s && (s->kind == BoardStep::Kind::Fail || s->kind == BoardStep::Kind::Stall)) {
        urb.status = s->kind == BoardStep::Kind::Fail ? -EPROTO : -EPIPE;
        ++stepDone_;
        ++counters_.failed;
        return true;
    }
    const uint32_t limit = s && s->kind == BoardStep::Kind::Short ? s->bytes : UINT32_MAX;
    if (!FillPaced(urb, limit))
        return false;
    // Counted only once the transfer is filled: one refused for the pace or an exhausted source
    // meets the same step again.
    if (s)
        ++stepDone_;
    return true;
}

bool EmulatedFx2Board::FillPaced(Urb& urb, uint32_t limit)
{
    const Clock::time_point now = Clock::now();
    // A drained source leaves transfers pending, which the host sees as a silent board.
    if (sourcePos_ >= source_.size())
        return false;
    // With a 16384-byte buffer, 5000 bytes left and a limit of 512, the transfer carries 512. A
    // limit of 0 yields a transfer that completes empty.
    const size_t n = std::min({static_cast<size_t>(urb.buffer->data_len), source_.size() - sourcePos_,
                               static_cast<size_t>(limit)});
    if (config_.bytesPerSecond > 0 && now < DueTime(n))
        return false;
    FillFromSource(urb, static_cast<uint32_t>(n));
    return true;
}

void EmulatedFx2Board::FillFromSource(Urb& urb, uint32_t n)
{
    umockdev_ioctl_data_update(urb.buffer, 0, const_cast<guint8*>(source_.data() + sourcePos_), static_cast<gint>(n));
    sourcePos_ += n;
    // DueTime builds on this sum, so it grows only after the due check has passed.
    counters_.bytesSent += n;
    ++counters_.completed;
    urb.actualLength = static_cast<int>(n);
}

void EmulatedFx2Board::Deliver(UMockdevIoctlClient* client, Urb urb)
{
    UMockdevIoctlData* target = Resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*));
    if (!target) {
        Free(urb);
        return Reply(client, -1, EFAULT);
    }
    auto* raw = reinterpret_cast<usbdevfs_urb*>(urb.urb->data);
    // Starts from the host's own struct so that its other fields go back unchanged; only the
    // status and length differ.
    usbdevfs_urb result = *raw;
    result.status = urb.status;
    result.actual_length = urb.actualLength;
    umockdev_ioctl_data_update(urb.urb, 0, reinterpret_cast<guint8*>(&result), sizeof result);
    // The host gets back the address of the URB it submitted, by which it recognises the transfer.
    // The result has to be written before the reply lets the host continue.
    umockdev_ioctl_data_set_ptr(target, 0, urb.urb);
    Reply(client, 0);
    g_object_unref(target);
    Free(urb);
}

// A cancelled URB is not dropped but moved to doneQueue_ with -ENOENT, since the host still has to
// reap it. One that has already finished is not found and gives EINVAL; its normal result is
// reaped instead.
void EmulatedFx2Board::Discard(UMockdevIoctlClient* client)
{
    const unsigned long address = ArgValue(umockdev_ioctl_client_get_arg(client));
    std::lock_guard lock(mutex_);
    auto it = std::find_if(inQueue_.begin(), inQueue_.end(),
                           [&](const Urb& u) { return u.address == address && u.owner == client; });
    if (it == inQueue_.end())
        return Reply(client, -1, EINVAL);
    Urb urb = *it;
    inQueue_.erase(it);
    --counters_.inFlight;
    ++counters_.cancelled;
    urb.status = -ENOENT;
    doneQueue_.push_back(urb);
    changed_.notify_all();
    Reply(client, 0);
}

void EmulatedFx2Board::Free(Urb& urb)
{
    if (urb.buffer)
        g_object_unref(urb.buffer);
    if (urb.urb)
        g_object_unref(urb.urb);
    // Cleared so that freeing the same Urb twice does no harm. Other copies keep their pointers,
    // so just one copy may be freed.
    urb.buffer = urb.urb = nullptr;
}

std::vector<std::vector<uint8_t>> EmulatedFx2Board::Commands() const
{
    std::lock_guard lock(mutex_);
    return commands_;
}

EmulatedFx2Board::Counters EmulatedFx2Board::GetCounters() const
{
    std::lock_guard lock(mutex_);
    return counters_;
}

// True once the last source byte has been put into a transfer, which the host may not have
// received yet; false on timeout.
bool EmulatedFx2Board::WaitSourceSent(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return sourcePos_ >= source_.size(); });
}

// Looks at the bulk-IN queue alone: finished URBs may still be waiting to be reaped.
bool EmulatedFx2Board::WaitIdle(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return inQueue_.empty(); });
}

void EmulatedFx2Board::Unplug()
{
    {
        // The transfers still here end one by one as the host reaps them,
        // before the entry goes: as the kernel gives back every URB of a
        // vanished device before it removes the device (and a host blocked
        // on a node that has gone would wait in umockdev for ever).
        std::unique_lock lock(mutex_);
        gone_ = true;
        // The wait releases the mutex so that reaps can drain the queue; the limit of two seconds
        // keeps a host that no longer reaps from hanging the test.
        changed_.wait_for(lock, std::chrono::seconds(2), [this] { return inQueue_.empty(); });
    }
    umockdev_testbed_remove_device(bed_.Get(), sysPath_.c_str());
    // Tells the destructor that there is no entry left to remove.
    sysPath_.clear();
}

void EmulatedFx2Board::Replug()
{
    AddToSysfs();
    std::lock_guard lock(mutex_);
    gone_ = false;
    // The next bulk-IN URB restarts the pace clock. This goes together with clearing the counters,
    // as DueTime combines paceStart_ with bytesSent.
    streaming_ = false;
    sourcePos_ = 0;
    // Set past the end, so the script does not run again: the board streams its source from the
    // beginning without further events.
    step_ = script_.size();
    counters_ = {};
}
