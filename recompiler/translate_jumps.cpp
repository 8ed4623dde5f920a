// Translation of the relative jumps (Jcc, JMP, LOOP, LOOPZ, LOOPNZ, JCXZ) and
// of the near CALL and RET. RET ends its block with the popped EIP, which
// goes on through exit slot 0 when that is linked there and is looked up
// otherwise.
// Each charges the block's instructions, moves EIP onto the next instruction
// or the target and leaves through exit slot 0 (not taken) or 1 (taken), so
// that the run loop links the slot to the block at the target when that block
// lies in the same page (a target elsewhere is looked up).
//
// Under 16-bit operand size a taken Jcc, LOOP or JCXZ replaces only IP and
// keeps bits 16-31 of EIP; JMP stores the 16-bit target zero-extended (Intel
// SDM vol. 2 on Jcc and JMP). A branch not taken moves on as the normal core
// does, by the whole 32-bit length.
#include <cstdint>
#include <initializer_list>

#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "recompiler/cache_block.h"
#include "recompiler/code_cache.h"
#include "recompiler/decoder.h"
#include "recompiler/emitter.h"
#include "recompiler/flag_calls.h"
#include "recompiler/inline_memory.h"
#include "recompiler/integer_translators.h"
#include "recompiler/translate_operands.h"

namespace {

// The signed displacement of `size` bytes after the opcode.
uint32_t FetchDisplacement(unsigned size)
{
    if (size == 1)
        return uint32_t(int32_t(int8_t(DYNREC_FetchCodeByte())));
    if (size == 2)
        return uint32_t(int32_t(int16_t(DYNREC_FetchCodeWord())));
    return DYNREC_FetchCodeDword();
}

// From the block's first instruction to the next one.
uint32_t NextDistance()
{
    return dynrec_decode.code - dynrec_decode.code_start;
}

// 0F 8x: jcc rel32 with its field left to patch.
uint8_t* EmitHostJump(uint8_t host_condition)
{
    return DYNREC_EmitJumpField({0x0F, host_condition});
}

// The not-taken way: the cycle charge, the record a loop leaves for its ways
// out, EIP onto the next instruction (by the whole 32-bit length), slot 0.
void EmitNotTakenWay(uint32_t distance)
{
    DYNREC_EmitCycleCharge();
    DYNREC_EmitLoopExitRecord();
    if (distance != 0)
        DYNREC_EmitAddImmediateToVariable(&reg_eip, distance, true);
    DYNREC_EmitJumpThroughLink(&dynrec_decode.block->link[0].to);
}

// The taken way: the charge, EIP onto the target at the operand size, slot
// 1. A jump back to the block's own first instruction (`to_start`), while
// the slice lasts, goes straight to the code after the prologue: the running
// block is already this one, and the test of the slice is made here, on the
// flags of the charge. The registers the block wrote stay in their host
// registers on the way round.
void EmitTakenWay(uint32_t distance, uint32_t displacement, bool to_start)
{
    DYNREC_EmitCycleCharge();
    if (to_start) {
        uint8_t* const field = DYNREC_EmitJumpField({0x0F, 0x8F}); // jg: cycles left
        DYNREC_PatchDword(field, uint32_t(dynrec_decode.body - (field + 4)));
    }
    DYNREC_EmitLoopExitRecord();
    if (distance + displacement != 0)
        DYNREC_EmitAddImmediateToVariable(&reg_eip, distance + displacement, dynrec_decode.big_op);
    DYNREC_EmitJumpThroughLink(&dynrec_decode.block->link[1].to);
}

bool LoopsToStart(uint32_t displacement)
{
    return NextDistance() + displacement == 0 && DYNREC_MayLoopToBlockStart();
}

// After the test: the not-taken way, then the taken way the fields jump to.
DynrecStep EmitBothWays(std::initializer_list<uint8_t*> taken_fields, uint32_t displacement)
{
    const bool to_start = LoopsToStart(displacement);
    EmitNotTakenWay(NextDistance());
    for (uint8_t* const field : taken_fields)
        DYNREC_PatchJumpToHere(field);
    EmitTakenWay(NextDistance(), displacement, to_start);
    return DynrecStep::Ended;
}

DynrecStep EmitBothWays(uint8_t* taken_field, uint32_t displacement)
{
    return EmitBothWays({taken_field}, displacement);
}

// The same for a condition in the host's flags (0-15, as in Jcc). A jump back
// to the block's start writes the way round first, so that on it the only
// jump taken is the one back: the host's jump on the opposite condition
// leads out of line to the way out.
DynrecStep EmitBothWaysOnHostFlags(unsigned condition, uint32_t displacement)
{
    if (!LoopsToStart(displacement))
        return EmitBothWays(EmitHostJump(uint8_t(0x80 + condition)), displacement);
    uint8_t* const not_taken = EmitHostJump(uint8_t(0x80 + (condition ^ 1)));
    EmitTakenWay(NextDistance(), displacement, true);
    DYNREC_PatchJumpToHere(not_taken);
    EmitNotTakenWay(NextDistance());
    return DynrecStep::Ended;
}

// RET imm16: the bytes released after the pop; only the bits of the stack
// size move.
uint32_t ReleaseStack(uint32_t bytes) noexcept
{
    reg_esp = (reg_esp & cpu_state.stack_keep_mask) | ((reg_esp + bytes) & cpu_state.stack_mask);
    return 0;
}

// The target of FF /2 while the return address is pushed.
uint32_t indirect_target = 0;

constexpr uint8_t HOST_JNZ = 0x85;
constexpr uint8_t HOST_JZ = 0x84;

DynrecStep TranslateConditional(unsigned condition, unsigned displacement_size)
{
    const uint32_t displacement = FetchDisplacement(displacement_size);
    // The condition reads the flags the pending calls record. When the record
    // holds the operation pending here the host redoes it and jumps on its own
    // flags (the Jcc condition codes are the host's), without a test of the
    // record where translation knows what it holds; else the helper decides.
    const uint32_t pending = DYNREC_PendingFlagTag();
    DYNREC_ForgetPendingFlagCalls();
    if (DYNREC_EmitHostFlagsOfResult(condition))
        return EmitBothWaysOnHostFlags(condition, displacement);
    // A record left for the ways out of a loop is needed here after all.
    DYNREC_EmitDeferredRecord();
    if (DYNREC_EmitHostFlagsOfKnownRecord(condition))
        return EmitBothWaysOnHostFlags(condition, displacement);
    uint8_t* const other = DYNREC_EmitHostFlagsOfRecord(pending, condition);
    uint8_t* host_taken = nullptr;
    uint8_t* host_not_taken = nullptr;
    if (other) {
        host_taken = EmitHostJump(uint8_t(0x80 + condition));
        host_not_taken = DYNREC_EmitJumpField({0xE9});
        DYNREC_PatchJumpToHere(other);
    }
    DYNREC_EmitConditionCall(condition);
    DYNREC_EmitBytes({0x09, 0xC0}); // or eax, eax
    uint8_t* const helper_taken = EmitHostJump(HOST_JNZ);
    DYNREC_PatchJumpToHere(host_not_taken);
    return EmitBothWays({host_taken, helper_taken}, displacement);
}

} // namespace

DynrecStep DYNREC_TranslateJumpShortIf(uint8_t opcode)
{
    return TranslateConditional(opcode & 15, 1);
}

DynrecStep DYNREC_TranslateJumpNearIf(uint8_t opcode)
{
    return TranslateConditional(opcode & 15, dynrec_decode.big_op ? 4 : 2);
}

DynrecStep DYNREC_TranslateJump(uint8_t opcode)
{
    const bool dword = dynrec_decode.big_op;
    const uint32_t displacement = FetchDisplacement(opcode == 0xEB ? 1 : dword ? 4 : 2);
    DYNREC_EmitCycleCharge();
    DYNREC_EmitAddImmediateToVariable(&reg_eip, NextDistance() + displacement, dword);
    if (!dword)
        DYNREC_EmitClearHighWord(&reg_eip);
    DYNREC_EmitJumpThroughLink(&dynrec_decode.block->link[1].to);
    return DynrecStep::Ended;
}

// E0 LOOPNZ, E1 LOOPZ, E2 LOOP, E3 JCXZ on CX or ECX by the address size.
DynrecStep DYNREC_TranslateLoop(uint8_t opcode)
{
    const uint32_t displacement = FetchDisplacement(1);
    const bool ecx = dynrec_decode.big_addr;
    const unsigned form = opcode & 3;
    if (form < 2)
        DYNREC_ForgetPendingFlagCalls();
    if (form == 3) {
        DYNREC_EmitCompareVariableWithZero(&reg_ecx, ecx);
        return EmitBothWays(EmitHostJump(HOST_JZ), displacement);
    }
    if (form == 2) {
        DYNREC_EmitDecrementVariable(&reg_ecx, ecx);
        return EmitBothWays(EmitHostJump(HOST_JNZ), displacement);
    }
    // ZF first (the helper may use the host flags), then the count.
    DYNREC_EmitConditionCall(form == 0 ? 5 : 4); // NZ, Z
    DYNREC_EmitDecrementVariable(&reg_ecx, ecx);
    DYNREC_EmitBytes({0x74, 0x08}); // jz over the two instructions below
    DYNREC_EmitBytes({0x09, 0xC0}); // or eax, eax
    return EmitBothWays(EmitHostJump(HOST_JNZ), displacement);
}

// E8: the next EIP pushed at the operand size, then the jump through slot 1.
DynrecStep DYNREC_TranslateCall(uint8_t)
{
    const bool dword = dynrec_decode.big_op;
    const uint32_t displacement = FetchDisplacement(dword ? 4 : 2);
    // The return address in edi for the push; EIP itself has not moved, so a
    // fault of the push restarts the CALL.
    DYNREC_EmitNextInstructionAddress(DYNREC_ARG1);
    DYNREC_EmitInlinePush(dword);
    DYNREC_EmitCycleCharge();
    DYNREC_EmitAddImmediateToVariable(&reg_eip, NextDistance() + displacement, dword);
    if (!dword)
        DYNREC_EmitClearHighWord(&reg_eip);
    DYNREC_EmitJumpThroughLink(&dynrec_decode.block->link[1].to);
    return DynrecStep::Ended;
}

// C3 RET and C2 RET imm16: EIP from the stack (a 16-bit one zero-extended).
DynrecStep DYNREC_TranslateReturn(uint8_t opcode)
{
    const bool dword = dynrec_decode.big_op;
    const uint32_t release = opcode == 0xC2 ? DYNREC_FetchCodeWord() : 0;
    DYNREC_EmitInlinePop(dword);
    DYNREC_EmitStoreVariable(DYNREC_RESULT_REG, &reg_eip, true);
    if (release != 0) {
        DYNREC_EmitLoadImmediate(DYNREC_ARG1, release);
        DYNREC_EmitAlignedCall(ReleaseStack);
    }
    return DynrecStep::TransferDone;
}

// FF /2 CALL Ev and FF /4 JMP Ev, the target zero-extended under 16-bit
// operand size; the block ends with it for the run loop to look up. The
// operand is read before EIP moves, so a fault in the read leaves EIP on the
// instruction.
DynrecStep DYNREC_TranslateNearIndirect(bool call)
{
    const bool dword = dynrec_decode.big_op;
    DYNREC_EmitRmAddress();
    DYNREC_EmitLoadRm(HOST_EAX, dword);
    if (call) {
        DYNREC_EmitStoreVariable(HOST_EAX, &indirect_target, true);
        DYNREC_EmitNextInstructionAddress(DYNREC_ARG1);
        DYNREC_EmitInlinePush(dword);
        DYNREC_EmitLoadVariable(HOST_EAX, &indirect_target, true);
    }
    DYNREC_EmitStoreVariable(HOST_EAX, &reg_eip, true);
    return DynrecStep::TransferDone;
}
