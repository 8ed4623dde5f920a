// Operand access shared by the instruction translators.
#include "recompiler/translate_operands.h"

#include "machine/cpu/registers.h"
#include "recompiler/decoder.h"
#include "recompiler/effective_address.h"
#include "recompiler/inline_memory.h"

// The mask keeps the index inside the eight registers, so a caller may pass a number that still
// carries higher opcode bits. Word accesses use this same pointer, because the low word comes
// first in memory on an x86 host.
const void* DYNREC_GuestRegister(unsigned number)
{
    return &guest_registers.gpr[number & 7].dword;
}

// Bits 0-1 pick one of the first four registers and bit 2 picks its high byte: number 6 gives
// index 2 with the high byte, which is DH.
const void* DYNREC_GuestByteRegister(unsigned number)
{
    GuestRegister& reg = guest_registers.gpr[number & 3];
    return (number & 4) ? &reg.byte.high : &reg.byte.low;
}

void DYNREC_EmitLoadRegister(HostReg r, unsigned number, bool dword)
{
    DYNREC_EmitLoadVariable(r, DYNREC_GuestRegister(number), dword);
}

void DYNREC_EmitStoreRegister(HostReg r, unsigned number, bool dword)
{
    DYNREC_EmitStoreVariable(r, DYNREC_GuestRegister(number), dword);
}

void DYNREC_EmitLoadByteRegister(HostReg r, unsigned number)
{
    DYNREC_EmitLoadByteVariable(r, DYNREC_GuestByteRegister(number));
}

void DYNREC_EmitStoreByteRegister(HostReg r, unsigned number)
{
    DYNREC_EmitStoreByteVariable(r, DYNREC_GuestByteRegister(number));
}

// Meaningful only once DYNREC_FetchModrm has run for the current instruction, since mod is read
// from the decode state.
bool DYNREC_RmIsMemory()
{
    return dynrec_decode.mod != 3;
}

void DYNREC_EmitRmAddress()
{
    if (DYNREC_RmIsMemory())
        DYNREC_EmitEffectiveAddress(DYNREC_ADDRESS_REG, true);
}

void DYNREC_EmitLoadRm(HostReg r, bool dword)
{
    if (DYNREC_RmIsMemory())
        DYNREC_EmitInlineRead(r, dword ? 4 : 2);
    else
        DYNREC_EmitLoadRegister(r, dynrec_decode.rm, dword);
}

void DYNREC_EmitStoreRm(HostReg r, bool dword)
{
    if (DYNREC_RmIsMemory())
        DYNREC_EmitInlineWrite(r, dword ? 4 : 2);
    else
        DYNREC_EmitStoreRegister(r, dynrec_decode.rm, dword);
}

void DYNREC_EmitLoadRmByte(HostReg r)
{
    if (DYNREC_RmIsMemory())
        DYNREC_EmitInlineRead(r, 1);
    else
        DYNREC_EmitLoadByteRegister(r, dynrec_decode.rm);
}

// The byte forms need their own register path: rm 4 means AH here, whereas DYNREC_EmitStoreRm
// would take it as ESP.
void DYNREC_EmitStoreRmByte(HostReg r)
{
    if (DYNREC_RmIsMemory())
        DYNREC_EmitInlineWrite(r, 1);
    else
        DYNREC_EmitStoreByteRegister(r, dynrec_decode.rm);
}

// Fetching advances the code position, so call this once per immediate and after
// DYNREC_EmitRmAddress, as the displacement comes first in the code stream. Sizes other than 1 and
// 2 are fetched as a dword.
DynrecImmediate DYNREC_FetchImmediate(unsigned bytes)
{
    DynrecImmediate immediate;
    if (bytes == 1)
        DYNREC_FetchByteOrPointer(immediate.value, immediate.pointer);
    else if (bytes == 2)
        DYNREC_FetchWordOrPointer(immediate.value, immediate.pointer);
    else
        DYNREC_FetchDwordOrPointer(immediate.value, immediate.pointer);
    return immediate;
}

DynrecImmediate DYNREC_FetchImmediateOperand()
{
    return DYNREC_FetchImmediate(dynrec_decode.big_op ? 4 : 2);
}

// A null pointer marks a constant. Otherwise the load happens at run time, and bytes must match
// the size fetched, or the wrong width is read.
void DYNREC_EmitLoadImmediateOperand(HostReg r, const DynrecImmediate& immediate, unsigned bytes)
{
    if (!immediate.pointer)
        DYNREC_EmitLoadImmediate(r, immediate.value);
    else if (bytes == 1)
        DYNREC_EmitLoadByteVariable(r, immediate.pointer);
    else
        DYNREC_EmitLoadVariable(r, immediate.pointer, bytes == 4);
}

// Call it after the instruction's last byte is fetched, because the distance runs up to the
// current decode position. If the instruction ends 7 bytes into the block, r becomes EIP + 7.
void DYNREC_EmitNextInstructionAddress(HostReg r)
{
    DYNREC_EmitLoadVariable(r, &reg_eip, true);
    DYNREC_EmitAddImmediate(r, dynrec_decode.code - dynrec_decode.code_start);
}
