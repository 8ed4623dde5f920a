// The host clock interface: the real clock's local time agrees with the C
// library's, and an installed clock replaces it until it is taken out again.
#include "machine/host_clock.h"

#include <csignal>
#include <ctime>

#include <gtest/gtest.h>

#include "config/termination.h"

namespace {

bool SameSecond(const HostLocalTime& t, time_t when)
{
    tm local {};
    localtime_r(&when, &local);
    return t.year == local.tm_year + 1900 && t.month == local.tm_mon + 1 && t.day == local.tm_mday
        && t.hour == local.tm_hour && t.minute == local.tm_min && t.second == local.tm_sec
        && t.weekday == local.tm_wday;
}

// time() reads the kernel's coarse clock, which may still show the previous
// second for up to one timer tick after the fine clock has moved on: the
// host's second lies between the one before and the one after the call.
TEST(HostClock, RealLocalTimeMatchesTheCLibrary)
{
    const time_t before = time(nullptr);
    const HostLocalTime now = HOST_LocalTime();
    const time_t after = time(nullptr);
    bool matched = false;
    for (time_t when = before; when <= after + 1 && !matched; ++when)
        matched = SameSecond(now, when);
    EXPECT_TRUE(matched) << now.year << "-" << now.month << "-" << now.day << " " << now.hour << ":"
                         << now.minute << ":" << now.second;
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

// A clock on which a termination signal arrives during the given sleep call.
class SignalledClock final : public HostClock {
public:
    explicit SignalledClock(uint32_t signal_on_call)
        : m_signal_on_call(signal_on_call)
    {
    }
    uint32_t Ticks() override { return m_manual.Ticks(); }
    void Sleep(uint32_t ms) override
    {
        m_manual.Sleep(ms);
        if (m_manual.SleepCalls() == m_signal_on_call)
            raise(SIGTERM);
    }
    HostLocalTime LocalTime() override { return m_manual.LocalTime(); }
    uint64_t SleptMs() const { return m_manual.SleptMs(); }

private:
    ManualHostClock m_manual;
    uint32_t m_signal_on_call;
};

// The long waits (after a fatal error, the warning screen) end within one
// short piece of a termination signal, and the signal stays pending for the
// shut-down to take.
TEST(HostClock, LongWaitStopsAtATerminationSignal)
{
    HOST_InstallTerminationHandlers();
    struct Case {
        uint32_t ms;
        uint32_t signal_on_call; // 0: no signal
        bool finished;
        uint64_t slept_ms;
        const char* why;
    };
    const Case cases[] = {
        {5000, 0, true, 5000, "no signal: the whole wait"},
        {5010, 0, true, 5010, "a last piece shorter than the others"},
        {5000, 3, false, 60, "a signal during the third piece"},
        {12000, 1, false, 20, "a signal during the first piece"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SignalledClock clock(c.signal_on_call);
        HOST_SetClock(&clock);
        EXPECT_EQ(HOST_SleepUnlessTerminated(c.ms), c.finished);
        HOST_SetClock(nullptr);
        EXPECT_EQ(clock.SleptMs(), c.slept_ms);
        EXPECT_EQ(HOST_TerminationPending(), !c.finished);
        testing::internal::CaptureStdout();
        EXPECT_EQ(HOST_TakeTermination(), !c.finished);
        testing::internal::GetCapturedStdout();
        HOST_InstallTerminationHandlers(); // each handler catches one signal
    }
}

} // namespace
