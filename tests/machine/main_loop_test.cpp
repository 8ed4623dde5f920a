// The main loop driven by a scripted core and a manual host clock, with the
// real timed-event queue underneath.
#include "machine/main_loop.h"

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "machine/callbacks.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/host_clock.h"
#include "machine/pic_events.h"

namespace {

// What the scripted core did on one call.
struct CoreCall {
    int32_t slice; // cpu_slice_cycles when it was called
    uint64_t tick; // pic_elapsed_ticks then
};

// A core that records its slices, uses up a configurable number of cycles and
// returns scripted results (0 once the script is exhausted).
struct ScriptedCore {
    // Handed out one per call, across nested runs as well: whichever run calls the core next takes
    // the next result.
    std::vector<int64_t> results;
    size_t next = 0;
    // The default exceeds any slice, so a call uses up its whole slice unless a test lowers this.
    int32_t consume = std::numeric_limits<int32_t>::max(); // cycles used per call
    bool leave_minus_one = false; // end a used-up slice at -1, as the interpreters do
    std::vector<CoreCall> calls;
    // Runs after the call is recorded and before cycles are used, so it sees the full slice.
    std::function<void()> on_call;
};
// The core is called through a plain function pointer without context, so the script has to be
// reached through a global.
ScriptedCore* core = nullptr;

// Stands in for an interpreter: it takes cycles off cpu_slice_cycles and returns a result. With a
// slice of 3000 and consume at 1000 it leaves 2000; with consume at or above the slice it leaves
// 0, or -1 if so configured.
int64_t ScriptedCoreRun()
{
    core->calls.push_back({cpu_slice_cycles, pic_elapsed_ticks});
    if (core->on_call)
        core->on_call();
    if (core->consume >= cpu_slice_cycles)
        cpu_slice_cycles = core->leave_minus_one ? -1 : 0;
    else
        cpu_slice_cycles -= core->consume;
    return core->next < core->results.size() ? core->results[core->next++] : 0;
}

class MainLoopTest : public ::testing::Test {
protected:
    // Tests with a table of cases also call this once per row, so it has to reset whatever a row
    // may have changed.
    void SetUp() override
    {
        // Must precede MACHINE_ResetLoop, which takes its starting time from the installed clock.
        HOST_SetClock(&clock);
        script = ScriptedCore {};
        core = &script;
        cpu_active_core = ScriptedCoreRun;
        cpu_cycles_per_tick = 3000;
        cpu_tick_cycles_left = 3000;
        cpu_slice_cycles = 0;
        cpu_max_mode = false;
        cpu_auto_paused = false;
        cpu_max_percent = 100;
        cpu_cycles_limit = -1;
        cpu_io_delay_cycles = 0;
        // Events scheduled earlier would otherwise cut the slices of this test.
        PIC_InitEventPool();
        pic_elapsed_ticks = 0;
        MACHINE_ResetLoop();
    }
    void TearDown() override
    {
        // The clock and the script are members of the fixture, so the global pointers to them must
        // go before it does.
        HOST_SetClock(nullptr);
        cpu_active_core = nullptr;
        core = nullptr;
        PIC_InitEventPool();
    }
    // Calls the loop until it has started `ticks` more ticks.
    void RunTicks(uint64_t ticks)
    {
        const uint64_t until = pic_elapsed_ticks + ticks;
        // Each call must return 0, and the guard turns a loop that never starts a tick into a
        // failure instead of a hang.
        for (int guard = 0; pic_elapsed_ticks < until; ++guard) {
            ASSERT_LT(guard, 100000) << "the loop stopped starting ticks";
            ASSERT_EQ(MACHINE_MainLoop(), 0);
        }
    }
    // Leaves the current tick spent with nothing pending, so the next loop
    // call reads the host clock.
    void SpendTick()
    {
        // All three have to be zero: cycles left would be run first, and pending ticks would be
        // started before the clock is read.
        cpu_tick_cycles_left = 0;
        cpu_slice_cycles = 0;
        machine_ticks_pending = 0;
    }

    ManualHostClock clock;
    ScriptedCore script;
};

// Set by the test for each row, since the handler is a plain function without arguments.
uintptr_t handler_result = 0;
int handler_calls = 0;
uintptr_t CountingHandler()
{
    ++handler_calls;
    return handler_result;
}

// A core result selects what the loop does: negative stops it, 0 goes on with the next slice, and
// a valid slot number calls that slot's handler. The handler's own result then decides whether the
// guest goes on or the loop returns.
TEST_F(MainLoopTest, CoreResultsAndCallbackDispatch)
{
    CallbackHolder holder;
    holder.BindHandlerOnly(CountingHandler, "test");
    // The core reports a callback by returning its slot number, so this is the value to script.
    const int64_t slot = int64_t(holder.Slot());

    struct Case {
        std::vector<int64_t> results;
        uintptr_t handler_returns;
        int64_t loop_returns;
        size_t core_calls;
        int handler_calls;
        const char* why;
    };
    const Case cases[] = {
        {{-1}, 0, 1, 1, 0, "a negative result stops the loop with 1"},
        {{-5}, 0, 1, 1, 0, "any negative result stops it with 1"},
        {{128}, 0, 0, 1, 0, "128 is not a callback: the loop call ends with 0"},
        {{0x7FFF}, 0, 0, 1, 0, "nor is any larger number"},
        {{slot, -1}, 0, 1, 2, 1, "a handler returning 0 lets the guest go on in the same tick"},
        {{slot}, 1, 1, 1, 1, "a handler returning 1 ends the loop with 1"},
        {{slot}, 77, 77, 1, 1, "any other handler result is passed on"},
        {{0, -1}, 0, 1, 2, 0, "0: the slice is done and the next one follows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Does not touch the callback slots, so the holder bound above serves every row.
        SetUp();
        script.results = c.results;
        script.consume = 100; // leave cycles in the tick so every result is seen
        handler_result = c.handler_returns;
        handler_calls = 0;
        EXPECT_EQ(MACHINE_MainLoop(), c.loop_returns);
        EXPECT_EQ(script.calls.size(), c.core_calls);
        EXPECT_EQ(handler_calls, c.handler_calls);
    }
}

TEST_F(MainLoopTest, CallbackOfAFreeOrEmptySlotIsFatal)
{
    const uintptr_t empty = CALLBACK_ReserveSlot(); // taken, no handler
    // Reserved while the first slot is still held, so the two numbers differ; the number is kept
    // after the release to call a slot that is free.
    uintptr_t free_slot = CALLBACK_ReserveSlot();
    CALLBACK_ReleaseSlot(free_slot);
    for (const uintptr_t slot : {empty, free_slot}) {
        SCOPED_TRACE(slot == empty ? "taken without handler" : "free");
        SetUp();
        script.results = {int64_t(slot)};
        try {
            MACHINE_MainLoop();
            // Does not return, unlike FAIL, so the remaining slot is still tried and the reserved
            // one released.
            ADD_FAILURE() << "no fatal error";
        } catch (const FatalError& error) {
            EXPECT_EQ(error.Text(), "Illegal CallBack Called\n");
        }
    }
    CALLBACK_ReleaseSlot(empty);
}

// 128 and 200 each end one loop call with 0, so MACHINE_RunLoop calls again; -1 makes the third
// return 1.
TEST_F(MainLoopTest, RunLoopRepeatsUntilNonZeroAndHonoursAReplacedLoop)
{
    script.results = {128, 200, -1};
    script.consume = 10;
    EXPECT_EQ(MACHINE_RunLoop(), 1);
    EXPECT_EQ(script.calls.size(), 3u);

    // Static, because a lambda with captures could not be passed as a plain function pointer. It
    // is set to 0 separately so that a repeated run of the test starts over.
    static int loop_calls;
    loop_calls = 0;
    MACHINE_SetLoop([]() -> int64_t { return ++loop_calls == 3 ? 9 : 0; });
    EXPECT_EQ(MACHINE_RunLoop(), 9);
    EXPECT_EQ(loop_calls, 3);
    MACHINE_RestoreMainLoop();
    EXPECT_EQ(machine_loop, &MACHINE_MainLoop);
}

// The order in which the loop's neighbours were reached.
std::vector<std::string> trace;
void TraceEvent(uintptr_t value)
{
    trace.push_back("event " + std::to_string(value));
}

// With 3000 cycles per tick, an event at 0.5 ends the first slice at 1500, and the rest of the
// tick follows as a second slice. The event at 1.25 falls in tick 1 at a quarter of 3000, which
// gives slices of 750 and 2250.
TEST_F(MainLoopTest, SlicesEndWhereEventsFallDue)
{
    trace.clear();
    script.on_call = [] { trace.push_back("core " + std::to_string(cpu_slice_cycles)); };
    PIC_ScheduleEvent(TraceEvent, 0.5f, 1);
    PIC_ScheduleEvent(TraceEvent, 0.5f, 2);  // same due time: scheduling order
    PIC_ScheduleEvent(TraceEvent, 1.25f, 3); // next tick, a quarter in
    // This millisecond pays for tick 1. The call that starts it also runs it to its end before
    // reading the clock again, so the trace holds both ticks whole.
    clock.Advance(1);
    RunTicks(1);
    const std::vector<std::string> want = {
        "core 1500", "event 1", "event 2", "core 1500", // tick 0
        "core 750", "event 3", "core 2250",             // tick 1
    };
    EXPECT_EQ(trace, want);
}

// Outer and nested run share the cycles of one tick: 3000 less the 1000 of the first call leaves
// 2000, and less the 500 of the nested call leaves 1500 for the outer run.
TEST_F(MainLoopTest, NestedRunContinuesTheSameTick)
{
    CallbackHolder holder;
    holder.BindHandlerOnly(
        []() -> uintptr_t {
            // The nested run uses 500 cycles, then its core asks to stop.
            core->consume = 500;
            EXPECT_EQ(MACHINE_RunLoop(), 1);
            // The nested run has already returned here, so only the outer one counts.
            EXPECT_EQ(MACHINE_RunDepth(), 1);
            return 0;
        },
        "nest");
    // The first -1 is taken by the nested run and ends just that one; the second ends the outer
    // run.
    script.results = {int64_t(holder.Slot()), -1, -1};
    script.consume = 1000;
    EXPECT_EQ(MACHINE_RunLoop(), 1);
    ASSERT_EQ(script.calls.size(), 3u);
    EXPECT_EQ(script.calls[0].slice, 3000);
    EXPECT_EQ(script.calls[1].slice, 2000) << "the nested run got the rest of the tick";
    EXPECT_EQ(script.calls[2].slice, 1500) << "the outer run goes on after the nested one";
    EXPECT_EQ(MACHINE_RunDepth(), 0);
}

// The handler starts a new run each time it is called, so the depth grows until the loop refuses.
TEST_F(MainLoopTest, NestingIsCappedWithAnOrderlyError)
{
    static int entered;
    entered = 0;
    CallbackHolder holder;
    holder.BindHandlerOnly(
        []() -> uintptr_t {
            ++entered;
            return uintptr_t(MACHINE_RunLoop());
        },
        "recurse");
    // The script must hold more results than the cap allows runs, or the innermost core would
    // return 0 and the nesting would stop growing.
    script.results.assign(1000, int64_t(holder.Slot()));
    // No cycles are used, so the tick cannot run out before the cap is reached.
    script.consume = 0;
    try {
        MACHINE_RunLoop();
        ADD_FAILURE() << "no fatal error";
    } catch (const FatalError& error) {
        EXPECT_NE(error.Text().find("nested"), std::string::npos) << error.Text();
    }
    // The handler is entered once at each permitted depth; the last entry asks for one run too
    // many and gets the error.
    EXPECT_EQ(entered, MACHINE_MAX_RUN_DEPTH);
    EXPECT_EQ(MACHINE_RunDepth(), 0) << "unwinding restored the depth";
}

TEST_F(MainLoopTest, TicksFollowTheHostClock)
{
    // Host time stands still: every reading sleeps 1 ms and grants nothing.
    SpendTick();
    // Sets the clock to the previous reading, so no time has passed.
    clock.SetTicks(machine_last_host_ms);
    machine_host_ms_spent = 5;
    clock.SetOversleep(2); // each 1 ms sleep takes 3 ms
    // The sleep lasts 1 + 2 = 3 ms and is taken off the 5 ms spent, leaving 2.
    EXPECT_EQ(MACHINE_MainLoop(), 0);
    EXPECT_EQ(clock.SleepCalls(), 1u);
    EXPECT_EQ(machine_ticks_new, 0u);
    EXPECT_EQ(machine_ticks_pending, 0u);
    EXPECT_EQ(machine_host_ms_spent, 2) << "the time slept is not work";
    // Back to the last reading for another 3 ms sleep: 2 - 3 would be negative and has to stop at
    // 0.
    clock.SetTicks(machine_last_host_ms);
    EXPECT_EQ(MACHINE_MainLoop(), 0);
    EXPECT_EQ(machine_host_ms_spent, 0) << "never below 0";
    EXPECT_EQ(pic_elapsed_ticks, 0u);

    // The host was busy elsewhere for 100 ms: 20 ticks run, 80 ms are dropped.
    clock.SetOversleep(0);
    clock.SetTicks(machine_last_host_ms + 100);
    const uint32_t sleeps = clock.SleepCalls();
    // This call just grants ticks: 100 ms are cut to 20 ticks, while the spent time counts the
    // full 100. No tick has started yet.
    EXPECT_EQ(MACHINE_MainLoop(), 0);
    EXPECT_EQ(machine_ticks_new, 20u);
    EXPECT_EQ(machine_host_ms_spent, 100);
    EXPECT_EQ(pic_elapsed_ticks, 0u);
    // The next call runs the 20 ticks and reads the clock only after them: it
    // finds no time passed and grants nothing.
    EXPECT_EQ(MACHINE_MainLoop(), 0);
    EXPECT_EQ(pic_elapsed_ticks, 20u);
    // One core call per tick, as no event divides a tick and the core uses its whole slice.
    EXPECT_EQ(script.calls.size(), 20u);
    EXPECT_EQ(clock.SleepCalls(), sleeps + 1);
    EXPECT_EQ(machine_ticks_pending, 0u);
    EXPECT_EQ(machine_ticks_new, 0u);
    EXPECT_EQ(machine_ticks_granted, 20u) << "the 20 ticks count from this reading on";
}

// The unsigned difference 3 - FFFFFFFEh is 5, so the wrap needs no special case.
TEST_F(MainLoopTest, HostCounterWrapIsOrdinaryElapsedTime)
{
    SpendTick();
    machine_last_host_ms = 0xFFFFFFFEu;
    clock.SetTicks(3);
    EXPECT_EQ(MACHINE_MainLoop(), 0);
    EXPECT_EQ(machine_ticks_new, 5u);
    EXPECT_EQ(machine_host_ms_spent, 5);
}

// Each row sets the counters, makes one clock reading and checks the new cycles per tick (C) and
// whether the counters were reset. C lies within 200 and the limit, if that is above 0.
TEST_F(MainLoopTest, MaxModeAdaptation)
{
    struct Case {
        uint32_t granted;    // machine_ticks_granted before the reading
        int32_t spent;       // machine_host_ms_spent after the reading
        uint32_t elapsed;    // host ms since the previous reading
        int32_t cycles;      // C before
        int64_t idle;        // cpu_io_delay_cycles
        int32_t limit;       // cpu_cycles_limit
        int32_t percent;     // cpu_max_percent
        int32_t want_cycles; // C after
        bool want_reset;     // counters reset
        const char* why;
    };
    // Where a ratio applies, C becomes C / 2 + 1 + ratio x C / 2048. Ratio 1705 with C at 6000
    // gives 3000 + 1 + 4995 = 7996. For the short-time row the ratio is held at 20480: 500 + 1 +
    // 10000 = 10501. The idle budget is granted ticks times C, so 250 x 10000 = 2500000, of which
    // 1250000 is half.
    const Case cases[] = {
        {250, 250, 1, 10000, 0, -1, 100, 9498, true,
            "ratio 921 x 250 / 250 = 921: 5000 + 1 + 921 x 10000 / 2048"},
        {300, 5, 1, 1000, 0, -1, 100, 10501, true,
            "ratio 55260 > 20480 with S < 10: about ten and a half times"},
        {300, 5, 1, 1000, 0, 8000, 100, 8000, true, "the jump is capped by the limit"},
        {3, 18, 18, 3000, 0, -1, 100, 1000, false, "host stall: C / 3, counters keep running"},
        {3, 18, 18, 450, 0, -1, 100, 200, false, "host stall: at least 200"},
        {87, 800, 1, 5000, 0, -1, 100, 5000, true,
            "ratio 100 after 800 ms: no change, counters reset"},
        {250, 135, 1, 6000, 0, -1, 100, 7996, true, "ratio 1705 raises C"},
        {250, 135, 1, 6000, 0, 5000, 100, 5000, true, "the limit caps the result"},
        {250, 135, 1, 6000, 0, 0, 100, 7996, true, "a limit of 0 is no limit"},
        {250, 250, 1, 10000, 1250000, -1, 100, 7247, true,
            "half the budget idle halves the ratio: 460"},
        {250, 250, 1, 10000, 3000000, -1, 100, 10000, true,
            "idle beyond the budget leaves C as it is"},
        {250, 250, 1, 10000, 3000000, 4000, 100, 4000, true, "... but the limit still applies"},
        {250, 250, 1, 150, 0, -1, 100, 200, true, "the result is at least 200"},
        {250, 250, 1, 10000, 0, -1, 50, 7247, true, "50 percent: target 460"},
        {100, 100, 1, 4000, 0, -1, 100, 4000, false, "too few ticks and ms yet: nothing"},
        {4000000000u, 1, 1, 2000000000, 0, -1, 100, std::numeric_limits<int32_t>::max(), true,
            "huge counts are clamped, not wrapped"},
        {4000000000u, 20, 1, 2000000000, 0, -1, 100, std::numeric_limits<int32_t>::max(), true,
            "a huge ratio is clamped too"},
        {250, 250, 1, 10000, -1000000000000000, -1, 100, std::numeric_limits<int32_t>::max(), true,
            "a negative idle count cannot overflow either"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        // Needed after SetUp, which refills the tick; with cycles left the call would run the core
        // first.
        SpendTick();
        cpu_max_mode = true;
        cpu_cycles_per_tick = c.cycles;
        cpu_io_delay_cycles = c.idle;
        cpu_cycles_limit = c.limit;
        cpu_max_percent = c.percent;
        machine_ticks_granted = c.granted;
        // A reading adds the previous grant to machine_ticks_granted, so anything but 0 here would
        // shift the row's count.
        machine_ticks_new = 0;
        // The reading adds the elapsed time, which brings the counter to exactly c.spent: 250 with
        // 1 elapsed starts at 249.
        machine_host_ms_spent = c.spent - int32_t(c.elapsed);
        clock.SetTicks(machine_last_host_ms + c.elapsed);
        EXPECT_EQ(MACHINE_MainLoop(), 0);
        EXPECT_EQ(cpu_cycles_per_tick, c.want_cycles);
        if (c.want_reset) {
            EXPECT_EQ(machine_ticks_granted, 0u);
            EXPECT_EQ(machine_host_ms_spent, 0);
            EXPECT_EQ(cpu_io_delay_cycles, 0);
        } else {
            // Without a reset the counters carry on, so that a later reading can judge a longer
            // stretch.
            EXPECT_EQ(machine_ticks_granted, c.granted);
            EXPECT_EQ(machine_host_ms_spent, c.spent);
        }
    }
}

// Uses the numbers of the first row above, which would lower C to 9498 if the adaptation ran. The
// counters still advance, from 249 to 250 ms.
TEST_F(MainLoopTest, NoAdaptationWhilePausedOrWithFixedCycles)
{
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "max mode paused" : "fixed cycles");
        SetUp();
        SpendTick();
        cpu_max_mode = paused;
        cpu_auto_paused = paused;
        cpu_cycles_per_tick = 10000;
        machine_ticks_granted = 250;
        machine_host_ms_spent = 249;
        clock.SetTicks(machine_last_host_ms + 1);
        MACHINE_MainLoop();
        EXPECT_EQ(cpu_cycles_per_tick, 10000);
        EXPECT_EQ(machine_ticks_granted, 250u);
        EXPECT_EQ(machine_host_ms_spent, 250);
    }
}

// Turning it on suspends max mode and lowers C to a third, but not below 1000; turning it off
// brings back the mode and leaves C as it is.
TEST_F(MainLoopTest, FastForward)
{
    struct Case {
        bool max_mode;
        int32_t cycles;
        int32_t cycles_on;
        const char* why;
    };
    const Case cases[] = {
        {true, 2400, 1000, "max mode: C / 3 = 800 is raised to 1000"},
        {true, 9000, 3000, "max mode: C / 3"},
        {false, 2400, 2400, "fixed cycles stay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        cpu_max_mode = c.max_mode;
        cpu_cycles_per_tick = c.cycles;
        testing::internal::CaptureStdout();
        MACHINE_SetFastForward(true);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fast Forward ON\n");
        EXPECT_TRUE(machine_fast_forward);
        EXPECT_FALSE(cpu_max_mode);
        EXPECT_EQ(cpu_cycles_per_tick, c.cycles_on);

        // Ticks run in groups of five without waiting for the host, and the
        // adaptation's counters stay at zero.
        SpendTick();
        // Anything but zero will do: the ticks below must clear both counters.
        machine_ticks_granted = 7;
        machine_host_ms_spent = 7;
        // Twelve ticks take more than one group of five, so new ticks must be granted while the
        // host clock stands still.
        RunTicks(12);
        EXPECT_EQ(clock.SleepCalls(), 0u);
        EXPECT_EQ(machine_ticks_granted, 0u);
        EXPECT_EQ(machine_host_ms_spent, 0);

        testing::internal::CaptureStdout();
        MACHINE_FastForwardHotkey(false);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fast Forward OFF\n");
        EXPECT_FALSE(machine_fast_forward);
        EXPECT_EQ(cpu_max_mode, c.max_mode) << "max mode comes back only if it was suspended";
        EXPECT_EQ(cpu_cycles_per_tick, c.cycles_on) << "C is not restored";
    }
}

TEST_F(MainLoopTest, ResetLoopStartsFromTheHostCounter)
{
    // Puts the loop into a state that differs from the one after a reset, so each check below can
    // fail.
    machine_ticks_pending = 4;
    machine_fast_forward = true;
    machine_loop = [] { return int64_t(5); };
    clock.SetTicks(12345);
    MACHINE_ResetLoop();
    EXPECT_EQ(machine_ticks_pending, 0u);
    // Taking the current counter keeps the time before the reset from being granted as ticks.
    EXPECT_EQ(machine_last_host_ms, 12345u);
    EXPECT_FALSE(machine_fast_forward);
    EXPECT_EQ(machine_loop, &MACHINE_MainLoop);
}

TEST_F(MainLoopTest, NoCoreInstalledIsFatalNotACrash)
{
    cpu_active_core = nullptr;
    // The loop must test the pointer before the call; calling a null function pointer would take
    // down the whole test program.
    EXPECT_THROW(MACHINE_MainLoop(), FatalError);
}

} // namespace
