// Timed events and emulated time, driven the way the main loop drives them:
// PIC_AdvanceTick at each tick start, then pairs of PIC_RunDueEvents and a
// (fake) core run that uses up the slice.
#include "machine/pic_events.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/cpu_globals.h"

namespace {

struct Call {
    uintptr_t value;
    double now;
};
std::vector<Call> calls;

void Record(uintptr_t value)
{
    calls.push_back({value, PIC_Now()});
}

class PicEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        PIC_InitEventPool();
        pic_elapsed_ticks = 0;
        cpu_cycles_per_tick = 3000;
        cpu_tick_cycles_left = 3000;
        cpu_slice_cycles = 0;
    }
    void TearDown() override
    {
        PIC_InitEventPool();
        cpu_tick_cycles_left = cpu_cycles_per_tick = 3000;
        cpu_slice_cycles = 0;
    }

    // A core that executes its whole slice; overshoot > 0 models the last
    // instruction running past the end (the slice then ends negative).
    static void RunCore(int32_t overshoot = 0) { cpu_slice_cycles = -overshoot; }

    // Runs slices until the tick is spent; returns the slice sizes handed out.
    static std::vector<int32_t> RunTick(int32_t overshoot = 0)
    {
        std::vector<int32_t> slices;
        while (PIC_RunDueEvents()) {
            slices.push_back(cpu_slice_cycles);
            RunCore(overshoot);
        }
        return slices;
    }
};

TEST_F(PicEvents, SliceEndsWhenTheNextEventIsDue)
{
    PIC_AdvanceTick();
    PIC_ScheduleEvent(Record, 0.5f, 7);
    ASSERT_TRUE(PIC_RunDueEvents());
    EXPECT_EQ(cpu_slice_cycles, 1500);
    EXPECT_EQ(cpu_tick_cycles_left, 1500);
    EXPECT_TRUE(calls.empty());

    RunCore();
    ASSERT_TRUE(PIC_RunDueEvents());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, 7u);
    EXPECT_DOUBLE_EQ(calls[0].now, 1.5);
    // Nothing left to wait for: the slice is the rest of the tick.
    EXPECT_EQ(cpu_slice_cycles, 1500);
    EXPECT_EQ(cpu_tick_cycles_left, 0);
    RunCore();
    EXPECT_FALSE(PIC_RunDueEvents());
}

TEST_F(PicEvents, DueOrderAndSchedulingOrderForTies)
{
    struct Case {
        std::vector<float> delays; // scheduled in this order, value = index
        std::vector<uintptr_t> expected;
        const char* why;
    };
    const Case cases[] = {
        {{0.5f, 0.25f, 0.75f}, {1, 0, 2}, "earlier due time runs first"},
        {{0.5f, 0.5f, 0.5f}, {0, 1, 2}, "equal due times keep scheduling order"},
        {{0.5f, 0.25f, 0.5f, 0.25f}, {1, 3, 0, 2}, "ties inside a sorted list"},
        {{2.5f, 0.1f}, {1, 0}, "an event in a later tick waits for it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        PIC_AdvanceTick();
        for (size_t i = 0; i < c.delays.size(); ++i)
            PIC_ScheduleEvent(Record, c.delays[i], i);
        for (int tick = 0; tick < 3; ++tick) {
            RunTick();
            PIC_AdvanceTick();
        }
        std::vector<uintptr_t> order;
        for (const auto& call : calls)
            order.push_back(call.value);
        EXPECT_EQ(order, c.expected);
    }
}

// A periodic device re-arms itself from its handler.
float period = 0.0f;
int periodic_calls = 0;
void Periodic(uintptr_t)
{
    ++periodic_calls;
    PIC_ScheduleEvent(Periodic, period);
}

TEST_F(PicEvents, PeriodicEventsDoNotDriftWhenTheCoreOvershoots)
{
    cpu_cycles_per_tick = 1000;
    period = 0.3f;
    periodic_calls = 0;
    PIC_AdvanceTick();
    PIC_ScheduleEvent(Periodic, period);
    // Every slice ends 7 cycles late; a handler that re-armed from the time it
    // actually ran would lose one call in ten milliseconds.
    for (int tick = 0; tick < 10; ++tick) {
        RunTick(7);
        PIC_AdvanceTick();
    }
    EXPECT_EQ(periodic_calls, 33); // due at 0.3, 0.6, ... 9.9 ms
    PIC_CancelEvents(Periodic);
    EXPECT_EQ(PIC_PendingEventCount(), 0);
}

void ScheduleFollowUp(uintptr_t value)
{
    Record(value);
    if (value == 1)
        PIC_ScheduleEvent(Record, 0.0f, 2);
}

TEST_F(PicEvents, FollowUpWithDelayZeroRunsInTheSameCall)
{
    PIC_AdvanceTick();
    PIC_ScheduleEvent(ScheduleFollowUp, 0.25f, 1);
    PIC_ScheduleEvent(Record, 0.5f, 3);
    ASSERT_TRUE(PIC_RunDueEvents());
    RunCore();
    ASSERT_TRUE(PIC_RunDueEvents());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].value, 2u);
    EXPECT_EQ(cpu_slice_cycles, 750); // and the next slice ends at the 0.5 event
}

TEST_F(PicEvents, EventTheTickDidNotReachRunsBeforeTheNextTicksFirstSlice)
{
    PIC_AdvanceTick();
    ASSERT_TRUE(PIC_RunDueEvents());
    ASSERT_EQ(cpu_slice_cycles, 3000);
    // A port handler in the last cycle of the tick asks for an event 0.3
    // cycles ahead: the slice is cut, and the one cycle left runs past it
    // without reaching the due time.
    cpu_slice_cycles = 1;
    PIC_ScheduleEvent(Record, 0.0001f, 9);
    EXPECT_EQ(cpu_slice_cycles, 0);
    ASSERT_TRUE(PIC_RunDueEvents());
    EXPECT_EQ(cpu_slice_cycles, 1);
    RunCore();
    EXPECT_FALSE(PIC_RunDueEvents());
    EXPECT_TRUE(calls.empty());

    PIC_AdvanceTick(); // now due a little before the tick start
    ASSERT_TRUE(PIC_RunDueEvents());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(cpu_slice_cycles, 3000);
}

TEST_F(PicEvents, LongDelayRunsHalfWayThroughTheTickTenLater)
{
    PIC_AdvanceTick();
    const double start = PIC_Now();
    PIC_ScheduleEvent(Record, 10.5f, 1);
    for (int tick = 0; tick < 12 && calls.empty(); ++tick) {
        RunTick();
        PIC_AdvanceTick();
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_DOUBLE_EQ(calls[0].now - start, 10.5);
}

TEST_F(PicEvents, SchedulingInsideASliceCutsItWhenTheEventFallsInside)
{
    struct Case {
        float delay;
        bool cut;
        const char* why;
    };
    const Case cases[] = {
        {0.1f, true, "due 300 cycles ahead, 2000 left in the slice"},
        {0.9f, false, "due 2700 cycles ahead, beyond the slice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        PIC_AdvanceTick();
        ASSERT_TRUE(PIC_RunDueEvents());
        cpu_slice_cycles -= 1000; // a third of the tick executed
        const float fraction = PIC_TickFraction();
        PIC_ScheduleEvent(Record, c.delay, 5);
        EXPECT_FLOAT_EQ(PIC_TickFraction(), fraction); // time does not move
        if (c.cut) {
            EXPECT_EQ(cpu_slice_cycles, 0);
            EXPECT_EQ(cpu_tick_cycles_left, 2000);
            ASSERT_TRUE(PIC_RunDueEvents());
            EXPECT_EQ(cpu_slice_cycles, 300);
        } else {
            EXPECT_EQ(cpu_slice_cycles, 2000);
        }
    }
}

TEST_F(PicEvents, EventLessThanOneCycleAheadGetsASliceOfOne)
{
    PIC_AdvanceTick();
    PIC_ScheduleEvent(Record, 0.0001f, 1); // 0.3 cycles ahead
    ASSERT_TRUE(PIC_RunDueEvents());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(cpu_slice_cycles, 1);
    RunCore();
    ASSERT_TRUE(PIC_RunDueEvents());
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(PicEvents, FullPoolDropsTheNewEventAndLogsOnce)
{
    PIC_AdvanceTick();
    for (int i = 0; i < PIC_EVENT_POOL_SIZE; ++i)
        PIC_ScheduleEvent(Record, 0.5f, i);
    testing::internal::CaptureStdout();
    PIC_ScheduleEvent(Record, 0.1f, 1000);
    PIC_ScheduleEvent(Record, 0.1f, 1001);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(PIC_PendingEventCount(), PIC_EVENT_POOL_SIZE);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("event dropped"), std::string::npos) << log;

    // After the events have run their records are free again.
    RunTick();
    EXPECT_EQ(calls.size(), size_t(PIC_EVENT_POOL_SIZE));
    PIC_ScheduleEvent(Record, 0.1f, 2000);
    EXPECT_EQ(PIC_PendingEventCount(), 1);
}

void Other(uintptr_t) { }

TEST_F(PicEvents, CancellationByHandlerAndValue)
{
    struct Case {
        bool with_value;
        uintptr_t value;
        std::vector<uintptr_t> survivors; // values of Record events that still run
        int others_left;
        const char* why;
    };
    const Case cases[] = {
        {true, 1, {2, 2}, 1, "handler and value 1: value 2 stays, other handlers stay"},
        {true, 3, {1, 2, 1, 2}, 1, "no match: nothing removed, order kept"},
        {false, 0, {}, 1, "handler only: every Record event goes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        PIC_AdvanceTick();
        PIC_ScheduleEvent(Record, 0.1f, 1);
        PIC_ScheduleEvent(Record, 0.2f, 2);
        PIC_ScheduleEvent(Other, 0.3f, 1);
        PIC_ScheduleEvent(Record, 0.4f, 1);
        PIC_ScheduleEvent(Record, 0.5f, 2);
        if (c.with_value)
            PIC_CancelEventsWith(Record, c.value);
        else
            PIC_CancelEvents(Record);
        EXPECT_EQ(PIC_PendingEventCount(), int(c.survivors.size()) + c.others_left);
        RunTick();
        std::vector<uintptr_t> order;
        for (const auto& call : calls)
            order.push_back(call.value);
        EXPECT_EQ(order, c.survivors);
    }
}

TEST_F(PicEvents, OvershootOfTheSliceIsChargedToTheTick)
{
    PIC_AdvanceTick();
    ASSERT_TRUE(PIC_RunDueEvents());
    cpu_slice_cycles = -1; // the core decrements before it tests
    EXPECT_FALSE(PIC_RunDueEvents());
    EXPECT_EQ(cpu_tick_cycles_left, -1);
    EXPECT_EQ(cpu_slice_cycles, 0);
}

TEST_F(PicEvents, NowCountsTicksAndTheExecutedPartOfTheTick)
{
    PIC_AdvanceTick();
    PIC_AdvanceTick();
    EXPECT_EQ(pic_elapsed_ticks, 2u);
    EXPECT_EQ(cpu_tick_cycles_left, 3000);
    ASSERT_TRUE(PIC_RunDueEvents());
    cpu_slice_cycles -= 750;
    EXPECT_FLOAT_EQ(PIC_TickFraction(), 0.25f);
    EXPECT_DOUBLE_EQ(PIC_Now(), 2.25);
}

std::vector<int> listener_calls;
void ListenerA()
{
    listener_calls.push_back(1);
}
void ListenerB()
{
    listener_calls.push_back(2);
    PIC_RemoveTickListener(ListenerB); // removing itself while being called
}

TEST_F(PicEvents, TickListenersRunNewestFirstAndMayRemoveThemselves)
{
    listener_calls.clear();
    PIC_AddTickListener(ListenerA);
    PIC_AddTickListener(ListenerB);
    PIC_AdvanceTick();
    PIC_AdvanceTick();
    PIC_RemoveTickListener(ListenerA);
    PIC_AdvanceTick();
    EXPECT_EQ(listener_calls, (std::vector<int> {2, 1, 1}));
}

} // namespace
