// Translation of the ALU instructions (ADD, OR, ADC, SBB, AND, SUB, XOR, CMP
// and TEST in their register, memory and immediate forms), INC, DEC, NOT,
// NEG, and the multiplications and divisions of group 3 and IMUL.
//
// The destination goes to the first argument register and the source to the
// second; the result comes back in eax and is stored unless the operation is
// CMP or TEST. ADD, OR, AND, SUB, XOR, CMP and TEST are done by the host
// inline, with the lazy-flag record the helper would make; the others call
// their helpers.
#include "machine/cpu/registers.h"
#include "recompiler/decoder.h"
#include "recompiler/exit_list.h"
#include "recompiler/flag_calls.h"
#include "recompiler/helpers_alu.h"
#include "recompiler/helpers_muldiv.h"
#include "recompiler/inline_memory.h"
#include "recompiler/integer_translators.h"
#include "recompiler/translate_operands.h"

namespace {

// Operation numbers of the call generators.
constexpr unsigned OP_ADC = 1;
constexpr unsigned OP_SBB = 3;
constexpr unsigned OP_CMP = 4;
constexpr unsigned OP_TEST = 8;
constexpr unsigned SINGLE_INC = 0;
constexpr unsigned SINGLE_DEC = 1;
constexpr unsigned SINGLE_NOT = 2;
constexpr unsigned SINGLE_NEG = 3;

// The x86 order of the six forms and of group 1 (ADD, OR, ADC, SBB, AND, SUB,
// XOR, CMP) to the generators' numbers.
constexpr unsigned GENERATOR_OP[8] = {0, 7, 1, 3, 6, 2, 5, 4};

DynrecDecodeState& Decode()
{
    return dynrec_decode;
}

void EmitWordCall(unsigned op, bool to_register = false)
{
    DYNREC_EmitInlineDopWord(op, Decode().big_op, to_register);
}

bool StoresResult(unsigned op)
{
    return op != OP_CMP && op != OP_TEST;
}

// The second operand: a constant where the immediate is one, a 32-bit guest
// register between two registers, else in esi.
using Source = DynrecSecondOperand;

// A 32-bit register operand of ADD, OR, AND, SUB, XOR, CMP or TEST between two
// registers goes to the host's instruction straight from its host register;
// everything else is loaded into esi.
bool RegisterSource(unsigned op)
{
    return !DYNREC_RmIsMemory() && Decode().big_op && op != OP_ADC && op != OP_SBB;
}

Source ImmediateSource(const DynrecImmediate& immediate, unsigned bytes)
{
    if (!immediate.pointer)
        return {true, immediate.value};
    DYNREC_EmitLoadImmediateOperand(DYNREC_ARG2, immediate, bytes);
    return {};
}

void EmitOperation(unsigned op, unsigned size, bool to_register = false, Source source = {})
{
    if (source.constant || source.guest >= 0) {
        DYNREC_EmitInlineDopOf(op, size, source, to_register);
        return;
    }
    if (size == 1)
        DYNREC_EmitInlineDopByte(op, to_register);
    else
        DYNREC_EmitInlineDopWord(op, size == 4, to_register);
}

// ADD, OR, AND, SUB and XOR into memory are done inline between a read and a
// write of one lookup (recompiler/inline_memory.h).
bool ReadModifyWrite(unsigned op)
{
    return DYNREC_RmIsMemory() && (op == 0 || op == 2 || op == 5 || op == 6 || op == 7);
}

void EmitLoadRmOperand(unsigned op, unsigned size)
{
    if (ReadModifyWrite(op))
        DYNREC_EmitInlineReadForWrite(DYNREC_ARG1, size);
    else if (size == 1)
        DYNREC_EmitLoadRmByte(DYNREC_ARG1);
    else
        DYNREC_EmitLoadRm(DYNREC_ARG1, size == 4);
}

void EmitStoreRm(unsigned size)
{
    if (size == 1)
        DYNREC_EmitStoreRmByte(DYNREC_RESULT_REG);
    else
        DYNREC_EmitStoreRm(DYNREC_RESULT_REG, size == 4);
}

// The operands of ADC or SBB into memory while the result is written.
uint32_t carry_operands[2] = {};

using BinaryHelper = uint32_t (*)(uint32_t, uint32_t) noexcept;
constexpr BinaryHelper CARRY_VALUE_HELPERS[2][3] = {
    {DYNREC_Adc8NoFlags, DYNREC_Adc16NoFlags, DYNREC_Adc32NoFlags},
    {DYNREC_Sbb8NoFlags, DYNREC_Sbb16NoFlags, DYNREC_Sbb32NoFlags},
};

// ADC and SBB into memory: the value first through the flag-free twin (it
// reads the pending carry and records nothing), the checked write, and only
// then the recording call on the same operands. A write that faults (a page
// the guest's handler brings in, or the running block itself, which the
// normal core then writes) leaves the carry the instruction restarts with.
void EmitCarryOperationToMemory(unsigned op, unsigned size)
{
    DYNREC_EmitStoreVariable(DYNREC_ARG1, &carry_operands[0], true);
    DYNREC_EmitStoreVariable(DYNREC_ARG2, &carry_operands[1], true);
    const unsigned width = size == 1 ? 0 : size == 2 ? 1 : 2;
    DYNREC_EmitPureCall(CARRY_VALUE_HELPERS[op == OP_SBB][width]);
    EmitStoreRm(size);
    DYNREC_EmitLoadVariable(DYNREC_ARG1, &carry_operands[0], true);
    DYNREC_EmitLoadVariable(DYNREC_ARG2, &carry_operands[1], true);
    EmitOperation(op, size);
}

// op on the E operand (in edi) and the source (in esi), the result back to
// the E operand unless op is CMP.
void EmitOperationToRm(unsigned op, unsigned size, Source source = {})
{
    if (DYNREC_RmIsMemory() && (op == OP_ADC || op == OP_SBB)) {
        if (source.constant)
            DYNREC_EmitLoadImmediate(DYNREC_ARG2, source.value);
        EmitCarryOperationToMemory(op, size);
        return;
    }
    EmitOperation(op, size, !DYNREC_RmIsMemory(), source);
    if (ReadModifyWrite(op))
        DYNREC_EmitInlineWriteBack(DYNREC_RESULT_REG, size);
    else if (op != OP_CMP)
        EmitStoreRm(size);
}

unsigned OperandSize()
{
    return Decode().big_op ? 4 : 2;
}

// The result is still in eax where it went to a register (a store to memory
// goes through eax) or nowhere (CMP and TEST).
void NoteResult(unsigned op, unsigned size, bool to_register)
{
    if (to_register || !DYNREC_RmIsMemory() || !StoresResult(op))
        DYNREC_NoteResultInEax(size);
}

using MulDivHelper = uint32_t (*)(uint32_t) noexcept;

// Group 3 /4 to /7 by width 8, 16, 32.
constexpr MulDivHelper MULDIV_HELPERS[4][3] = {
    {DYNREC_Mul8, DYNREC_Mul16, DYNREC_Mul32},
    {DYNREC_Imul8, DYNREC_Imul16, DYNREC_Imul32},
    {DYNREC_Div8, DYNREC_Div16, DYNREC_Div32},
    {DYNREC_Idiv8, DYNREC_Idiv16, DYNREC_Idiv32},
};

} // namespace

DynrecStep DYNREC_TranslateAluForms(uint8_t opcode)
{
    const unsigned op = GENERATOR_OP[(opcode >> 3) & 7];
    const bool dword = Decode().big_op;
    switch (opcode & 7) {
    case 0: // Eb,Gb
        DYNREC_FetchModrm();
        if (!DYNREC_RmIsMemory()
            && DYNREC_EmitUnreadOperation(op, Decode().rm, {false, 0, int(Decode().reg)}, 1))
            return DynrecStep::Continue;
        DYNREC_EmitRmAddress();
        EmitLoadRmOperand(op, 1);
        DYNREC_EmitLoadByteRegister(DYNREC_ARG2, Decode().reg);
        EmitOperationToRm(op, 1);
        break;
    case 1: // Ev,Gv
        DYNREC_FetchModrm();
        if (!DYNREC_RmIsMemory()
            && DYNREC_EmitUnreadOperation(
                op, Decode().rm, {false, 0, int(Decode().reg)}, OperandSize()))
            return DynrecStep::Continue;
        DYNREC_EmitRmAddress();
        EmitLoadRmOperand(op, OperandSize());
        if (RegisterSource(op)) {
            const unsigned reg = Decode().reg;
            EmitOperationToRm(
                op, OperandSize(), {false, 0, int(reg), reg != Decode().rm || !StoresResult(op)});
            break;
        }
        DYNREC_EmitLoadRegister(DYNREC_ARG2, Decode().reg, dword);
        EmitOperationToRm(op, OperandSize());
        break;
    case 2: // Gb,Eb
        DYNREC_FetchModrm();
        if (!DYNREC_RmIsMemory()
            && DYNREC_EmitUnreadOperation(op, Decode().reg, {false, 0, int(Decode().rm)}, 1))
            return DynrecStep::Continue;
        DYNREC_EmitRmAddress();
        DYNREC_EmitLoadRmByte(DYNREC_ARG2);
        DYNREC_EmitLoadByteRegister(DYNREC_ARG1, Decode().reg);
        DYNREC_EmitInlineDopByte(op, true);
        if (StoresResult(op))
            DYNREC_EmitStoreByteRegister(DYNREC_RESULT_REG, Decode().reg);
        break;
    case 3: // Gv,Ev
        DYNREC_FetchModrm();
        if (!DYNREC_RmIsMemory()
            && DYNREC_EmitUnreadOperation(
                op, Decode().reg, {false, 0, int(Decode().rm)}, OperandSize()))
            return DynrecStep::Continue;
        DYNREC_EmitRmAddress();
        if (RegisterSource(op)) {
            const unsigned rm = Decode().rm;
            DYNREC_EmitLoadRegister(DYNREC_ARG1, Decode().reg, dword);
            EmitOperation(
                op, 4, true, {false, 0, int(rm), rm != Decode().reg || !StoresResult(op)});
        } else {
            DYNREC_EmitLoadRm(DYNREC_ARG2, dword);
            DYNREC_EmitLoadRegister(DYNREC_ARG1, Decode().reg, dword);
            EmitWordCall(op, true);
        }
        if (StoresResult(op))
            DYNREC_EmitStoreRegister(DYNREC_RESULT_REG, Decode().reg, dword);
        break;
    case 4: { // AL,imm8
        const DynrecImmediate immediate = DYNREC_FetchImmediate(1);
        if (!immediate.pointer
            && DYNREC_EmitUnreadOperation(op, REG_EAX, {true, immediate.value}, 1))
            return DynrecStep::Continue;
        DYNREC_EmitLoadByteRegister(DYNREC_ARG1, REG_EAX);
        EmitOperation(op, 1, true, ImmediateSource(immediate, 1));
        if (StoresResult(op))
            DYNREC_EmitStoreByteRegister(DYNREC_RESULT_REG, REG_EAX);
        break;
    }
    case 5: { // eAX,imm
        const unsigned size = dword ? 4 : 2;
        const DynrecImmediate immediate = DYNREC_FetchImmediate(size);
        if (!immediate.pointer
            && DYNREC_EmitUnreadOperation(op, REG_EAX, {true, immediate.value}, size))
            return DynrecStep::Continue;
        DYNREC_EmitLoadRegister(DYNREC_ARG1, REG_EAX, dword);
        EmitOperation(op, size, true, ImmediateSource(immediate, size));
        if (StoresResult(op))
            DYNREC_EmitStoreRegister(DYNREC_RESULT_REG, REG_EAX, dword);
        break;
    }
    default:
        return DynrecStep::NotTranslated; // the segment pushes and the BCD adjustments
    }
    NoteResult(op, (opcode & 1) == 0 ? 1 : OperandSize(), (opcode & 7) >= 2);
    return DynrecStep::Continue;
}

// 84 TEST Eb,Gb, 85 TEST Ev,Gv, A8 TEST AL,imm8, A9 TEST eAX,imm: both
// operands stay as they are.
DynrecStep DYNREC_TranslateTest(uint8_t opcode)
{
    const bool dword = Decode().big_op;
    switch (opcode) {
    case 0x84:
        DYNREC_FetchModrm();
        DYNREC_EmitRmAddress();
        DYNREC_EmitLoadRmByte(DYNREC_ARG2);
        DYNREC_EmitLoadByteRegister(DYNREC_ARG1, Decode().reg);
        DYNREC_EmitInlineDopByte(OP_TEST);
        break;
    case 0x85:
        DYNREC_FetchModrm();
        DYNREC_EmitRmAddress();
        DYNREC_EmitLoadRm(DYNREC_ARG2, dword);
        DYNREC_EmitLoadRegister(DYNREC_ARG1, Decode().reg, dword);
        EmitWordCall(OP_TEST);
        break;
    case 0xA8:
        DYNREC_EmitLoadByteRegister(DYNREC_ARG1, REG_EAX);
        EmitOperation(OP_TEST, 1, false, {true, DYNREC_FetchCodeByte()});
        break;
    default: {
        const unsigned size = dword ? 4 : 2;
        DYNREC_EmitLoadRegister(DYNREC_ARG1, REG_EAX, dword);
        EmitOperation(OP_TEST, size, false, ImmediateSource(DYNREC_FetchImmediate(size), size));
        break;
    }
    }
    DYNREC_NoteResultInEax((opcode & 1) == 0 ? 1 : OperandSize());
    return DynrecStep::Continue;
}

// 80 and 82 Eb,imm8; 81 Ev,imm; 83 Ev,imm8 sign-extended (with a 16-bit
// operand its low 16 bits, so 83 /0 FFh adds FFFFh). The immediate follows
// the displacement.
DynrecStep DYNREC_TranslateGroup1(uint8_t opcode)
{
    DYNREC_FetchModrm();
    const unsigned op = GENERATOR_OP[Decode().reg];
    const bool dword = Decode().big_op;
    if (!DYNREC_RmIsMemory()) {
        // The immediate follows the ModRM at once.
        const unsigned size = opcode == 0x80 || opcode == 0x82 ? 1 : OperandSize();
        DynrecImmediate immediate;
        if (opcode == 0x83) {
            const uint32_t value = uint32_t(int32_t(int8_t(DYNREC_FetchCodeByte())));
            immediate.value = dword ? value : value & 0xFFFF;
        } else
            immediate = DYNREC_FetchImmediate(opcode == 0x81 ? size : 1);
        if (!immediate.pointer
            && DYNREC_EmitUnreadOperation(op, Decode().rm, {true, immediate.value}, size))
            return DynrecStep::Continue;
        EmitLoadRmOperand(op, size);
        EmitOperationToRm(op, size, ImmediateSource(immediate, opcode == 0x81 ? size : 1));
        NoteResult(op, size, false);
        return DynrecStep::Continue;
    }
    DYNREC_EmitRmAddress();
    if (opcode == 0x80 || opcode == 0x82) {
        EmitLoadRmOperand(op, 1);
        EmitOperationToRm(op, 1, ImmediateSource(DYNREC_FetchImmediate(1), 1));
        NoteResult(op, 1, false);
        return DynrecStep::Continue;
    }
    EmitLoadRmOperand(op, OperandSize());
    Source source;
    if (opcode == 0x81) {
        const unsigned size = dword ? 4 : 2;
        source = ImmediateSource(DYNREC_FetchImmediate(size), size);
    } else {
        const uint32_t value = uint32_t(int32_t(int8_t(DYNREC_FetchCodeByte())));
        source = {true, dword ? value : value & 0xFFFF};
    }
    EmitOperationToRm(op, OperandSize(), source);
    NoteResult(op, OperandSize(), false);
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslateIncDecRegister(uint8_t opcode)
{
    const bool dword = Decode().big_op;
    if (DYNREC_FlagsUnread(DYNREC_FLAGS_BUT_CF)) {
        // inc or dec of the held register; CF, which they keep, stays as the
        // record has it
        DYNREC_EmitOnGuestRegister(0xFF, opcode < 0x48 ? 0 : 1, false, opcode & 7, dword ? 4 : 2);
        return DynrecStep::Continue;
    }
    DYNREC_EmitLoadRegister(DYNREC_ARG1, opcode & 7, dword);
    DYNREC_EmitSingleOpWordCall(opcode < 0x48 ? SINGLE_INC : SINGLE_DEC, dword, true);
    DYNREC_EmitStoreRegister(DYNREC_RESULT_REG, opcode & 7, dword);
    DYNREC_NoteResultInEax(dword ? 4 : 2);
    return DynrecStep::Continue;
}

// FE /0 INC Eb, /1 DEC Eb; the other members are undefined.
DynrecStep DYNREC_TranslateGroup4(uint8_t)
{
    DYNREC_FetchModrm();
    if (Decode().reg == 7)
        return DYNREC_TranslateCallback();
    if (Decode().reg > 1)
        return DynrecStep::NotTranslated;
    DYNREC_EmitRmAddress();
    DYNREC_EmitLoadRmByte(DYNREC_ARG1);
    DYNREC_EmitSingleOpByteCall(Decode().reg);
    DYNREC_EmitStoreRmByte(DYNREC_RESULT_REG);
    return DynrecStep::Continue;
}

// FF /0 INC Ev, /1 DEC Ev, /2 CALL Ev, /3 CALL Ep, /4 JMP Ev, /5 JMP Ep,
// /6 PUSH Ev. The far forms with a register operand, which name no pointer,
// and /7 go to the normal core (#UD).
DynrecStep DYNREC_TranslateGroup5(uint8_t)
{
    DYNREC_FetchModrm();
    const bool dword = Decode().big_op;
    if (Decode().reg == 6)
        return DYNREC_TranslatePushEv();
    if (Decode().reg == 2 || Decode().reg == 4)
        return DYNREC_TranslateNearIndirect(Decode().reg == 2);
    if ((Decode().reg == 3 || Decode().reg == 5) && DYNREC_RmIsMemory())
        return DYNREC_TranslateFarIndirect(Decode().reg == 3);
    if (Decode().reg > 1)
        return DynrecStep::NotTranslated;
    DYNREC_EmitRmAddress();
    DYNREC_EmitLoadRm(DYNREC_ARG1, dword);
    DYNREC_EmitSingleOpWordCall(Decode().reg, dword);
    DYNREC_EmitStoreRm(DYNREC_RESULT_REG, dword);
    return DynrecStep::Continue;
}

// F6 and F7: /0 TEST with an immediate, /2 NOT, /3 NEG, /4 MUL, /5 IMUL, /6 DIV,
// /7 IDIV. The undocumented /1 acts as TEST on real processors; the normal
// core runs it so.
DynrecStep DYNREC_TranslateGroup3(uint8_t opcode)
{
    DYNREC_FetchModrm();
    const unsigned sub = Decode().reg;
    if (sub == 1)
        return DynrecStep::NotTranslated;
    const bool byte = opcode == 0xF6;
    const bool dword = Decode().big_op;
    DYNREC_EmitRmAddress();
    if (byte)
        DYNREC_EmitLoadRmByte(DYNREC_ARG1);
    else
        DYNREC_EmitLoadRm(DYNREC_ARG1, dword);
    switch (sub) {
    case 0: {
        const unsigned size = byte ? 1 : dword ? 4 : 2;
        EmitOperation(OP_TEST, size, false, ImmediateSource(DYNREC_FetchImmediate(size), size));
        break;
    }
    case 2:
    case 3:
        if (byte) {
            DYNREC_EmitSingleOpByteCall(sub == 2 ? SINGLE_NOT : SINGLE_NEG);
            DYNREC_EmitStoreRmByte(DYNREC_RESULT_REG);
        } else {
            DYNREC_EmitSingleOpWordCall(sub == 2 ? SINGLE_NOT : SINGLE_NEG, dword);
            DYNREC_EmitStoreRm(DYNREC_RESULT_REG, dword);
        }
        break;
    default: {
        // The helpers write AX, DX:AX or EDX:EAX and the flags themselves; a
        // divide error is reported and leaves the block with EIP on the
        // instruction.
        // The exception pushes the flags word: the pending operations keep
        // their recording for it.
        const unsigned width = byte ? 0 : dword ? 2 : 1;
        if (sub >= 6)
            DYNREC_ForgetPendingFlagCalls();
        DYNREC_EmitAlignedCall(MULDIV_HELPERS[sub - 4][width]);
        if (sub >= 6)
            DYNREC_EmitFaultCheck();
        break;
    }
    }
    return DynrecStep::Continue;
}

// 69 IMUL Gv,Ev,imm and 6B IMUL Gv,Ev,imm8 (sign-extended, its low 16 bits
// with a 16-bit operand).
DynrecStep DYNREC_TranslateImulImmediate(uint8_t opcode)
{
    DYNREC_FetchModrm();
    const bool dword = Decode().big_op;
    DYNREC_EmitRmAddress();
    DYNREC_EmitLoadRm(DYNREC_ARG1, dword);
    if (opcode == 0x69) {
        const unsigned size = dword ? 4 : 2;
        DYNREC_EmitLoadImmediateOperand(DYNREC_ARG2, DYNREC_FetchImmediate(size), size);
    } else {
        const uint32_t value = uint32_t(int32_t(int8_t(DYNREC_FetchCodeByte())));
        DYNREC_EmitLoadImmediate(DYNREC_ARG2, dword ? value : value & 0xFFFF);
    }
    DYNREC_EmitPureCall(dword ? DYNREC_ImulFlags32 : DYNREC_ImulFlags16);
    DYNREC_EmitStoreRegister(DYNREC_RESULT_REG, Decode().reg, dword);
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslateImulGvEv(uint8_t)
{
    DYNREC_FetchModrm();
    const bool dword = Decode().big_op;
    DYNREC_EmitRmAddress();
    DYNREC_EmitLoadRm(DYNREC_ARG1, dword);
    DYNREC_EmitLoadRegister(DYNREC_ARG2, Decode().reg, dword);
    DYNREC_EmitPureCall(dword ? DYNREC_ImulFlags32 : DYNREC_ImulFlags16);
    DYNREC_EmitStoreRegister(DYNREC_RESULT_REG, Decode().reg, dword);
    return DynrecStep::Continue;
}
