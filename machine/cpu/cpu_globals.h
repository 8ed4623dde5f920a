// machine/cpu/cpu_globals.h -- the CPU module's speed, kind and engine globals,
// read by the main loop, the cores, paging and the interrupt controllers.
#pragma once

#include <cstdint>

#include "machine/cpu/registers.h"

// Emulated CPU level, compared by magnitude.
enum CpuKind : uint32_t {
    CPUKIND_386_SLOW = 0x30,
    CPUKIND_386 = 0x35,
    CPUKIND_486_EARLY = 0x40, // a threshold only
    CPUKIND_486 = 0x45,
    CPUKIND_PENTIUM_SLOW = 0x50,
    CPUKIND_AUTO = 0xFF,
};

extern int32_t cpu_cycles_per_tick;  // guest cycles per 1 ms tick
extern int32_t cpu_tick_cycles_left; // cycles of this tick not yet handed to a slice
extern int32_t cpu_slice_cycles;     // cycles left in the running slice (cores count down)
extern int64_t cpu_io_delay_cycles;  // cycles given up (HLT, I/O delay) since the last adaptation
extern int32_t cpu_saved_cycles_per_tick; // fixed count remembered when "auto" turns into max mode
extern int32_t cpu_max_percent;           // share of the host max mode aims at, 1-105
extern int32_t cpu_cycles_limit;          // upper bound of max-mode cycles, -1 for none
extern bool cpu_max_mode;
extern bool cpu_auto_paused;
extern uint32_t cpu_auto_switch; // bit 0: to the recompiler, bit 1: to max mode, at first PE
extern int32_t cpu_cycle_up_step;
extern int32_t cpu_cycle_down_step;
extern CpuKind cpu_kind;
extern uint32_t cpu_flag_mask; // writable AC and ID bits by kind
extern uint32_t cpu_prefetch_size;
extern CoreRunFunction cpu_active_core;
