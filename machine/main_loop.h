// machine/main_loop.h -- the machine's main loop: 1 ms ticks of emulated time,
// CPU slices that end at the next timed event, callback dispatch, the host event
// pump once per tick, pacing against the host clock, fast-forward, and the
// adaptation of the cycle count while cycles are "max".
//
// All guest execution is nested inside host calls: host code sets CS:IP and
// calls MACHINE_RunLoop, which returns when a callback handler asks it to.
#pragma once

#include <atomic>
#include <cstdint>

// A loop function: 0 to let the host clock catch up, non-zero to end the run.
using MachineLoopFn = int64_t (*)();

extern MachineLoopFn machine_loop; // what MACHINE_RunLoop calls; MACHINE_MainLoop unless replaced
// Fast-forward is on: ticks run without waiting for the host clock. Also read
// by the mixer on the audio thread, hence atomic (relaxed order suffices).
extern std::atomic<bool> machine_fast_forward;
extern bool machine_ff_suspended_max;  // fast-forward switched max mode off and owes it back
extern uint32_t machine_ticks_pending; // ticks to run before the host clock is read again
extern uint32_t machine_ticks_new;     // ticks granted by the latest host-clock reading
extern uint32_t machine_ticks_granted; // ticks granted since the last adaptation
extern int32_t machine_host_ms_spent;  // host ms since the last adaptation, less sleeping; >= 0
extern uint32_t machine_last_host_ms;  // host counter at the last reading that found time passed

// Nested runs beyond this depth end the run with a fatal error instead of
// exhausting the host stack.
constexpr int MACHINE_MAX_RUN_DEPTH = 256;

// One pass of the loop: runs slices until the tick is spent, then either starts
// a pending tick or reads the host clock. Returns 0 to be called again, or the
// non-zero value that ends the run (1 for a core that asked to stop, a callback
// handler's non-zero result).
int64_t MACHINE_MainLoop();

// Calls machine_loop until it returns non-zero and returns that value.
int64_t MACHINE_RunLoop();

// Thrown when the guest has left a nested run without coming back to what
// started it (a page-fault handler that jumps elsewhere instead of returning to
// the faulting instruction): unwinds the host out of the access that is not
// going to complete, up to the MACHINE_RunLoop at run depth `depth`, which goes
// on running the guest from where it now is.
struct MachineRunAbandoned {
    int depth;
};

// Depth of MACHINE_RunLoop calls currently on the stack.
int MACHINE_RunDepth();

void MACHINE_SetLoop(MachineLoopFn loop);
void MACHINE_RestoreMainLoop();

// Resets the loop before anything runs: no pending ticks, the host counter
// read now, fast-forward off, counters zero, MACHINE_MainLoop installed.
void MACHINE_ResetLoop();

// Fast-forward on or off; the "speedlock" hot key (held down).
void MACHINE_SetFastForward(bool on);
// The front end's latching fast-forward key passes its new state here.
void MACHINE_FastForwardHotkey(bool on);
