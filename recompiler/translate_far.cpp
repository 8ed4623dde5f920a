// Translation of the transfers the CPU module carries out: INT n, IRET, far
// RET, far CALL and JMP (direct and through memory), and the emulator's
// callback instruction FE 38. Each ends its block. EIP is set onto the
// instruction before the routine is called, since a fault it delivers
// returns there, and the return address (the next instruction) is passed
// along; the routine delivers its own faults by moving CS:EIP to the handler,
// so no fault check follows and the block returns what the wrapper says.
//
// As on the normal core the flags word is made current first (a fault or a
// task switch saves it), and a far CALL or JMP that leaves TF set (a task
// switch into a traced task) ends with BLOCK_EXIT_IRET, so that the run loop
// single-steps the next instruction; so does an IRET after which TF is set or
// an interrupt request may be taken. Otherwise the block goes on to the block
// at the new CS:EIP when there is one.
#include <cstdint>

#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/far_transfers.h"
#include "machine/cpu/interrupts.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/pic.h"
#include "recompiler/code_cache.h"
#include "recompiler/decoder.h"
#include "recompiler/emitter.h"
#include "recompiler/helper_guard.h"
#include "recompiler/integer_translators.h"
#include "recompiler/translate_block.h"
#include "recompiler/translate_operands.h"

namespace {

uint32_t AfterFarTransfer() noexcept
{
    return (reg_flags & FLAGBIT_TF) ? BLOCK_EXIT_IRET : BLOCK_EXIT_NORMAL;
}

uint32_t EnterSoftwareInterrupt(uint32_t vector, uint32_t return_eip)
{
    return DYNREC_Guard([=]() -> uint32_t {
        CPU_EnterInterrupt(vector, INTKIND_SOFTWARE, return_eip);
        cpu_state.trap_skip = true;
        return BLOCK_EXIT_NORMAL;
    });
}

uint32_t ReturnFromInterrupt(uint32_t operand_32, uint32_t return_eip)
{
    return DYNREC_Guard([=]() -> uint32_t {
        CPU_ReturnFromInterrupt(operand_32 != 0, return_eip);
        const bool wanted
            = (reg_flags & FLAGBIT_TF) || ((reg_flags & FLAGBIT_IF) && pic_irq_check_pending);
        return wanted ? BLOCK_EXIT_IRET : BLOCK_EXIT_NORMAL;
    });
}

uint32_t ReturnFar(uint32_t operand_32, uint32_t bytes)
{
    return DYNREC_Guard([=]() -> uint32_t {
        LAZYFLAGS_Materialize();
        CPU_ReturnFar(operand_32 != 0, bytes);
        return BLOCK_EXIT_NORMAL;
    });
}

uint32_t CallFar(uint32_t operand_32, uint32_t selector, uint32_t offset, uint32_t return_eip)
{
    return DYNREC_Guard([=]() -> uint32_t {
        LAZYFLAGS_Materialize();
        CPU_CallFar(operand_32 != 0, selector, offset, return_eip);
        return AfterFarTransfer();
    });
}

uint32_t JumpFar(uint32_t operand_32, uint32_t selector, uint32_t offset, uint32_t return_eip)
{
    return DYNREC_Guard([=]() -> uint32_t {
        LAZYFLAGS_Materialize();
        CPU_JumpFar(operand_32 != 0, selector, offset, return_eip);
        return AfterFarTransfer();
    });
}

// The offset of FF /3 and /5 while the selector is read.
uint32_t far_offset = 0;

// EIP onto the current instruction and the block's instructions charged.
void EmitLeaveForRoutine()
{
    const uint32_t advance = DYNREC_EipAdvanceToInstruction();
    if (advance != 0)
        DYNREC_EmitAddImmediateToVariable(&reg_eip, advance, cpu_state.code_big);
    DYNREC_EmitCycleCharge();
}

// The call of a wrapper, whose result is the block's exit: BLOCK_EXIT_NORMAL
// goes on at the new CS:EIP.
DynrecStep EmitRoutineCall(const void* wrapper)
{
    DYNREC_EmitAlignedCall(wrapper);
    DYNREC_EmitBytes({0x85, 0xC0, 0x74, 0x01}); // test eax, eax; jz over the ret
    DYNREC_EmitByte(0xC3);                      // ret
    DYNREC_EmitContinueAtEip(true);
    return DynrecStep::Ended;
}

// edx = offset (already there for the memory forms), esi = selector.
DynrecStep EmitFarTransfer(bool call)
{
    DYNREC_EmitNextInstructionAddress(DYNREC_ARG4);
    EmitLeaveForRoutine();
    DYNREC_EmitLoadImmediate(DYNREC_ARG1, dynrec_decode.big_op ? 1 : 0);
    return EmitRoutineCall(
        call ? reinterpret_cast<const void*>(CallFar) : reinterpret_cast<const void*>(JumpFar));
}

} // namespace

DynrecStep DYNREC_TranslateInterrupt(uint8_t)
{
    const uint8_t vector = DYNREC_FetchCodeByte();
    DYNREC_EmitNextInstructionAddress(DYNREC_ARG2);
    EmitLeaveForRoutine();
    DYNREC_EmitLoadImmediate(DYNREC_ARG1, vector);
    return EmitRoutineCall(reinterpret_cast<const void*>(EnterSoftwareInterrupt));
}

DynrecStep DYNREC_TranslateInterruptReturn(uint8_t)
{
    DYNREC_EmitNextInstructionAddress(DYNREC_ARG2);
    EmitLeaveForRoutine();
    DYNREC_EmitLoadImmediate(DYNREC_ARG1, dynrec_decode.big_op ? 1 : 0);
    return EmitRoutineCall(reinterpret_cast<const void*>(ReturnFromInterrupt));
}

// CA RETF imm16, CB RETF. The CPU routine takes its return point from the
// stack; the next instruction's address is not needed.
DynrecStep DYNREC_TranslateReturnFar(uint8_t opcode)
{
    const uint32_t release = opcode == 0xCA ? DYNREC_FetchCodeWord() : 0;
    EmitLeaveForRoutine();
    DYNREC_EmitLoadImmediate(DYNREC_ARG2, release);
    DYNREC_EmitLoadImmediate(DYNREC_ARG1, dynrec_decode.big_op ? 1 : 0);
    return EmitRoutineCall(reinterpret_cast<const void*>(ReturnFar));
}

// 9A CALL ptr16:16/32, EA JMP ptr16:16/32: the offset, then the selector.
DynrecStep DYNREC_TranslateFarDirect(uint8_t opcode)
{
    const uint32_t offset = dynrec_decode.big_op ? DYNREC_FetchCodeDword() : DYNREC_FetchCodeWord();
    const uint32_t selector = DYNREC_FetchCodeWord();
    DYNREC_EmitLoadImmediate(DYNREC_ARG3, offset);
    DYNREC_EmitLoadImmediate(DYNREC_ARG2, selector);
    return EmitFarTransfer(opcode == 0x9A);
}

// FF /3 and /5 with a memory operand (the register form is refused by the
// group's translator): the offset, then the selector after it, both read with
// their fault checks before anything changes.
DynrecStep DYNREC_TranslateFarIndirect(bool call)
{
    const bool dword = dynrec_decode.big_op;
    DYNREC_EmitRmAddress();
    DYNREC_EmitLoadRm(HOST_EAX, dword);
    DYNREC_EmitStoreVariable(HOST_EAX, &far_offset, true);
    DYNREC_EmitAddImmediate(DYNREC_ADDRESS_REG, dword ? 4 : 2);
    DYNREC_EmitReadMemory(HOST_EAX, false);
    DYNREC_EmitMove(DYNREC_ARG2, HOST_EAX);
    DYNREC_EmitLoadVariable(DYNREC_ARG3, &far_offset, true);
    return EmitFarTransfer(call);
}

// FE /7 (FE 38 lo hi in the callback stubs): the 16-bit number for the main
// loop, EIP past it. No displacement is read, whatever the mod field says.
DynrecStep DYNREC_TranslateCallback()
{
    const uint32_t number = DYNREC_FetchCodeWord();
    DYNREC_EmitLoadImmediate(HOST_EAX, number);
    DYNREC_EmitStoreVariable(HOST_EAX, &dynrec_cache.callback_number, true);
    DYNREC_EmitExitAfterInstruction(BLOCK_EXIT_CALLBACK);
    return DynrecStep::Ended;
}
