// Translation of MOV in its register, memory, immediate and direct-offset
// forms, XCHG, LEA, MOVZX, MOVSX and the sign extensions of the accumulator.
// None of them changes a flag.
#include "machine/cpu/registers.h"
#include "recompiler/decoder.h"
#include "recompiler/effective_address.h"
#include "recompiler/helpers_alu.h"
#include "recompiler/inline_memory.h"
#include "recompiler/integer_translators.h"
#include "recompiler/translate_operands.h"

namespace {

// The memory value of an exchange waits here while the register goes to
// memory: the register takes it only once that write has succeeded, so a
// fault (a page the guest's handler brings in) leaves the register intact for
// the instruction's restart.
uint32_t exchange_value = 0;

DynrecDecodeState& Decode()
{
    return dynrec_decode;
}

} // namespace

DynrecStep DYNREC_TranslateMoveEbGb(uint8_t)
{
    DYNREC_FetchModrm();
    DYNREC_EmitRmAddress();
    DYNREC_EmitLoadByteRegister(HOST_ECX, Decode().reg);
    DYNREC_EmitStoreRmByte(HOST_ECX);
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslateMoveEvGv(uint8_t)
{
    DYNREC_FetchModrm();
    DYNREC_EmitRmAddress();
    // The value in the register a memory write takes it from.
    DYNREC_EmitLoadRegister(DYNREC_ARG2, Decode().reg, Decode().big_op);
    DYNREC_EmitStoreRm(DYNREC_ARG2, Decode().big_op);
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslateMoveGbEb(uint8_t)
{
    DYNREC_FetchModrm();
    DYNREC_EmitRmAddress();
    DYNREC_EmitLoadRmByte(HOST_ECX);
    DYNREC_EmitStoreByteRegister(HOST_ECX, Decode().reg);
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslateMoveGvEv(uint8_t)
{
    DYNREC_FetchModrm();
    DYNREC_EmitRmAddress();
    DYNREC_EmitLoadRm(DYNREC_ARG1, Decode().big_op);
    DYNREC_EmitStoreRegister(DYNREC_ARG1, Decode().reg, Decode().big_op);
    return DynrecStep::Continue;
}

// A register destination with a 32-bit operand takes the selector
// zero-extended; memory always takes 16 bits (Intel SDM vol. 2, MOV).
DynrecStep DYNREC_TranslateMoveEvSreg(uint8_t)
{
    DYNREC_FetchModrm();
    if (Decode().reg > SEG_GS)
        return DynrecStep::NotTranslated; // #UD on the normal core
    DYNREC_EmitRmAddress();
    DYNREC_EmitLoadVariable(DYNREC_ARG1, &segment_values[Decode().reg], false);
    if (DYNREC_RmIsMemory())
        DYNREC_EmitWriteMemory(DYNREC_ARG1, false);
    else
        DYNREC_EmitStoreRegister(DYNREC_ARG1, Decode().rm, Decode().big_op);
    return DynrecStep::Continue;
}

// The offset alone, wrapped to 16 bits with 16-bit addressing, then cut or
// zero-extended to the operand size.
DynrecStep DYNREC_TranslateLea(uint8_t)
{
    DYNREC_FetchModrm();
    if (!DYNREC_RmIsMemory())
        return DynrecStep::NotTranslated; // #UD on the normal core
    DYNREC_EmitEffectiveAddress(DYNREC_ADDRESS_REG, false);
    DYNREC_EmitStoreRegister(DYNREC_ADDRESS_REG, Decode().reg, Decode().big_op);
    return DynrecStep::Continue;
}

// The immediate follows the displacement. As on the normal core, the
// undefined members /1 to /7 store like /0.
DynrecStep DYNREC_TranslateMoveEbIb(uint8_t)
{
    DYNREC_FetchModrm();
    DYNREC_EmitRmAddress();
    DYNREC_EmitLoadImmediateOperand(HOST_ECX, DYNREC_FetchImmediate(1), 1);
    DYNREC_EmitStoreRmByte(HOST_ECX);
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslateMoveEvIv(uint8_t)
{
    DYNREC_FetchModrm();
    DYNREC_EmitRmAddress();
    const unsigned size = Decode().big_op ? 4 : 2;
    DYNREC_EmitLoadImmediateOperand(DYNREC_ARG1, DYNREC_FetchImmediate(size), size);
    DYNREC_EmitStoreRm(DYNREC_ARG1, Decode().big_op);
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslateMoveRegByteImmediate(uint8_t opcode)
{
    DYNREC_EmitLoadImmediateOperand(HOST_ECX, DYNREC_FetchImmediate(1), 1);
    DYNREC_EmitStoreByteRegister(HOST_ECX, opcode & 7);
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslateMoveRegImmediate(uint8_t opcode)
{
    const unsigned size = Decode().big_op ? 4 : 2;
    DYNREC_EmitLoadImmediateOperand(DYNREC_ARG1, DYNREC_FetchImmediate(size), size);
    DYNREC_EmitStoreRegister(DYNREC_ARG1, opcode & 7, Decode().big_op);
    return DynrecStep::Continue;
}

// A0 MOV AL,[moffs], A1 MOV eAX,[moffs], A2 MOV [moffs],AL, A3 MOV [moffs],eAX:
// the offset is a word or a dword by the address size, in DS or the prefix
// segment.
DynrecStep DYNREC_TranslateMoveOffset(uint8_t opcode)
{
    const DynrecDecodeState& d = Decode();
    const SegmentIndex segment = d.seg_override ? d.seg_index : SEG_DS;
    DYNREC_EmitLoadVariable(DYNREC_ADDRESS_REG, &segment_bases[segment], true);
    if (d.big_addr) {
        const DynrecImmediate offset = DYNREC_FetchImmediate(4);
        if (offset.pointer)
            DYNREC_EmitAddVariable(DYNREC_ADDRESS_REG, offset.pointer);
        else if (offset.value != 0)
            DYNREC_EmitAddImmediate(DYNREC_ADDRESS_REG, offset.value);
    } else if (const uint16_t offset = DYNREC_FetchCodeWord(); offset != 0) {
        DYNREC_EmitAddImmediate(DYNREC_ADDRESS_REG, offset);
    }
    switch (opcode) {
    case 0xA0:
        DYNREC_EmitInlineRead(HOST_ECX, 1);
        DYNREC_EmitStoreByteRegister(HOST_ECX, REG_EAX);
        break;
    case 0xA1:
        DYNREC_EmitInlineRead(DYNREC_ARG1, d.big_op ? 4 : 2);
        DYNREC_EmitStoreRegister(DYNREC_ARG1, REG_EAX, d.big_op);
        break;
    case 0xA2:
        DYNREC_EmitLoadByteRegister(HOST_ECX, REG_EAX);
        DYNREC_EmitInlineWrite(HOST_ECX, 1);
        break;
    default:
        DYNREC_EmitLoadRegister(DYNREC_ARG1, REG_EAX, d.big_op);
        DYNREC_EmitInlineWrite(DYNREC_ARG1, d.big_op ? 4 : 2);
        break;
    }
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslateExchangeEbGb(uint8_t)
{
    DYNREC_FetchModrm();
    const unsigned reg = Decode().reg;
    if (!DYNREC_RmIsMemory()) {
        DYNREC_EmitLoadByteRegister(HOST_ECX, Decode().rm);
        DYNREC_EmitLoadByteRegister(HOST_EDX, reg);
        DYNREC_EmitStoreByteRegister(HOST_ECX, reg);
        DYNREC_EmitStoreByteRegister(HOST_EDX, Decode().rm);
        return DynrecStep::Continue;
    }
    DYNREC_EmitRmAddress();
    DYNREC_EmitReadByteMemory(HOST_ECX);
    DYNREC_EmitStoreVariable(HOST_ECX, &exchange_value, true);
    DYNREC_EmitLoadByteRegister(HOST_EDX, reg);
    DYNREC_EmitWriteByteMemory(HOST_EDX);
    DYNREC_EmitLoadVariable(HOST_ECX, &exchange_value, true);
    DYNREC_EmitStoreByteRegister(HOST_ECX, reg);
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslateExchangeEvGv(uint8_t)
{
    DYNREC_FetchModrm();
    const unsigned reg = Decode().reg;
    const bool dword = Decode().big_op;
    if (!DYNREC_RmIsMemory()) {
        DYNREC_EmitLoadRegister(DYNREC_ARG1, Decode().rm, dword);
        DYNREC_EmitLoadRegister(DYNREC_ARG2, reg, dword);
        DYNREC_EmitStoreRegister(DYNREC_ARG1, reg, dword);
        DYNREC_EmitStoreRegister(DYNREC_ARG2, Decode().rm, dword);
        return DynrecStep::Continue;
    }
    DYNREC_EmitRmAddress();
    DYNREC_EmitReadMemory(DYNREC_ARG1, dword);
    DYNREC_EmitStoreVariable(DYNREC_ARG1, &exchange_value, true);
    DYNREC_EmitLoadRegister(DYNREC_ARG2, reg, dword);
    DYNREC_EmitWriteMemory(DYNREC_ARG2, dword);
    DYNREC_EmitLoadVariable(DYNREC_ARG1, &exchange_value, true);
    DYNREC_EmitStoreRegister(DYNREC_ARG1, reg, dword);
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslateExchangeAccumulator(uint8_t opcode)
{
    const bool dword = Decode().big_op;
    DYNREC_EmitLoadRegister(DYNREC_ARG1, REG_EAX, dword);
    DYNREC_EmitLoadRegister(DYNREC_ARG2, opcode & 7, dword);
    DYNREC_EmitStoreRegister(DYNREC_ARG1, opcode & 7, dword);
    DYNREC_EmitStoreRegister(DYNREC_ARG2, REG_EAX, dword);
    return DynrecStep::Continue;
}

// 0F B6 MOVZX and 0F BE MOVSX with a byte source.
DynrecStep DYNREC_TranslateMoveExtendByte(uint8_t opcode)
{
    DYNREC_FetchModrm();
    DYNREC_EmitRmAddress();
    DYNREC_EmitLoadRmByte(HOST_ECX); // zero-extended
    if (opcode == 0xBE)
        DYNREC_EmitBytes({0x0F, 0xBE, 0xC9}); // movsx ecx, cl
    DYNREC_EmitStoreRegister(HOST_ECX, Decode().reg, Decode().big_op);
    return DynrecStep::Continue;
}

// 0F B7 MOVZX and 0F BF MOVSX with a word source.
DynrecStep DYNREC_TranslateMoveExtendWord(uint8_t opcode)
{
    DYNREC_FetchModrm();
    DYNREC_EmitRmAddress();
    DYNREC_EmitLoadRm(DYNREC_ARG1, false); // zero-extended
    if (opcode == 0xBF)
        DYNREC_EmitBytes({0x0F, 0xBF, 0xFF}); // movsx edi, di
    DYNREC_EmitStoreRegister(DYNREC_ARG1, Decode().reg, Decode().big_op);
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslateConvertAccumulator(uint8_t)
{
    if (Decode().big_op) {
        DYNREC_EmitLoadRegister(DYNREC_ARG1, REG_EAX, false);
        DYNREC_EmitAlignedCall(DYNREC_Cwde);
        DYNREC_EmitStoreRegister(DYNREC_RESULT_REG, REG_EAX, true);
    } else {
        DYNREC_EmitLoadByteRegister(DYNREC_ARG1, REG_EAX);
        DYNREC_EmitAlignedCall(DYNREC_Cbw);
        DYNREC_EmitStoreRegister(DYNREC_RESULT_REG, REG_EAX, false);
    }
    return DynrecStep::Continue;
}

DynrecStep DYNREC_TranslateConvertDouble(uint8_t)
{
    const bool dword = Decode().big_op;
    DYNREC_EmitLoadRegister(DYNREC_ARG1, REG_EAX, dword);
    DYNREC_EmitAlignedCall(dword ? DYNREC_Cdq : DYNREC_Cwd);
    DYNREC_EmitStoreRegister(DYNREC_RESULT_REG, REG_EDX, dword);
    return DynrecStep::Continue;
}
