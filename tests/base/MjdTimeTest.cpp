#include "base/MjdTime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ctime>

using namespace torvex;

TEST(MjdTime, KnownDates)
{
    struct Case { int y, m, d, mjd; } cases[] = {
        {2008, 3, 20, 54545}, {2000, 1, 1, 51544}, {2000, 2, 29, 51603}, {2000, 3, 1, 51604},
        {1858, 11, 18, 1},    {2038, 4, 22, 65535}, {2038, 4, 23, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(YMDtoMJD(c.y, c.m, c.d), c.mjd) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    MJDtoYMD(54545, &y, &m, &d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20080320);
    MJDtoYMD(0, &y, &m, &d);
    EXPECT_EQ(y | m | d, 0);
}

TEST(MjdTime, EveryDayNumberRoundTripsAndAgreesWithTheCalendar)
{
    // timegm gives an independent count of days since 1970-01-01 (MJD 40587).
    for (uint32_t n = 1; n <= 65535; ++n) {
        int y, m, d;
        MJDtoYMD(n, &y, &m, &d);
        ASSERT_EQ(YMDtoMJD(y, m, d), static_cast<int>(n)) << n;
        std::tm t{};
        t.tm_year = y - 1900;
        t.tm_mon = m - 1;
        t.tm_mday = d;
        ASSERT_EQ(timegm(&t) / 86400 + 40587, static_cast<long>(n)) << n;
    }
}

TEST(MjdTime, SecondsSplitAndAdditionCarry)
{
    int h, m, s;
    SecToHMS(86399, &h, &m, &s);
    EXPECT_EQ(h * 10000 + m * 100 + s, 235959);

    MjdTime t{54545, 86370};
    EXPECT_EQ(MjdTimeAdd(&t, 90), 54546);
    EXPECT_EQ(t, (MjdTime{54546, 60}));
    MjdTime u{54545, 60};
    EXPECT_EQ(MjdTimeAdd(&u, -120), 54544);
    EXPECT_EQ(u, (MjdTime{54544, 86340}));
}

TEST(MjdTime, LocalClockMatchesLocaltime)
{
    std::time_t before = std::time(nullptr);
    MjdTime now = GetLocalMjdTime();
    std::tm local{};
    localtime_r(&before, &local);
    EXPECT_NEAR(now.mjd, YMDtoMJD(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday), 1);
    EXPECT_LT(now.seconds, 86400u);
}

// Day numbers from a file or a broadcast may be anything; the conversion
// stays defined and its dates lie after the epoch ("-5884200年-8月" came
// from StartDateMJD=-1 through an overflowing conversion).
TEST(MjdTime, DayNumbersFarOutsideTheCalendarStayDates)
{
    for (uint32_t n : {65536u, 1000000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        int y, m, d;
        MJDtoYMD(n, &y, &m, &d);
        EXPECT_GT(y, 1858) << n;
        EXPECT_TRUE(m >= 1 && m <= 12 && d >= 1 && d <= 31) << n << ": " << y << "-" << m << "-" << d;
    }
    // Calendar parts and steps at the ends of their types: the sanitizer
    // builds of this suite report any overflow on the way.
    for (int v : {INT32_MIN, -1, 100000, INT32_MAX}) {
        YMDtoMJD(v, 1, 1);
        YMDtoMJD(2000, v, 1);
        YMDtoMJD(2000, 1, v);
    }
    MjdTime t{54545, 0};
    MjdTimeAdd(&t, INT64_MAX);
    MjdTimeAdd(&t, INT64_MIN);
}
