// cores/full/corefull.h -- the table-driven full core. Every instruction is one
// row of cores/full/full_tables.h run as a load, an operation and a save step.
// It keeps no state between runs, so it may run nested inside a memory or port
// access of another core (page-fault and port-access replays).
//
// How it differs from the normal core, by design: INT 3 is delivered as a plain
// software interrupt (the IOPL test applies in virtual-8086 mode); INVD and
// WBINVD are illegal; ARPL exists only with 16-bit operands; BT writes its operand back unchanged;
// a trap flag is never acted on while it runs.
#pragma once

#include <cstdint>

// Runs the cycles in cpu_slice_cycles, one cycle per instruction charged before
// it starts. Returns 0 when the slice is spent or an instruction asked the main
// loop to run first (HLT, POPF or IRET with an interrupt pending), or the number
// of a callback instruction. Never negative.
int64_t COREFULL_Run();

// Init hook; the core has nothing to set up.
void COREFULL_Init();

// Exactly one instruction (prefixes included) on the full core, whatever the
// slice held: the slice's cycles go back to the tick, one instruction runs with
// a slice of 1, and what is left goes back to the tick again. Returns what
// COREFULL_Run returned. The fault replays step the guest with this.
int64_t COREFULL_RunOneInstruction();
