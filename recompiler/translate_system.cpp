// Translation of the segment loads (MOV Sreg, LES, LDS, LFS, LGS), of the
// unprivileged forms of group 7 (SGDT, SIDT, SMSW) with LMSW, and of the moves
// to and from the control registers. The CPU module does the work and applies
// the privilege rules at run time, so a block translated at CPL 0 stays right
// at CPL 3. LGDT, LIDT, INVLPG, LSS, group 6 and the register forms of the
// far-pointer loads go to the normal core, one at a time.
#include <cstdint>

#include "machine/cpu/control_registers.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "recompiler/decoder.h"
#include "recompiler/emitter.h"
#include "recompiler/exit_list.h"
#include "recompiler/helper_guard.h"
#include "recompiler/integer_translators.h"
#include "recompiler/translate_block.h"
#include "recompiler/translate_operands.h"

namespace {

uint32_t SetSegment(uint32_t segment, uint32_t selector)
{
    return DynrecGuarded<CPU_SetSegGeneral>::Call(SegmentIndex(segment), uint16_t(selector));
}

uint32_t LoadMachineStatusWord(uint32_t value)
{
    return DynrecGuarded<CPU_LoadMachineStatusWord>::Call(value);
}

uint32_t MoveToControlRegister(uint32_t index, uint32_t value)
{
    return DynrecGuarded<CPU_MoveToControlRegister>::Call(index, value);
}

// The value of MOV r32,CRn between the call and the store.
uint32_t control_value = 0;
// The offset of LES-type loads while the selector is loaded.
uint32_t pointer_offset = 0;

uint32_t MoveFromControlRegister(uint32_t index)
{
    return DYNREC_Guard(
        [=]() -> uint32_t { return CPU_MoveFromControlRegister(index, control_value); });
}

// esi = the selector: the segment load with its fault check.
void EmitSegmentLoad(SegmentIndex segment)
{
    DYNREC_EmitLoadImmediate(DYNREC_ARG1, segment);
    DYNREC_EmitAlignedCall(SetSegment);
    DYNREC_EmitFaultCheck();
    DYNREC_EmitOverwriteCheck(); // the descriptor's accessed bit
}

// The end after an instruction that may change the mode, paging or the
// code: EIP onto the next instruction, the block charged, a fresh lookup.
DynrecStep EndAfterInstruction()
{
    DYNREC_EmitExitAfterInstruction(BLOCK_EXIT_NORMAL);
    return DynrecStep::Ended;
}

// SGDT, SIDT: the limit, then all 32 bits of the base at either operand size
// (as on the normal core).
void EmitStoreTableRegister(uint32_t (*limit)(), uint32_t (*base)())
{
    DYNREC_EmitAlignedCall(limit);
    DYNREC_EmitWriteMemory(HOST_EAX, false);
    DYNREC_EmitAlignedCall(base);
    DYNREC_EmitAddImmediate(DYNREC_ADDRESS_REG, 2);
    DYNREC_EmitWriteMemory(HOST_EAX, true);
}

} // namespace

// 8E MOV Sreg,Ew. CS and the numbers above GS are invalid (the normal core
// raises #UD); a load of SS keeps the next instruction with it.
DynrecStep DYNREC_TranslateMoveSregEw(uint8_t)
{
    DYNREC_FetchModrm();
    const unsigned segment = dynrec_decode.reg;
    if (segment == SEG_CS || segment > SEG_GS)
        return DynrecStep::NotTranslated;
    DYNREC_EmitRmAddress();
    DYNREC_EmitLoadRm(HOST_EAX, false);
    DYNREC_EmitMove(DYNREC_ARG2, HOST_EAX);
    EmitSegmentLoad(SegmentIndex(segment));
    return segment == SEG_SS ? DynrecStep::KeepNext : DynrecStep::Continue;
}

// C4 LES, C5 LDS, 0F B4 LFS... 0F B5 LGS with a memory operand: the offset,
// then the selector, which is loaded before the offset register changes, so
// a faulting load leaves the register as it was.
DynrecStep DYNREC_TranslateLoadFarPointer(uint8_t opcode)
{
    DYNREC_FetchModrm();
    if (!DYNREC_RmIsMemory())
        return DynrecStep::NotTranslated;
    const bool dword = dynrec_decode.big_op;
    const SegmentIndex segment = opcode == 0xC4 ? SEG_ES
        : opcode == 0xC5                        ? SEG_DS
        : opcode == 0xB4                        ? SEG_FS
                                                : SEG_GS;
    DYNREC_EmitRmAddress();
    DYNREC_EmitLoadRm(HOST_EAX, dword);
    DYNREC_EmitStoreVariable(HOST_EAX, &pointer_offset, true);
    DYNREC_EmitAddImmediate(DYNREC_ADDRESS_REG, dword ? 4 : 2);
    DYNREC_EmitReadMemory(DYNREC_ARG2, false);
    EmitSegmentLoad(segment);
    DYNREC_EmitLoadVariable(HOST_EAX, &pointer_offset, true);
    DYNREC_EmitStoreRegister(HOST_EAX, dynrec_decode.reg, dword);
    return DynrecStep::Continue;
}

// 0F 01: /0 SGDT and /1 SIDT with a memory operand, /4 SMSW, /6 LMSW (which
// ends the block: it may switch to protected mode).
DynrecStep DYNREC_TranslateGroup7(uint8_t)
{
    DYNREC_FetchModrm();
    const unsigned sub = dynrec_decode.reg;
    const bool memory = DYNREC_RmIsMemory();
    switch (sub) {
    case 0:
    case 1:
        if (!memory)
            return DynrecStep::NotTranslated;
        DYNREC_EmitRmAddress();
        if (sub == 0)
            EmitStoreTableRegister(CPU_GdtLimit, CPU_GdtBase);
        else
            EmitStoreTableRegister(CPU_IdtLimit, CPU_IdtBase);
        return DynrecStep::Continue;
    case 4:
        DYNREC_EmitRmAddress();
        DYNREC_EmitAlignedCall(CPU_StoreMachineStatusWord);
        DYNREC_EmitStoreRm(HOST_EAX, false);
        return DynrecStep::Continue;
    case 6:
        DYNREC_EmitRmAddress();
        DYNREC_EmitLoadRm(HOST_EAX, false);
        DYNREC_EmitMove(DYNREC_ARG1, HOST_EAX);
        DYNREC_EmitAlignedCall(LoadMachineStatusWord);
        DYNREC_EmitFaultCheck();
        return EndAfterInstruction();
    default:
        return DynrecStep::NotTranslated;
    }
}

// 0F 20 MOV r32,CRn and 0F 22 MOV CRn,r32. The r/m field names a 32-bit
// register whatever the mod field says. A write ends the block: the mode,
// paging or the code behind EIP may have changed.
DynrecStep DYNREC_TranslateMoveControlRegister(uint8_t opcode)
{
    DYNREC_FetchModrm();
    const unsigned index = dynrec_decode.reg;
    const unsigned rm = dynrec_decode.rm;
    if (opcode == 0x20) {
        DYNREC_EmitLoadImmediate(DYNREC_ARG1, index);
        DYNREC_EmitAlignedCall(MoveFromControlRegister);
        DYNREC_EmitFaultCheck();
        DYNREC_EmitLoadVariable(HOST_EAX, &control_value, true);
        DYNREC_EmitStoreRegister(HOST_EAX, rm, true);
        return DynrecStep::Continue;
    }
    DYNREC_EmitLoadRegister(DYNREC_ARG2, rm, true);
    DYNREC_EmitLoadImmediate(DYNREC_ARG1, index);
    DYNREC_EmitAlignedCall(MoveToControlRegister);
    DYNREC_EmitFaultCheck();
    return EndAfterInstruction();
}
