/*
 * Pins the exact text shown for elapsed time, data rate, stream time and automatic file names.
 */
#include "app/StatusText.h"

#include <gtest/gtest.h>

using namespace torvex;

TEST(StatusText, ElapsedAndRate)
{
    EXPECT_EQ(FormatElapsed(0), "0");
    EXPECT_EQ(FormatElapsed(59), "59");
    EXPECT_EQ(FormatElapsed(60), "1:00");
    // Minutes do not roll over into hours: 3725 is 62 * 60 + 5.
    EXPECT_EQ(FormatElapsed(3725), "62:05");
    // 2 MiB in one second.
    EXPECT_EQ(FormatRate(2097152.0), "16.00 Mbps");
    EXPECT_EQ(FormatRate(0.0), "0.00 Mbps");
}

TEST(StatusText, StreamTimeAgesAndMarksFreshTimes)
{
    // 23:59:58 of 2008-03-20 (MJD 54545).
    EXPECT_EQ(FormatStreamTime(54545, 86398, 5500), " 2008/03/21\n00:00:03");
    // The last argument is the age in milliseconds; below 1000 the time is marked with a star.
    // Above, 5500 adds five whole seconds and crosses midnight.
    EXPECT_EQ(FormatStreamTime(54545, 86398, 500), "*2008/03/20\n23:59:58");
    // Exactly one second: no longer fresh, not yet moved on.
    EXPECT_EQ(FormatStreamTime(54545, 86398, 1000), " 2008/03/20\n23:59:58");
    EXPECT_EQ(FormatStreamTime(0, 100, 0), "");
    EXPECT_EQ(StreamTime(0, 100, 5000).mjd, 0u);
}

TEST(StatusText, AutomaticRecordingName)
{
    EXPECT_EQ(AutoRecordingName(MjdTime{54545, 3 * 3600 + 4 * 60 + 5}), "cap-20080320-030405.ts");
}
