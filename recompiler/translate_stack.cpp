// Translation of PUSH and POP of registers, segment registers, immediates and
// memory, PUSHA, POPA, ENTER and LEAVE. PUSH and POP are done by the block
// itself through the inline stack access (a fault restarts the instruction
// with ESP as it was); PUSHA, POPA, ENTER and LEAVE by the run-time helpers,
// whose memory accesses go through the general accessors, which deliver a
// page fault to the guest and then complete.
#include "machine/cpu/registers.h"
#include "recompiler/checked_memory.h"
#include "recompiler/decoder.h"
#include "recompiler/effective_address.h"
#include "recompiler/exit_list.h"
#include "recompiler/helper_guard.h"
#include "recompiler/helpers_stack.h"
#include "recompiler/inline_memory.h"
#include "recompiler/integer_translators.h"
#include "recompiler/translate_operands.h"

namespace {

// ESP before the pop of POP Ev with a memory destination, put back when the
// checked write faults, so that the instruction restarts on the stack it
// started from.
uint32_t esp_before_pop = 0;

bool Big()
{
    return dynrec_decode.big_op;
}

void EmitPush()
{
    DYNREC_EmitInlinePush(Big());
}

void EmitPop()
{
    DYNREC_EmitInlinePop(Big());
}

uint32_t PopSegmentRegister(uint32_t segment, uint32_t operand_32)
{
    return DynrecGuarded<CPU_PopSegmentRegister>::Call(SegmentIndex(segment), operand_32 != 0);
}

uint32_t BuildStackFrame(uint32_t operand_32, uint32_t bytes, uint32_t level)
{
    DynrecGuarded<CPU_BuildStackFrame>::Call(operand_32 != 0, bytes, level);
    return 0;
}

// ES, CS, SS, DS by the one-byte opcodes; FS and GS by 0F A0/A1 and A8/A9.
SegmentIndex SegmentOf(uint8_t opcode)
{
    if (opcode >= 0xA0)
        return opcode >= 0xA8 ? SEG_GS : SEG_FS;
    static constexpr SegmentIndex BY_OPCODE[4] = {SEG_ES, SEG_CS, SEG_SS, SEG_DS};
    return BY_OPCODE[(opcode >> 3) & 3];
}

} // namespace

// PUSH ESP pushes the value ESP had before the push: it is loaded first.
DynrecStep DYNREC_TranslatePushRegister(uint8_t opcode)
{
    DYNREC_EmitLoadRegister(DYNREC_ARG1, opcode & 7, Big());
    EmitPush();
    return DynrecStep::Continue;
}

// POP ESP: the popped value replaces the incremented ESP.
DynrecStep DYNREC_TranslatePopRegister(uint8_t opcode)
{
    EmitPop();
    DYNREC_EmitStoreRegister(DYNREC_RESULT_REG, opcode & 7, Big());
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslatePushImmediate(uint8_t)
{
    const unsigned size = Big() ? 4 : 2;
    DYNREC_EmitLoadImmediateOperand(DYNREC_ARG1, DYNREC_FetchImmediate(size), size);
    EmitPush();
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslatePushByteImmediate(uint8_t)
{
    DYNREC_EmitLoadImmediate(DYNREC_ARG1, uint32_t(int32_t(int8_t(DYNREC_FetchCodeByte()))));
    EmitPush();
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslatePushSegment(uint8_t opcode)
{
    DYNREC_EmitLoadVariable(DYNREC_ARG1, &segment_values[SegmentOf(opcode)], false);
    EmitPush();
    return DynrecStep::Continue;
}

// POP SS holds interrupts off until the next instruction has run (Intel SDM
// vol. 3, 6.8.3): that instruction stays in the block.
DynrecStep DYNREC_TranslatePopSegment(uint8_t opcode)
{
    const SegmentIndex segment = SegmentOf(opcode);
    DYNREC_EmitLoadImmediate(DYNREC_ARG2, Big() ? 1 : 0);
    DYNREC_EmitLoadImmediate(DYNREC_ARG1, segment);
    DYNREC_EmitAlignedCall(PopSegmentRegister);
    DYNREC_EmitFaultCheck();
    DYNREC_EmitOverwriteCheck(); // the descriptor's accessed bit
    return segment == SEG_SS ? DynrecStep::KeepNext : DynrecStep::Continue;
}

// The value is popped before the address is formed, so an ESP-based address
// uses ESP after the pop (Intel SDM vol. 2, POP). The reg field is not looked
// at, as on the normal core.
DynrecStep DYNREC_TranslatePopEv(uint8_t)
{
    DYNREC_FetchModrm();
    if (!DYNREC_RmIsMemory()) {
        EmitPop();
        DYNREC_EmitStoreRegister(DYNREC_RESULT_REG, dynrec_decode.rm, Big());
        return DynrecStep::Continue;
    }
    DYNREC_EmitLoadRegister(HOST_ECX, REG_ESP, true);
    DYNREC_EmitStoreVariable(HOST_ECX, &esp_before_pop, true);
    EmitPop();
    DYNREC_EmitEffectiveAddress(DYNREC_ADDRESS_REG, true);
    // The checked write by hand: on a fault ESP goes back before the exit.
    DYNREC_EmitMove(DYNREC_ARG2, DYNREC_RESULT_REG);
    DYNREC_EmitMove(DYNREC_ARG1, DYNREC_ADDRESS_REG);
    DYNREC_EmitAlignedCall(Big() ? DYNREC_WriteDwordChecked : DYNREC_WriteWordChecked);
    DYNREC_EmitBytes({0x84, 0xC0, 0x74, 0x00}); // test al, al; jz over the restore
    uint8_t* const skip = dynrec_cache.write_pos - 1;
    DYNREC_EmitLoadVariable(HOST_ECX, &esp_before_pop, true);
    DYNREC_EmitStoreRegister(HOST_ECX, REG_ESP, true);
    const uint8_t distance = uint8_t(dynrec_cache.write_pos - (skip + 1));
    DYNREC_PatchBytes(skip, &distance, 1);
    DYNREC_EmitFaultCheck(); // al still tells
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslatePushEv()
{
    DYNREC_EmitRmAddress();
    DYNREC_EmitLoadRm(DYNREC_ARG1, Big());
    EmitPush();
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslatePushAll(uint8_t)
{
    DYNREC_EmitAlignedCall(Big() ? DYNREC_Pusha32 : DYNREC_Pusha16);
    DYNREC_EmitOverwriteCheck();
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslatePopAll(uint8_t)
{
    DYNREC_EmitAlignedCall(Big() ? DYNREC_Popa32 : DYNREC_Popa16);
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslateEnter(uint8_t)
{
    const uint16_t bytes = DYNREC_FetchCodeWord();
    const uint8_t level = DYNREC_FetchCodeByte();
    DYNREC_EmitLoadImmediate(DYNREC_ARG3, level);
    DYNREC_EmitLoadImmediate(DYNREC_ARG2, bytes);
    DYNREC_EmitLoadImmediate(DYNREC_ARG1, Big() ? 1 : 0);
    DYNREC_EmitAlignedCall(BuildStackFrame);
    DYNREC_EmitOverwriteCheck();
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslateLeave(uint8_t)
{
    DYNREC_EmitAlignedCall(Big() ? DYNREC_Leave32 : DYNREC_Leave16);
    return DynrecStep::Continue;
}
