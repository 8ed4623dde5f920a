// machine/pic_events.h -- emulated time and the timed-event queue.
//
// Emulated time advances only as the CPU executes cycles. It is counted in
// ticks of 1 ms; inside a tick, times are single-precision milliseconds from
// the start of the tick. Devices schedule handlers at a delay from "now"; the
// main loop runs what is due between CPU slices and sizes each slice so that
// it ends when the next event falls due.
#pragma once

#include <cstdint>

// A timed-event handler; receives the value given when it was scheduled.
using PicEventFn = void (*)(uintptr_t value);
// A per-tick listener, called once at the start of every tick.
using TickListenerFn = void (*)();

// Number of event records; no other storage is ever used for events.
constexpr int PIC_EVENT_POOL_SIZE = 512;

// Ticks completed since start-up.
extern uint64_t pic_elapsed_ticks;

// The executed part of the current tick, in milliseconds (0 to 1).
float PIC_TickFraction();
// Emulated milliseconds since start-up: completed ticks plus PIC_TickFraction.
double PIC_Now();

// Schedules one call of handler(value) delay milliseconds from now. A handler
// that schedules a follow-up measures the delay from its own due time, so
// periodic events do not drift. Dropped (and logged once) when all records are
// in use.
void PIC_ScheduleEvent(PicEventFn handler, float delay, uintptr_t value = 0);
// Removes every pending event with this handler.
void PIC_CancelEvents(PicEventFn handler);
// Removes every pending event with this handler and this value.
void PIC_CancelEventsWith(PicEventFn handler, uintptr_t value);

// Between two slices: false when the tick's cycles are spent; otherwise runs
// the due events, sizes the next slice, delivers a pending interrupt and
// returns true.
bool PIC_RunDueEvents();
// Starts the next tick: refills the cycle budget, ages the events by 1 ms and
// calls the tick listeners (newest first).
void PIC_AdvanceTick();

void PIC_AddTickListener(TickListenerFn listener);
// Unlinks the first listener with this handler.
void PIC_RemoveTickListener(TickListenerFn listener);

// Links every record into the free list and empties the pending list (from
// PIC_Startup). Listeners and the tick count are not touched.
void PIC_InitEventPool();

// Number of events pending (for diagnostics and tests).
int PIC_PendingEventCount();
