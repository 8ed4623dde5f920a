// machine/host_clock.h -- the host's clocks as the machine sees them: a wrapping
// millisecond counter for pacing, a sleep, and the local date and time for the
// CMOS clock and the BIOS. Everything that reads host time goes through the one
// installed HostClock, so tests can put a clock of their own in its place.
#pragma once

#include <cstdint>

// Local calendar time of the host.
struct HostLocalTime {
    int year = 1980;     // four digits
    int month = 1;       // 1-12
    int day = 1;         // 1-31
    int hour = 0;        // 0-23
    int minute = 0;      // 0-59
    int second = 0;      // 0-59 (60 during a leap second)
    int millisecond = 0; // 0-999
    int weekday = 2;     // 0 = Sunday ... 6 = Saturday
};

class HostClock {
public:
    virtual ~HostClock() = default;
    // Milliseconds since some fixed point; 32 bits wide and wrapping, so callers
    // subtract readings as unsigned values.
    virtual uint32_t Ticks() = 0;
    virtual void Sleep(uint32_t ms) = 0;
    virtual HostLocalTime LocalTime() = 0;
};

// A clock that moves only when told: Sleep advances it by the time asked for
// (plus an optional extra, to model a host that oversleeps). For tests and for
// tools that want reproducible time.
class ManualHostClock final : public HostClock {
public:
    uint32_t Ticks() override { return m_ticks; }
    void Sleep(uint32_t ms) override
    {
        m_ticks += ms + m_oversleep_ms;
        ++m_sleep_calls;
        m_slept_ms += ms;
    }
    HostLocalTime LocalTime() override { return m_local_time; }

    void Advance(uint32_t ms) { m_ticks += ms; }
    void SetTicks(uint32_t ticks) { m_ticks = ticks; }
    void SetOversleep(uint32_t ms) { m_oversleep_ms = ms; }
    void SetLocalTime(const HostLocalTime& time) { m_local_time = time; }
    uint32_t SleepCalls() const { return m_sleep_calls; }
    uint64_t SleptMs() const { return m_slept_ms; }

private:
    uint32_t m_ticks = 0;
    uint32_t m_oversleep_ms = 0;
    uint32_t m_sleep_calls = 0;
    uint64_t m_slept_ms = 0;
    HostLocalTime m_local_time {};
};

// The clock in use. Until HOST_SetClock installs another, the real one (SDL's
// millisecond counter and delay, localtime_r for the date).
HostClock& HOST_Clock();

// Installs a clock; nullptr puts the real one back. The caller keeps ownership
// and must keep the clock alive while it is installed.
void HOST_SetClock(HostClock* clock);

// Shorthands for the installed clock.
inline uint32_t HOST_Ticks()
{
    return HOST_Clock().Ticks();
}
inline void HOST_Sleep(uint32_t ms)
{
    HOST_Clock().Sleep(ms);
}
inline HostLocalTime HOST_LocalTime()
{
    return HOST_Clock().LocalTime();
}

// A long wait (the pause after a fatal error, the warning screen): sleeps ms on
// the installed clock in short pieces and stops early when a termination
// signal is pending. False when it stopped early.
bool HOST_SleepUnlessTerminated(uint32_t ms);
