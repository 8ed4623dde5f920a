// Translation of the instructions that set one flag (CLC, STC, CMC, CLD,
// STD, CLI, STI) and of PUSHF, POPF and SAHF, with what each means for the
// pending flag-recording calls of the block: PUSHF reads every flag, so the
// calls keep their recording; POPF replaces every flag, so they lose it; SAHF
// keeps OF from the pending operation, so they keep it too.
#include "machine/cpu/control_registers.h"
#include "machine/cpu/registers.h"
#include "machine/pic.h"
#include "recompiler/decoder.h"
#include "recompiler/exit_list.h"
#include "recompiler/flag_calls.h"
#include "recompiler/helper_guard.h"
#include "recompiler/helpers_flags.h"
#include "recompiler/integer_translators.h"
#include "recompiler/translate_block.h"
#include "recompiler/translate_operands.h"

namespace {

uint32_t ClearInterruptFlag(uint32_t)
{
    return DynrecGuarded<CPU_ClearInterruptFlag>::Call();
}

uint32_t SetInterruptFlag(uint32_t)
{
    return DynrecGuarded<CPU_SetInterruptFlag>::Call();
}

uint32_t PushFlags(uint32_t operand_32)
{
    return DynrecGuarded<CPU_PushFlags>::Call(operand_32 != 0);
}

uint32_t PopFlags(uint32_t operand_32)
{
    return DynrecGuarded<CPU_PopFlags>::Call(operand_32 != 0);
}

// After POPF, as on the normal core: a trap flag now set, or an interrupt now
// enabled with a request waiting, must be seen before the next instruction.
uint32_t FlagsWantTheRunLoop() noexcept
{
    return (reg_flags & FLAGBIT_TF) || ((reg_flags & FLAGBIT_IF) && pic_irq_check_pending);
}

// When FlagsWantTheRunLoop holds: EIP past the instruction, the block's
// instructions charged, and BLOCK_EXIT_IRET for the run loop to act on.
void EmitFlagsExit()
{
    DYNREC_EmitAlignedCall(FlagsWantTheRunLoop);
    DYNREC_EmitExitAfterInstructionIf(BLOCK_EXIT_IRET);
}

} // namespace

DynrecStep DYNREC_TranslateCarryFlag(uint8_t opcode)
{
    DYNREC_EmitAlignedCall(opcode == 0xF5 ? DYNREC_Cmc : opcode == 0xF8 ? DYNREC_Clc : DYNREC_Stc);
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslateDirectionFlag(uint8_t opcode)
{
    DYNREC_EmitAlignedCall(opcode == 0xFC ? DYNREC_Cld : DYNREC_Std);
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslateCli(uint8_t)
{
    DYNREC_EmitAlignedCall(ClearInterruptFlag);
    DYNREC_EmitFaultCheck();
    return DynrecStep::Continue;
}

// The instruction after STI runs before an interrupt can be taken (Intel SDM
// vol. 2, STI): it stays in this block.
DynrecStep DYNREC_TranslateSti(uint8_t)
{
    DYNREC_EmitAlignedCall(SetInterruptFlag);
    DYNREC_EmitFaultCheck();
    return DynrecStep::KeepNext;
}

DynrecStep DYNREC_TranslatePushFlags(uint8_t)
{
    DYNREC_ForgetPendingFlagCalls();
    DYNREC_EmitLoadImmediate(DYNREC_ARG1, dynrec_decode.big_op ? 1 : 0);
    DYNREC_EmitAlignedCall(PushFlags);
    DYNREC_EmitFaultCheck();
    DYNREC_EmitOverwriteCheck();
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslatePopFlags(uint8_t)
{
    DYNREC_EmitLoadImmediate(DYNREC_ARG1, dynrec_decode.big_op ? 1 : 0);
    DYNREC_EmitAlignedCall(PopFlags);
    DYNREC_EmitFaultCheck();
    DYNREC_DowngradePendingFlagCalls();
    EmitFlagsExit();
    return DynrecStep::Continue;
}

// OF is not in AH: it stays as the pending operation left it, so that
// operation keeps its flag recording.
DynrecStep DYNREC_TranslateSahf(uint8_t)
{
    DYNREC_ForgetPendingFlagCalls();
    DYNREC_EmitLoadRegister(DYNREC_ARG1, REG_EAX, false);
    DYNREC_EmitPureCall(DYNREC_Sahf); // the flags alone
    return DynrecStep::Continue;
}
