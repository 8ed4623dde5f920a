// cores/normal/ops_muldiv.h -- group 3 (TEST, NOT, NEG, MUL, IMUL, DIV, IDIV), the
// two- and three-operand IMUL and the decimal adjustments. Divide errors are
// raised with EIP on the instruction and nothing written.
#pragma once

#include "cores/alu/decimal.h"
#include "cores/alu/muldiv.h"
#include "cores/normal/core_frame.h"
#include "cores/normal/ops_alu.h"

namespace core_ops {

template <class P, typename T> CORE_HOT int32_t Group3(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const unsigned op = (modrm >> 3) & 7;
    const RmOperand<T> operand = DecodeRm<P, T>(p, modrm);
    switch (op) {
    case 0:
    case 1:
    case 2:
    case 3:
        TestNotNeg<P, T>(p, op, operand);
        break;
    case 4:
        ALU_Mul<T>(operand.Read());
        break;
    case 5:
        ALU_Imul<T>(operand.Read());
        break;
    case 6:
        if (ALU_Div<T>(operand.Read()))
            return CORE_Raise(EXC_DIVIDE, 0);
        break;
    default:
        if (ALU_Idiv<T>(operand.Read()))
            return CORE_Raise(EXC_DIVIDE, 0);
        break;
    }
    return STEP_COMPLETE;
}

// 69 (Imm = T) and 6B (Imm = a sign-extended byte): reg = r/m * immediate.
template <class P, typename T, typename Imm> CORE_HOT int32_t MultiplyImm(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const T source = DecodeRm<P, T>(p, modrm).Read();
    const T imm = sizeof(Imm) == sizeof(T) ? Fetch<P, T>(p) : FetchSignedByte<P, T>(p);
    *RegRegister<T>(modrm) = ALU_ImulTruncated<T>(source, imm);
    return STEP_COMPLETE;
}

// 0F AF: reg = reg * r/m.
template <class P, typename T> CORE_HOT int32_t MultiplyRegister(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const T source = DecodeRm<P, T>(p, modrm).Read();
    T* reg = RegRegister<T>(modrm);
    *reg = ALU_ImulTruncated<T>(*reg, source);
    return STEP_COMPLETE;
}

// 27 DAA, 2F DAS, 37 AAA, 3F AAS.
template <class P, unsigned Which> CORE_HOT int32_t DecimalAdjust(P& p)
{
    if constexpr (Which == 0)
        ALU_Daa();
    else if constexpr (Which == 1)
        ALU_Das();
    else if constexpr (Which == 2)
        ALU_Aaa();
    else
        ALU_Aas();
    return STEP_COMPLETE;
}

template <class P> CORE_HOT int32_t AsciiAdjustMultiply(P& p)
{
    if (ALU_Aam(p.FetchByte()))
        return CORE_Raise(EXC_DIVIDE, 0);
    return STEP_COMPLETE;
}

template <class P> CORE_HOT int32_t AsciiAdjustDivide(P& p)
{
    ALU_Aad(p.FetchByte());
    return STEP_COMPLETE;
}

} // namespace core_ops
