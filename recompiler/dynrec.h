// recompiler/dynrec.h -- the dynamic recompiler's run functions and hooks, as
// the CPU module calls them.
//
// DYNREC_Run is the core run function of core "dynamic" (and of core "auto"
// from the first entry to protected mode on): it translates the guest code at
// CS:EIP into blocks of host code, links blocks that follow each other, runs
// them, and hands every instruction it does not translate to the normal core,
// one at a time. Without executable memory for the code cache (logged once by
// DYNREC_CacheInit) it runs the normal core instead.
//
// For tests and benchmarks: DYNREC_FlushCache (recompiler/code_cache.h) and
// the counters of recompiler/dynrec_stats.h.
#pragma once

#include <cstdint>

// A CoreRunFunction: same result contract as every core.
int64_t DYNREC_Run();
// Single-steps one instruction on the normal core (trap flag set), enters the
// debug exception unless the instruction suppressed it, and installs
// DYNREC_Run again.
int64_t DYNREC_RunTrapStep();
// Start-up and destruction of the CPU module; nothing to do (the cache lives
// until the process ends).
void DYNREC_Init();
void DYNREC_CacheClose();
// DYNREC_CacheInit is declared in recompiler/code_cache.h.
void DYNREC_CacheInit(bool enable);
