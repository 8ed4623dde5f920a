// recompiler/dynrec.h -- the dynamic recompiler's run functions and hooks, as
// the CPU module calls them.
//
// The code cache, the code pages that watch translated guest pages, the
// checked memory access and the run-time helpers exist; the translator and the
// run loop that use them do not yet. Until then DYNREC_Run runs the normal
// interpreter core and says so once in the log.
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
