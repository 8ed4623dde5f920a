// The main loop. One tick is 1 ms of emulated time holding cpu_cycles_per_tick
// guest cycles; the timed-event queue cuts each tick into slices that end where
// the next event is due. Between ticks the loop pumps host events and, once per
// group of pending ticks, reads the host clock to decide how many ticks to run
// next. The loop keeps no state beyond the globals below, so nested runs share
// one time base: a nested run continues the same tick and the same pacing.
#include "machine/main_loop.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "config/fatal_error.h"
#include "frontend/console.h"
#include "frontend/host_hooks.h"
#include "machine/callbacks.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/host_clock.h"
#include "machine/pic_events.h"
#include "sound/host_audio.h"

MachineLoopFn machine_loop = MACHINE_MainLoop;
std::atomic<bool> machine_fast_forward {false};
bool machine_ff_suspended_max = false;
uint32_t machine_ticks_pending = 0;
uint32_t machine_ticks_new = 0;
uint32_t machine_ticks_granted = 0;
int32_t machine_host_ms_spent = 0;
uint32_t machine_last_host_ms = 0;

namespace {

// The host may fall behind; never owe it more than this many ticks at once.
constexpr uint32_t MAX_TICKS_OWED = 20;
// Fast-forward runs ticks in groups of this size without waiting.
constexpr uint32_t FAST_FORWARD_TICKS = 5;
// Floors of the cycle count: after adaptation, after a host stall, and while
// fast-forward holds max mode off.
constexpr int32_t MIN_ADAPTED_CYCLES = 200;
constexpr int32_t MIN_FAST_FORWARD_CYCLES = 1000;

int run_depth = 0;

int32_t ClampToCycles(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

int32_t AddClamped(int32_t a, int64_t b)
{
    return int32_t(std::clamp<int64_t>(
        int64_t(a) + b, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void ApplyCyclesLimit()
{
    if (cpu_cycles_limit > 0 && cpu_cycles_limit < cpu_cycles_per_tick)
        cpu_cycles_per_tick = cpu_cycles_limit;
}

void ResetAdaptationCounters()
{
    cpu_io_delay_cycles = 0;
    machine_host_ms_spent = 0;
    machine_ticks_granted = 0;
}

// Adapts cpu_cycles_per_tick so that the emulation keeps the host busy for
// cpu_max_percent x 0.9 of its time once the idle share is taken out. Load is
// measured in fixed point where 1024 means "exactly on target"; the update
// C/2 + 1 + C x ratio / 2048 settles at ratio 1024. Products are 64-bit and
// results clamped, so long pauses or huge counts cannot overflow.
void AdaptMaxCycles()
{
    const int64_t granted = machine_ticks_granted;
    int64_t spent = machine_host_ms_spent;
    const int64_t cycles = cpu_cycles_per_tick;

    if (granted >= 250) {
        spent = std::max<int64_t>(spent, 1);
    } else if (spent >= 250) {
        // adapt
    } else if (machine_ticks_new <= 15) {
        return;
    } else if (granted >= 5) {
        spent = std::max<int64_t>(spent, 1);
    } else {
        // The host stalled for 16 ms or more while fewer than 5 ticks had been
        // granted: back off hard and keep counting.
        cpu_cycles_per_tick = std::max<int32_t>(int32_t(cycles / 3), MIN_ADAPTED_CYCLES);
        return;
    }

    const int64_t target = int64_t(cpu_max_percent) * 92160 / 10000;
    int64_t ratio
        = std::min<int64_t>(target * granted / spent, std::numeric_limits<int32_t>::max());
    int64_t adapted = cycles;
    const int64_t budget = granted * cycles;
    if (budget > 0) {
        const double idle_share = double(cpu_io_delay_cycles) / double(budget);
        if (idle_share < 1.0) {
            ratio = int64_t(std::clamp(double(ratio) * (1.0 - idle_share), 0.0,
                double(std::numeric_limits<int32_t>::max())));
            if (spent < 10 && granted >= 250 && ratio > 20480) {
                // The host is more than twenty times too fast: jump ahead by
                // about 10.5 x instead of creeping up.
                cpu_cycles_per_tick = std::max<int32_t>(
                    ClampToCycles((cycles >> 1) + 1 + cycles * 20480 / 2048), MIN_ADAPTED_CYCLES);
                ApplyCyclesLimit();
                ResetAdaptationCounters();
                return;
            }
            adapted = (cycles >> 1) + 1 + ratio * cycles / 2048;
        }
    }
    if (ratio > 10 && (spent < 700 || ratio > 120)) {
        cpu_cycles_per_tick = std::max<int32_t>(ClampToCycles(adapted), MIN_ADAPTED_CYCLES);
        ApplyCyclesLimit();
    }
    ResetAdaptationCounters();
}

// Reads the host clock and grants the ticks that host time allows. Counter
// differences are unsigned 32-bit, so the wrap of the millisecond counter after
// about 49.7 days is just another reading.
void ReadHostClock()
{
    const uint32_t now = HOST_Ticks();
    machine_ticks_granted = uint32_t(std::min<uint64_t>(
        uint64_t(machine_ticks_granted) + machine_ticks_new, std::numeric_limits<uint32_t>::max()));
    if (now == machine_last_host_ms) {
        machine_ticks_new = 0;
        HOST_Sleep(1);
        const uint32_t after = HOST_Ticks();
        // Time spent sleeping is waiting, not work.
        machine_host_ms_spent = std::max<int32_t>(
            AddClamped(machine_host_ms_spent, -int64_t(uint32_t(after - now))), 0);
        return;
    }
    const uint32_t elapsed = now - machine_last_host_ms;
    machine_last_host_ms = now;
    machine_host_ms_spent = AddClamped(machine_host_ms_spent, elapsed);
    machine_ticks_new = std::min(elapsed, MAX_TICKS_OWED);
    machine_ticks_pending = machine_ticks_new;
    if (cpu_max_mode && !cpu_auto_paused)
        AdaptMaxCycles();
}

// Keeps the nesting count right when a fatal error or a quit request unwinds
// through a run.
struct RunDepthGuard {
    RunDepthGuard()
    {
        if (run_depth >= MACHINE_MAX_RUN_DEPTH)
            UTIL_FatalError("MACHINE: Run loops nested more than %d deep", MACHINE_MAX_RUN_DEPTH);
        ++run_depth;
    }
    ~RunDepthGuard() { --run_depth; }
    RunDepthGuard(const RunDepthGuard&) = delete;
    RunDepthGuard& operator=(const RunDepthGuard&) = delete;
};

} // namespace

int64_t MACHINE_MainLoop()
{
    for (;;) {
        while (PIC_RunDueEvents()) {
            if (!cpu_active_core)
                UTIL_FatalError("MACHINE: No CPU core installed");
            const int64_t result = cpu_active_core();
            if (result < 0)
                return 1;
            if (result == 0)
                continue;
            if (result > 127)
                return 0;
            // A slot that is taken but has no handler (a stub written without
            // the callback instruction, the port-access slot) is reached only
            // by a guest that forged the instruction; it ends the run like a
            // free slot does.
            const CallbackFn handler = callback_table[result];
            const uintptr_t handler_result = handler ? handler() : CALLBACK_FreeSlotTrap();
            if (handler_result != 0)
                return int64_t(handler_result);
        }
        // The tick's cycles are spent: host events are handled before every
        // tick and before every reading of the host clock.
        GFX_PumpEvents();
        if (machine_ticks_pending == 0)
            break;
        PIC_AdvanceTick();
        --machine_ticks_pending;
    }
    if (machine_fast_forward.load(std::memory_order_relaxed)) {
        machine_ticks_pending = FAST_FORWARD_TICKS;
        machine_last_host_ms = HOST_Ticks();
        machine_ticks_new = 0;
        machine_host_ms_spent = 0;
        machine_ticks_granted = 0;
        return 0;
    }
    ReadHostClock();
    return 0;
}

int64_t MACHINE_RunLoop()
{
    // Guest code never runs under the host audio lock: the host's audio
    // thread would wait on it for as long as the guest runs.
    assert(MIXER_AudioLockDepth() == 0);
    RunDepthGuard guard;
    for (;;) {
        int64_t result = 0;
        try {
            result = machine_loop();
        } catch (const MachineRunAbandoned& abandoned) {
            if (abandoned.depth != run_depth)
                throw;
            // The access left behind may have been one of the CPU's own.
            cpu_state.memory_privilege = 3;
        }
        if (result != 0)
            return result;
    }
}

int MACHINE_RunDepth()
{
    return run_depth;
}

void MACHINE_SetLoop(MachineLoopFn loop)
{
    machine_loop = loop ? loop : MACHINE_MainLoop;
}

void MACHINE_RestoreMainLoop()
{
    machine_loop = MACHINE_MainLoop;
}

void MACHINE_ResetLoop()
{
    machine_ticks_pending = 0;
    machine_ticks_new = 0;
    machine_ticks_granted = 0;
    machine_host_ms_spent = 0;
    machine_last_host_ms = HOST_Ticks();
    machine_fast_forward.store(false, std::memory_order_relaxed);
    machine_ff_suspended_max = false;
    machine_loop = MACHINE_MainLoop;
}

void MACHINE_SetFastForward(bool on)
{
    if (on) {
        CONSOLE_PrintLine("Fast Forward ON");
        machine_fast_forward.store(true, std::memory_order_relaxed);
        if (cpu_max_mode) {
            cpu_max_mode = false;
            machine_ff_suspended_max = true;
            cpu_cycles_per_tick = std::max(cpu_cycles_per_tick / 3, MIN_FAST_FORWARD_CYCLES);
        }
    } else {
        CONSOLE_PrintLine("Fast Forward OFF");
        machine_fast_forward.store(false, std::memory_order_relaxed);
        if (machine_ff_suspended_max) {
            machine_ff_suspended_max = false;
            cpu_max_mode = true;
        }
    }
}

void MACHINE_FastForwardHotkey(bool on)
{
    MACHINE_SetFastForward(on);
}
