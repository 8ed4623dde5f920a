// machine/pic_events.cpp -- emulated time, the timed-event queue and the tick
// listeners. Times inside a tick are floats relative to the tick start, so they
// stay small and precise; only PIC_Now uses double precision.
#include "machine/pic_events.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "frontend/console.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/pic.h"

uint64_t pic_elapsed_ticks = 0;

namespace {

struct QueuedEvent {
    float due; // ms from the start of the current tick; drops by 1.0 each tick
    uintptr_t value;
    PicEventFn handler;
    QueuedEvent* next;
};

struct TickListener {
    TickListenerFn handler;
    TickListener* next;
};

QueuedEvent pic_event_pool[PIC_EVENT_POOL_SIZE];
QueuedEvent* pic_free_events = nullptr;
QueuedEvent* pic_pending_events = nullptr;
bool pic_in_event = false;
float pic_current_event_time = 0.0f;
TickListener* pic_tick_listeners = nullptr;
bool pic_drop_logged = false;

// A cycle count from a float or double time, truncated toward zero and kept
// inside the 32-bit range the cycle counters use.
int32_t ClampCycles(double cycles)
{
    if (std::isnan(cycles))
        return 0;
    return static_cast<int32_t>(
        std::clamp(std::trunc(cycles), double(INT32_MIN), double(INT32_MAX)));
}

bool pic_pool_ready = false;

// The pool is linked on first use as well, so that code running before
// PIC_Startup (a test, a tool) does not find every record taken.
void EnsurePool()
{
    if (!pic_pool_ready)
        PIC_InitEventPool();
}

} // namespace

float PIC_TickFraction()
{
    const int32_t c = cpu_cycles_per_tick;
    if (c == 0)
        return 0.0f;
    const int64_t executed = int64_t(c) - cpu_tick_cycles_left - cpu_slice_cycles;
    return static_cast<float>(executed) / static_cast<float>(c);
}

double PIC_Now()
{
    return static_cast<double>(pic_elapsed_ticks) + static_cast<double>(PIC_TickFraction());
}

void PIC_InitEventPool()
{
    for (int i = 0; i < PIC_EVENT_POOL_SIZE; ++i)
        pic_event_pool[i].next = (i + 1 < PIC_EVENT_POOL_SIZE) ? &pic_event_pool[i + 1] : nullptr;
    pic_free_events = &pic_event_pool[0];
    pic_pending_events = nullptr;
    pic_in_event = false;
    pic_drop_logged = false;
    pic_pool_ready = true;
}

void PIC_ScheduleEvent(PicEventFn handler, float delay, uintptr_t value)
{
    EnsurePool();
    if (!pic_free_events) {
        if (!pic_drop_logged) {
            pic_drop_logged = true;
            CONSOLE_PrintLine(
                "PIC: all %d event records in use, event dropped", PIC_EVENT_POOL_SIZE);
        }
        return;
    }
    const float base = pic_in_event ? pic_current_event_time : PIC_TickFraction();
    QueuedEvent* entry = pic_free_events;
    pic_free_events = entry->next;
    entry->due = base + delay;
    entry->handler = handler;
    entry->value = value;

    // Sorted by due time; equal due times keep scheduling order.
    if (!pic_pending_events || pic_pending_events->due > entry->due) {
        entry->next = pic_pending_events;
        pic_pending_events = entry;
    } else {
        QueuedEvent* at = pic_pending_events;
        while (at->next && at->next->due <= entry->due)
            at = at->next;
        entry->next = at->next;
        at->next = entry;
    }

    // End the running slice early when the first event now falls inside it.
    const float ahead = pic_pending_events->due - PIC_TickFraction();
    const double cycles = std::trunc(static_cast<double>(ahead) * cpu_cycles_per_tick);
    if (cycles < static_cast<double>(cpu_slice_cycles)) {
        cpu_tick_cycles_left += cpu_slice_cycles;
        cpu_slice_cycles = 0;
    }
}

namespace {
void CancelMatching(PicEventFn handler, bool with_value, uintptr_t value)
{
    QueuedEvent** link = &pic_pending_events;
    while (*link) {
        QueuedEvent* entry = *link;
        if (entry->handler == handler && (!with_value || entry->value == value)) {
            *link = entry->next;
            entry->next = pic_free_events;
            pic_free_events = entry;
        } else {
            link = &entry->next;
        }
    }
}
} // namespace

void PIC_CancelEvents(PicEventFn handler)
{
    CancelMatching(handler, false, 0);
}

void PIC_CancelEventsWith(PicEventFn handler, uintptr_t value)
{
    CancelMatching(handler, true, value);
}

bool PIC_RunDueEvents()
{
    // The core may have left the slice at -1: that cycle is taken from the tick.
    cpu_tick_cycles_left += cpu_slice_cycles;
    cpu_slice_cycles = 0;
    if (cpu_tick_cycles_left <= 0)
        return false;

    pic_in_event = true;
    const float done = static_cast<float>(cpu_cycles_per_tick - cpu_tick_cycles_left);
    while (pic_pending_events
        && done >= static_cast<float>(cpu_cycles_per_tick) * pic_pending_events->due) {
        QueuedEvent* entry = pic_pending_events;
        pic_current_event_time = entry->due;
        pic_pending_events = entry->next;
        entry->handler(entry->value);
        entry->next = pic_free_events;
        pic_free_events = entry;
    }
    pic_in_event = false;

    if (!pic_pending_events) {
        cpu_slice_cycles = cpu_tick_cycles_left;
        cpu_tick_cycles_left = 0;
    } else {
        const float gap = static_cast<float>(cpu_cycles_per_tick) * pic_pending_events->due - done;
        const int32_t n = std::max<int32_t>(1, ClampCycles(gap));
        if (cpu_tick_cycles_left > n) {
            cpu_slice_cycles = n;
            cpu_tick_cycles_left -= n;
        } else {
            cpu_slice_cycles = cpu_tick_cycles_left;
            cpu_tick_cycles_left = 0;
        }
    }

    if (pic_irq_check_pending)
        PIC_ServiceIrqs();
    return true;
}

void PIC_AdvanceTick()
{
    ++pic_elapsed_ticks;
    cpu_tick_cycles_left = cpu_cycles_per_tick;
    cpu_slice_cycles = 0;
    for (QueuedEvent* entry = pic_pending_events; entry; entry = entry->next)
        entry->due -= 1.0f;
    for (TickListener* node = pic_tick_listeners; node;) {
        TickListener* next = node->next;
        node->handler();
        node = next;
    }
}

void PIC_AddTickListener(TickListenerFn listener)
{
    pic_tick_listeners = new TickListener {listener, pic_tick_listeners};
}

void PIC_RemoveTickListener(TickListenerFn listener)
{
    for (TickListener** link = &pic_tick_listeners; *link; link = &(*link)->next) {
        if ((*link)->handler == listener) {
            TickListener* node = *link;
            *link = node->next;
            delete node;
            return;
        }
    }
}

int PIC_PendingEventCount()
{
    int count = 0;
    for (const QueuedEvent* entry = pic_pending_events; entry; entry = entry->next)
        ++count;
    return count;
}
