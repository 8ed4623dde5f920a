// The real host clock: SDL's millisecond counter and delay, and the C library's
// local time. This is the only file of the machine that includes SDL.
#include "machine/host_clock.h"

#include <algorithm>
#include <ctime>

#include <SDL.h>

#include "config/termination.h"

namespace {

// Host time is served through one replaceable pointer, and the long wait sleeps through that same
// pointer, so a substitute clock governs it too.
class RealHostClock final : public HostClock {
public:
    uint32_t Ticks() override { return SDL_GetTicks(); }
    void Sleep(uint32_t ms) override { SDL_Delay(ms); }
    HostLocalTime LocalTime() override
    {
        timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local {};
        localtime_r(&now.tv_sec, &local);
        HostLocalTime result;
        // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
        result.year = local.tm_year + 1900;
        result.month = local.tm_mon + 1;
        result.day = local.tm_mday;
        result.hour = local.tm_hour;
        result.minute = local.tm_min;
        result.second = local.tm_sec;
        // The division truncates, so 999999999 ns gives 999 and never 1000.
        result.millisecond = int(now.tv_nsec / 1000000);
        result.weekday = local.tm_wday;
        return result;
    }
};

RealHostClock real_host_clock;
HostClock* installed_host_clock = &real_host_clock;

} // namespace

HostClock& HOST_Clock()
{
    return *installed_host_clock;
}

void HOST_SetClock(HostClock* clock)
{
    installed_host_clock = clock ? clock : &real_host_clock;
}

bool HOST_SleepUnlessTerminated(uint32_t ms)
{
    constexpr uint32_t PIECE_MS = 20;
    // A wait of 50 ms sleeps 20, 20 and 10; progress counts the time asked for, not the time
    // measured.
    for (uint32_t slept = 0; slept < ms; slept += PIECE_MS) {
        if (HOST_TerminationPending())
            return false;
        HOST_Sleep(std::min(PIECE_MS, ms - slept));
    }
    // Catches a signal that arrived during the last piece, and is the only check when ms is 0.
    return !HOST_TerminationPending();
}
