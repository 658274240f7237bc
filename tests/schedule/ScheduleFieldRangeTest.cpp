// Numbers of schedule.ini that do not fit their field are refused for the
// field's default instead of being cut into a valid-looking value.
#include "ScheduleTestUtil.h"
#include "platform/ManualPoster.h"
#include "support/ScriptedUiServices.h"
#include "schedule/CScheduleMgr.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace torvex;

using namespace schedtest;

namespace {

// These accessors share one signature and widen to uint32_t, so a single table can point at fields
// of different kinds.
uint32_t RecordSec(const ScheduleEntry& e) { return e.RecordSec; }
uint32_t ServiceID(const ScheduleEntry& e) { return e.ServiceID; }
uint32_t NetworkID(const ScheduleEntry& e) { return e.NetworkID; }
uint32_t StreamID(const ScheduleEntry& e) { return e.StreamID; }
uint32_t EventID(const ScheduleEntry& e) { return e.EventID; }
uint32_t ChVal(const ScheduleEntry& e) { return e.ChVal; }

TEST(ScheduleFieldRange, NumbersOutsideTheirFieldAreRefused)
{
    struct Case {
        const char* line;
        uint32_t (*field)(const ScheduleEntry&);
        uint32_t expected;
    };
    // Only the duration gives -1 a meaning; in ServiceID it is refused like any other misfit. A
    // cut would show up as a wrong number: 70000 would become 4464 in 16 bits, and 258 would
    // become 2 in 8.
    const Case cases[] = {
        {"RecordSec=-1", RecordSec, SCH_UNDETERMINED},  // duration not announced
        {"RecordSec=-2", RecordSec, 0},
        {"RecordSec=2147483647", RecordSec, 2147483647u},
        {"RecordSec=4294967297", RecordSec, 0},  // would wrap to 1 s
        {"ServiceID=65535", ServiceID, 65535},
        {"ServiceID=66560", ServiceID, 0},  // 0x10400 would be 0x0400
        {"ServiceID=-1", ServiceID, 0},
        {"NetworkID=65536", NetworkID, 0},
        {"StreamID=70000", StreamID, 0},
        {"EventID=4294967295", EventID, 0},
        {"ChVal=255", ChVal, 255},
        {"ChVal=258", ChVal, 0},  // not channel 2
    };
    TempDir dir;
    const auto path = dir.path() / "schedule.ini";
    for (const Case& c : cases) {
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // LoadSchedule reads it. Opening it again truncates the previous case's text.
        std::ofstream(path, std::ios::binary)
            << "[Torvex_Schedule]\nScheduleNum=1\n[Schedule_1]\nFlag=524288\nStartDateMJD=54545\n" << c.line << "\n";
        ScriptedUiServices ui;
        ManualPoster poster;
        // A new manager for each case keeps earlier entries out of the count below.
        CScheduleMgr mgr(nullptr, ui, poster);
        mgr.LoadSchedule(path.c_str());
        const auto pending = mgr.GetPending();
        // A refused number costs only its field, not the reservation. The assertion also guards
        // pending[0].
        ASSERT_EQ(pending.size(), 1u) << c.line;
        EXPECT_EQ(c.field(pending[0]), c.expected) << c.line;
    }
}

}  // namespace
