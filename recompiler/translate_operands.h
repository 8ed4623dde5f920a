// recompiler/translate_operands.h -- the operand forms the instruction
// translators share: guest registers by their encoding numbers, the ModRM
// register or memory operand, and immediates that may be read at run time.
//
// Every value is loaded from its guest variable and stored back within the
// instruction that uses it. A memory operand's linear address is computed
// once into the address register (ebx), which survives the helper calls, so
// a read-modify-write form reads and writes the same address; the address is
// computed before any operand is loaded into esi, which the address code may
// use as scratch.
#pragma once

#include <cstdint>

#include "recompiler/emitter.h"

// The 32-bit register of encoding `number` (its word form at the same address).
const void* DYNREC_GuestRegister(unsigned number);
// The byte register of encoding `number`: AL, CL, DL, BL, AH, CH, DH, BH.
const void* DYNREC_GuestByteRegister(unsigned number);

// Loads a word or dword register zero-extended (word) or whole (dword), and
// stores the low word or the whole of r into one.
void DYNREC_EmitLoadRegister(HostReg r, unsigned number, bool dword);
void DYNREC_EmitStoreRegister(HostReg r, unsigned number, bool dword);
void DYNREC_EmitLoadByteRegister(HostReg r, unsigned number);
void DYNREC_EmitStoreByteRegister(HostReg r, unsigned number);

// The E operand of the current ModRM. DYNREC_EmitRmAddress computes the
// linear address of a memory form into the address register and does nothing
// for a register form; the loads and stores after it use that address or the
// register named by rm. Memory loads and stores are checked and leave the
// block through its exception exit when they fault; their fast path is
// inline (recompiler/inline_memory.h) and uses eax, ecx and, for stores, esi.
bool DYNREC_RmIsMemory();
void DYNREC_EmitRmAddress();
void DYNREC_EmitLoadRm(HostReg r, bool dword);
void DYNREC_EmitStoreRm(HostReg r, bool dword);
void DYNREC_EmitLoadRmByte(HostReg r);
void DYNREC_EmitStoreRmByte(HostReg r);

// An immediate of the code stream: a constant, or (for bytes the guest has
// rewritten before) the host address its current value is read from when
// the code runs.
struct DynrecImmediate {
    uint32_t value = 0;
    const uint8_t* pointer = nullptr;
};
DynrecImmediate DYNREC_FetchImmediate(unsigned bytes); // 1, 2 or 4
// A word or a dword by the operand size.
DynrecImmediate DYNREC_FetchImmediateOperand();
// r = the immediate zero-extended to 32 bits.
void DYNREC_EmitLoadImmediateOperand(HostReg r, const DynrecImmediate& immediate, unsigned bytes);

// r = the address of the next instruction, as the normal core computes it (a
// 32-bit sum), taken while EIP still points at the block's first instruction.
void DYNREC_EmitNextInstructionAddress(HostReg r);
