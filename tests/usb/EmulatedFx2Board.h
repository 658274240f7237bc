#pragma once
#include "BoardScript.h"
#include "UsbTestbed.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

struct _UMockdevIoctlBase;
struct _UMockdevIoctlClient;
struct _UMockdevIoctlData;

// An FX2 tuner board as the kernel's usbfs presents it: its sysfs entry
// (ids, speed, device and configuration descriptors with one interface, bulk
// IN 0x86 and bulk OUT 0x04) and a device node whose ioctls are answered
// here. Bulk-OUT writes are recorded as the board's commands; bulk-IN
// transfers are filled from the source, paced or as fast as they come, with
// the faults of the script. The ioctls are served on umockdev's own thread.
class EmulatedFx2Board {
public:
    struct Config {
        uint16_t vendor = 0x04B4;
        uint16_t product = 0x1004;
        std::string serial;      // no serial string when empty
        int bus = 1;
        int port = 1;            // on the root hub of the bus
        double bytesPerSecond = 0;  // 0: as fast as transfers are asked for
        bool busy = false;       // another program has claimed the interface
        bool readable = true;    // false: the node refuses to open (mode 000)
    };
    struct Counters {
        uint64_t bytesSent = 0;
        uint32_t completed = 0;  // transfers that carried data
        uint32_t failed = 0;     // error and stall endings
        uint32_t cancelled = 0;  // transfers the host discarded
        uint32_t inFlight = 0;   // bulk-IN transfers submitted, not reaped
        uint32_t gone = 0;       // transfers ended because the board was unplugged
    };

    EmulatedFx2Board(UsbTestbed& bed, Config config, std::vector<uint8_t> source, BoardScript script = {});
    ~EmulatedFx2Board();
    EmulatedFx2Board(const EmulatedFx2Board&) = delete;
    EmulatedFx2Board& operator=(const EmulatedFx2Board&) = delete;

    std::string DevicePath() const { return std::to_string(config_.bus) + "-" + std::to_string(config_.port); }
    std::vector<std::vector<uint8_t>> Commands() const;
    Counters GetCounters() const;
    // Waits until the whole source has been sent; false on the time-out.
    bool WaitSourceSent(std::chrono::milliseconds timeout) const;
    // Waits until no bulk-IN transfer is left with the board.
    bool WaitIdle(std::chrono::milliseconds timeout) const;
    // Takes the board off the bus: transfers in flight end with the
    // device-gone status, and every later request fails so.
    void Unplug();
    // Puts it back, streaming the source from its start again.
    void Replug();

private:
    struct Urb {
        _UMockdevIoctlData* urb = nullptr;
        _UMockdevIoctlData* buffer = nullptr;
        unsigned long address = 0;
        // The open file the URB came through: usbfs reaps and discards only
        // those of the same file, and so does the board.
        const _UMockdevIoctlClient* owner = nullptr;
        uint8_t type = 0;
        uint8_t endpoint = 0;
        bool continuation = false;
        int status = 0;
        int actualLength = 0;
    };
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kLongestHold{2};

    void AddToSysfs();
    static void OnVanished(_UMockdevIoctlBase* handler, _UMockdevIoctlClient* client, void* self);
    static int OnIoctl(_UMockdevIoctlBase* handler, _UMockdevIoctlClient* client, void* self);
    void Handle(_UMockdevIoctlClient* client);
    void Submit(_UMockdevIoctlClient* client);
    void Reap(_UMockdevIoctlClient* client);
    void Discard(_UMockdevIoctlClient* client);
    void AnswerControl(Urb& urb);
    bool TakeReadyLocked(const _UMockdevIoctlClient* client, Urb& urb);
    // When a held reap looks again: the next paced transfer, the end of a
    // silence, or kLongestHold from now.
    Clock::time_point NextDueLocked() const;
    // When the bytes after those sent so far are due at the paced rate.
    Clock::time_point DueTime(size_t bytes) const;
    void DropClient(const _UMockdevIoctlClient* client);
    // Decides the fate of the oldest bulk-IN transfer; false while it is not
    // due yet.
    bool FillNextIn(Urb& urb);
    // Ends the transfer as a vanished device's, and counts it.
    void EndGone(Urb& urb);
    // Fills the transfer with up to limit bytes of the source once they are
    // due; false before, or when the source is used up.
    bool FillPaced(Urb& urb, uint32_t limit);
    void FillFromSource(Urb& urb, uint32_t limit);
    void Deliver(_UMockdevIoctlClient* client, Urb urb);
    static void Free(Urb& urb);
    std::vector<uint8_t> Descriptors() const;

    UsbTestbed& bed_;
    const Config config_;
    const std::vector<uint8_t> source_;
    const BoardScript script_;
    std::string sysPath_;
    std::string devNode_;
    _UMockdevIoctlBase* handler_ = nullptr;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Urb> inQueue_;
    std::deque<Urb> doneQueue_;
    std::vector<std::vector<uint8_t>> commands_;
    Counters counters_;
    size_t sourcePos_ = 0;
    size_t step_ = 0;
    uint32_t stepDone_ = 0;
    bool streaming_ = false;
    bool gone_ = false;
    Clock::time_point paceStart_{};
    Clock::time_point silentUntil_{};
};
