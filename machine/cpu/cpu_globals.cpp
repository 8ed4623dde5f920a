/*
 * Start-up values of the shared CPU speed, kind and core globals; cpu_active_core starts null and
 * gets its run function when ApplyCore handles the "cpu" section.
 */
#include "machine/cpu/cpu_globals.h"

int32_t cpu_cycles_per_tick = 3000;
int32_t cpu_tick_cycles_left = 3000;
int32_t cpu_slice_cycles = 0;
int64_t cpu_io_delay_cycles = 0;
int32_t cpu_saved_cycles_per_tick = 3000;
int32_t cpu_max_percent = 100;
int32_t cpu_cycles_limit = -1;
bool cpu_max_mode = false;
bool cpu_auto_paused = false;
uint32_t cpu_auto_switch = 0;
int32_t cpu_cycle_up_step = 500;
int32_t cpu_cycle_down_step = 20;
CpuKind cpu_kind = CPUKIND_AUTO;
uint32_t cpu_flag_mask = 0x240000;
uint32_t cpu_prefetch_size = 16;
CoreRunFunction cpu_active_core = nullptr;
