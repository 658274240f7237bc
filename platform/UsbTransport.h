#pragma once
#include "platform/Event.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace torvex {

struct UsbId {
    uint16_t vendor;
    uint16_t product;
    bool operator==(const UsbId&) const = default;
};

// The EZ-USB FX2 as it enumerates without firmware (04b4:8613) and with the
// usual tuner firmware (04b4:1004).
std::vector<UsbId> DefaultFx2Ids();

// Parses "VVVV:PPPP[,VVVV:PPPP...]" (hexadecimal); false, leaving ids
// untouched, when the text is not exactly that.
bool ParseUsbIds(const std::string& text, std::vector<UsbId>& ids);

// One board of a matching id as the bus shows it. path is the bus and port
// chain, "BUS-PORT[.PORT...]" as Linux names it under sysfs; it stays the same
// as long as the board stays in the same socket. serial is empty when the
// board has none.
struct UsbBoard {
    std::string path;
    std::string serial;
    UsbId id{};
};

// Why a board could not be opened.
enum class UsbOpenError {
    None,
    NoDevice,    // no board with a matching id (or the chosen one) is present
    Permission,  // present, but its device node may not be opened by this user
    Busy,        // present, but another program has claimed it
    Other,
};

// A sentence for the user, naming the way out where there is one.
std::string DescribeOpenError(UsbOpenError error);

// Picks the board a choice names among those present: an index into the
// list ("0", "1", ...), a bus and port path, or a serial number. Empty
// chooses the first. -1 when nothing matches.
int ChooseBoard(const std::vector<UsbBoard>& boards, const std::string& choice);

enum class UsbStatus : int32_t {
    Pending,    // submitted, not yet released
    Completed,  // data arrived; actualLength says how much
    Failed,     // the transfer ended with an error
    Cancelled,  // ended by Cancel or AbortPipe
    NoDevice,   // the board has gone away
};

// One asynchronous bulk-IN request. A transport keeps its own reference from
// a successful SubmitBulkIn until it releases the request: it then fills
// status and actualLength and sets done, and never touches the buffer again.
// The owner resets done before each submit.
struct UsbRequest {
    explicit UsbRequest(uint32_t capacity) : capacity(capacity), buffer(new uint8_t[capacity]()) {}
    virtual ~UsbRequest() = default;

    const uint32_t capacity;
    std::unique_ptr<uint8_t[]> buffer;
    uint8_t endpoint = 0;
    uint32_t requestedLength = 0;  // at most capacity
    uint32_t actualLength = 0;
    UsbStatus status = UsbStatus::Pending;
    Event done{true, false};
};

// What the FX2 device needs of a USB stack: open the first board with one of
// the given ids, synchronous bulk-OUT writes, asynchronous bulk-IN requests
// and pipe aborts. Requests are waited for by the caller in the order it
// issued them. All operations are safe to call from any thread.
class UsbTransport {
public:
    virtual ~UsbTransport() = default;

    // True when a board was found and opened (and its interface claimed).
    virtual bool Open(const std::vector<UsbId>& ids) = 0;
    // Cancels whatever is in flight, waits until every request is released,
    // then closes the board.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Bytes written, or -1; waits at most timeoutMs.
    virtual int32_t BulkWrite(uint8_t endpoint, const uint8_t* data, uint32_t length, uint32_t timeoutMs) = 0;
    // Tells the board's stack the size of the bulk-IN transfers to come; -1
    // on failure.
    virtual int32_t SetTransferSize(uint8_t endpoint, uint32_t size) = 0;
    // False when the request could not be submitted; the transport then holds
    // no reference and will never set done.
    virtual bool SubmitBulkIn(const std::shared_ptr<UsbRequest>& request) = 0;
    // Asks the transport to end the request early; it is released (done)
    // when the stack has let go of it, which may be later, or never.
    virtual void Cancel(const std::shared_ptr<UsbRequest>& request) = 0;
    // Cancels every request in flight on the endpoint.
    virtual void AbortPipe(uint8_t endpoint) = 0;
    // True once the stack has said that the board went away; it stays so
    // until the next Open.
    virtual bool DeviceGone() const { return false; }
    // Why the last Open failed, as far as the stack can tell.
    virtual UsbOpenError LastOpenError() const { return UsbOpenError::Other; }
    // Which of several boards Open takes (see ChooseBoard); empty for the
    // first. A stack that knows of one board only ignores it.
    virtual void Choose(std::string) {}
    virtual std::string Choice() const { return ""; }
    // The matching boards the last Open saw, and the one it took; empty
    // where the stack cannot tell.
    virtual std::vector<UsbBoard> Boards() const { return {}; }
    virtual UsbBoard Board() const { return {}; }
};

}  // namespace torvex
