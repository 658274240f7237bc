#pragma once
#include <string>

struct _UMockdevTestbed;

// A umockdev test bed for the whole test process: sysfs, udev and the device
// nodes under /dev/bus/usb are the bed's from here on, for libusb as for any
// other reader. The process must run with libumockdev-preload loaded, and the
// bed must exist before libusb is first initialised.
class UsbTestbed {
public:
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    _UMockdevTestbed* Get() const { return bed_; }
    // True when the preload library is in place, without which nothing of
    // the bed is seen.
    static bool Preloaded();

private:
    _UMockdevTestbed* bed_;
};
