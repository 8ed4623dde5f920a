// The host clock interface: the real clock's local time agrees with the C
// library's, and an installed clock replaces it until it is taken out again.
#include "machine/host_clock.h"

#include <ctime>

#include <gtest/gtest.h>

namespace {

bool SameSecond(const HostLocalTime& t, time_t when)
{
    tm local {};
    localtime_r(&when, &local);
    return t.year == local.tm_year + 1900 && t.month == local.tm_mon + 1 && t.day == local.tm_mday
        && t.hour == local.tm_hour && t.minute == local.tm_min && t.second == local.tm_sec
        && t.weekday == local.tm_wday;
}

TEST(HostClock, RealLocalTimeMatchesTheCLibrary)
{
    const time_t before = time(nullptr);
    const HostLocalTime now = HOST_LocalTime();
    const time_t after = time(nullptr);
    EXPECT_TRUE(SameSecond(now, before) || SameSecond(now, after))
        << now.year << "-" << now.month << "-" << now.day << " " << now.hour << ":" << now.minute
        << ":" << now.second;
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LE(now.millisecond, 999);
}

TEST(HostClock, InstalledClockServesUntilRemoved)
{
    ManualHostClock manual;
    manual.SetTicks(0xFFFFFFFF);
    HostLocalTime date;
    date.year = 1994;
    date.month = 7;
    date.day = 31;
    manual.SetLocalTime(date);
    HOST_SetClock(&manual);
    EXPECT_EQ(HOST_Ticks(), 0xFFFFFFFFu);
    HOST_Sleep(3);
    EXPECT_EQ(HOST_Ticks(), 2u) << "the counter wraps";
    EXPECT_EQ(manual.SleepCalls(), 1u);
    EXPECT_EQ(HOST_LocalTime().year, 1994);
    HOST_SetClock(nullptr);
    EXPECT_NE(&HOST_Clock(), &manual);
}

} // namespace
