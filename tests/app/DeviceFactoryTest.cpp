/*
 * Checks which names the device factory accepts and which exact class each one yields, with
 * IsDeviceName having to agree with CreateDevice on every row. One table drives it: a row with a
 * kind expects a device and an empty error, a row without one expects null and an error that
 * quotes the name.
 */
#include "app/DeviceFactory.h"
#include "device/CDTV_EzUSBFX2_Direct_Quorvin.h"
#include "device/CDTV_FileSource.h"
#include "device/CDTV_HttpSource.h"
#include "device/CDTV_SimTuner.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace torvex;

namespace {

// Every front end names its device the same way and gets the same kind.
TEST(DeviceFactory, EachNameMakesItsKindAndAnythingElseNone)
{
    struct Case {
        const char* name;
        const std::type_info* kind;  // null: no device
    };
    // The refused names are near misses: "file:" has the prefix but no path, "FX2" differs in case
    // alone, "sim2" adds one character.
    const Case cases[] = {
        {"fx2", &typeid(CDTV_EzUSBFX2_Direct_Quorvin)},
        {"sim", &typeid(CDTV_SimTuner)},
        {"file:/tmp/x.ts", &typeid(CDTV_FileSource)},
        {"http://127.0.0.1:40772/api/channels/GR/27/stream", &typeid(CDTV_HttpSource)},
        {"file:", nullptr},
        {"FX2", nullptr},
        {"", nullptr},
        {"sim2", nullptr},
        {"ftp://host/x", nullptr},
    };
    for (const Case& c : cases) {
        DeviceOptions o;
        o.name = c.name;
        std::string error;
        const std::unique_ptr<CDTV_Base> device = CreateDevice(o, error);
        EXPECT_EQ(IsDeviceName(c.name), c.kind != nullptr) << c.name;
        if (!c.kind) {
            EXPECT_EQ(device, nullptr) << c.name;
            EXPECT_NE(error.find(std::string("'") + c.name + "'"), std::string::npos) << error;
            continue;
        }
        ASSERT_NE(device, nullptr) << c.name;
        // typeid on a reference to a polymorphic class gives the dynamic type, so even a subclass
        // of the expected kind would fail.
        const CDTV_Base& made = *device;
        EXPECT_EQ(typeid(made), *c.kind) << c.name;
        EXPECT_TRUE(error.empty()) << error;
    }
}

}  // namespace
