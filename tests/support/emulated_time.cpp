/*
 * Steps the PIC's clock to a target time by using up CPU slices as if instructions had run, and
 * starts a new tick whenever the current one has no slice left.
 */
#include "support/emulated_time.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "machine/cpu/cpu_globals.h"
#include "machine/pic_events.h"

void EMULATED_RunFor(double ms)
{
    const double target = PIC_Now() + ms;
    for (;;) {
        const int64_t cycles = std::llround((target - PIC_Now()) * cpu_cycles_per_tick);
        if (cycles <= 0) {
            // Hands the unused slice back to the tick, so no emulated time is lost.
            cpu_tick_cycles_left += cpu_slice_cycles;
            cpu_slice_cycles = 0;
            return;
        }
        if (!PIC_RunDueEvents()) {
            PIC_AdvanceTick();
            continue;
        }
        cpu_slice_cycles -= static_cast<int32_t>(std::min<int64_t>(cycles, cpu_slice_cycles));
    }
}
