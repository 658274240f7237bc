#include "UsbTestbed.h"

#include <umockdev.h>

UsbTestbed::UsbTestbed() : bed_(umockdev_testbed_new()) {}

UsbTestbed::~UsbTestbed() { g_object_unref(bed_); }

bool UsbTestbed::Preloaded() { return umockdev_in_mock_environment(); }
