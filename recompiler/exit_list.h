// recompiler/exit_list.h -- the exits a block collects while it is translated,
// written after its final exit so that its main path runs straight on: fault
// checks, the prologue's cycle test and string breaks jump forward to them.
#pragma once

#include <cstdint>

enum DynrecExitKind : uint8_t {
    EXIT_EXCEPTION = 0,    // a helper reported a guest fault: DYNREC_ExceptionExit
    EXIT_CYCLES = 1,       // the slice is used up: return BLOCK_EXIT_CYCLES
    EXIT_STRING_BREAK = 2, // a string instruction stopped with the slice: EIP onto it, then 1
    // The slow way of an inline memory access (recompiler/inline_memory.h):
    // the checked helper with its fault check, then back to `resume`.
    EXIT_SLOW_READ = 3,
    EXIT_SLOW_WRITE = 4,
    // A helper's write cleared the running block: EIP past the instruction,
    // DYNREC_OverwrittenExit.
    EXIT_OVERWRITTEN = 5,
    // A test on entry found the CPU state other than the block was
    // translated for: DYNREC_EntryTestExit (recompiler/entry_tests.h).
    EXIT_ENTRY_TEST = 6,
};

struct DynrecExit {
    DynrecExitKind kind = EXIT_EXCEPTION;
    uint8_t* jump_field = nullptr; // the rel32 of the jump that leads here
    uint32_t eip_advance = 0;      // from the block's first instruction to the one concerned
    uint32_t cycles = 0;           // the instruction count up to it
    // Slow memory accesses: a second jump that leads here (or none), where
    // the block goes on, the access size and, for a read, the register
    // (HostReg) the value goes to.
    uint8_t* other_field = nullptr;
    uint8_t* resume = nullptr;
    uint8_t size = 0;
    uint8_t reg = 0;
    // A read whose write goes through the write entry it left in rdx
    // (DYNREC_EmitInlineReadForWrite): the slow way zeroes rdx, so that the
    // write takes its slow way too.
    bool write_entry = false;
};

// Room for every exit of a full block: the decode loop ends a block before an
// instruction when fewer than DYNREC_MAX_EXITS_PER_INSTRUCTION entries are
// left, and no translator collects more than that for one instruction.
constexpr uint32_t DYNREC_EXIT_CAPACITY = 256;
constexpr uint32_t DYNREC_MAX_EXITS_PER_INSTRUCTION = 16;
// Host bytes of the write-back of every held register (at most 15 bytes a
// store, eight registers), and of the longest deferred exit (a slow memory
// access, with a write's store beside translated code, its exception exit and
// write-back).
constexpr uint32_t DYNREC_WRITE_BACK_CODE = 8 * 15;
constexpr uint32_t DYNREC_MAX_EXIT_CODE = 96 + 96 + DYNREC_WRITE_BACK_CODE;
static_assert(DYNREC_EXIT_CAPACITY >= 1 + 2 * DYNREC_MAX_EXITS_PER_INSTRUCTION,
    "the prologue's exit and an instruction after STI must fit");

struct DynrecExitList {
    DynrecExit entries[DYNREC_EXIT_CAPACITY];
    uint32_t count = 0;
};
extern DynrecExitList dynrec_exits;

// Collects an exit; fatal when the list is full (a translator that collects
// more than it may).
void DYNREC_AddExit(
    DynrecExitKind kind, uint8_t* jump_field, uint32_t eip_advance, uint32_t cycles);

// The slow way of an inline access of the instruction being translated, led
// to by the rel32 fields `field` and `other` (which may be null) and
// returning to write_pos; `reg` takes the value of a read.
void DYNREC_AddSlowMemoryExit(
    DynrecExitKind kind, uint8_t* field, uint8_t* other, unsigned size, unsigned reg);

// Host bytes the exits collected so far take at most.
uint64_t DYNREC_DeferredExitBytes();

// or al, al; jnz to an exception exit for the instruction being translated:
// EIP advanced to it (cut to 16 bits in 16-bit code), the instructions up to
// and including it charged.
void DYNREC_EmitFaultCheck();

// After a helper that writes guest memory through the plain accessors (string,
// stack and x87 stores, segment loads, port writes, which may start a device
// writing RAM): when a write cleared the running block, the block leaves after
// this instruction (the whole of it fetched by now), so that the next one runs
// from a fresh translation of the new bytes. A cmp and a jump not taken when
// nothing was hit.
void DYNREC_EmitOverwriteCheck();

// Writes every collected exit at write_pos, patches the jumps to them and
// empties the list. Called once per block, after its final exit.
void DYNREC_EmitDeferredExits();

// Called from an exception exit: EIP += eip_advance, cpu_slice_cycles -=
// cycles; then BLOCK_EXIT_OVERWRITTEN when the pending exception is the
// refused write into the running block, else the pending exception is raised
// in the guest and the result is BLOCK_EXIT_NORMAL.
uint32_t DYNREC_ExceptionExit(uint32_t eip_advance, uint32_t cycles);

// Called from an overwrite check's exit: EIP += eip_advance (past the writing
// instruction), cpu_slice_cycles -= cycles, the mark taken back; the result
// is BLOCK_EXIT_NORMAL, whose lookup finds the cleared block gone.
uint32_t DYNREC_OverwrittenExit(uint32_t eip_advance, uint32_t cycles);
