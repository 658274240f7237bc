#include "UsbTestbed.h"

#include <umockdev.h>

#include <fstream>

UsbTestbed::UsbTestbed() : bed_(umockdev_testbed_new()) {}

UsbTestbed::~UsbTestbed() { g_object_unref(bed_); }

// Asks the loader rather than the environment: a test bed sets umockdev's
// own variables, and LD_PRELOAD may name a library that did not load.
bool UsbTestbed::Preloaded()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libumockdev-preload.so") != std::string::npos)
            return true;
    }
    return false;
}
