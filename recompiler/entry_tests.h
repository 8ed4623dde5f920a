// recompiler/entry_tests.h -- facts of the CPU state a block is translated
// for and tests once, on entry: the stack size (the B bit of SS), the
// direction flag, and flat segments (ES, CS, SS and DS at base 0). Code
// written for one of them takes it as it was when the block was translated,
// up to the block's first call of a routine (which may load SS or change the
// flags); after that call the code reads the state at run time again. When a
// test on entry fails, the block is cleared and its code page marked, so that
// the lookup translates it again, and every block of that page from then on,
// without entry tests: code run both ways pays one translation, not a failed
// test at each entry. A jump back to the block's own start skips the tests:
// it is made only in blocks that call no routine (DYNREC_MayLoopToBlockStart).
#pragma once

#include <cstdint>

#include "machine/cpu/registers.h"
#include "recompiler/emitter.h"
#include "recompiler/exit_list.h"

enum DynrecFact : uint8_t {
    FACT_STACK_SIZE = 1 << 0,
    FACT_DIRECTION = 1 << 1,
    FACT_FLAT = 1 << 2,
};

// Host bytes of the exits of the tests at most (one for each fact).
constexpr uint32_t DYNREC_ENTRY_TEST_EXITS_CODE = 3 * (64 + DYNREC_WRITE_BACK_CODE);

// After the prologue of a new block: the slot the tests go into, NOPs until
// then; no fact used yet.
void DYNREC_BeginEntryTests();

// Whether the code written here may take `fact` as it is now; the block then
// tests it on entry.
bool DYNREC_UseFact(DynrecFact fact);

// Whether the linear address of an access through `segment` may leave out
// the segment's base here: ES, CS, SS and DS were all at base 0 when the
// block was translated (and are tested on entry).
bool DYNREC_SegmentBaseZero(SegmentIndex segment);
// r += the base of `segment`, unless it may be left out as above.
void DYNREC_EmitAddSegmentBase(HostReg r, SegmentIndex segment);

// After the block's last instruction, before its deferred exits: the tests
// of the facts used, written into the slot.
void DYNREC_EmitEntryTests();

// Called from the exit of a failed test, with EIP on the block's first
// instruction: clears the running block and marks its page; the result is
// BLOCK_EXIT_NORMAL, whose lookup translates the block again.
uint32_t DYNREC_EntryTestExit(uint32_t eip_advance, uint32_t cycles);
