// cores/normal/ops_shift.h -- the shift and rotate group and SHLD/SHRD. The ALU
// operations reduce the count; a count that reduces to 0 changes nothing.
#pragma once

#include "cores/alu/shift.h"
#include "cores/normal/core_frame.h"

namespace core_ops {

enum ShiftCount { SHIFT_COUNT_IMM, SHIFT_COUNT_ONE, SHIFT_COUNT_CL };

template <class P, ShiftCount Count> inline uint32_t ShiftCountOf()
{
    if constexpr (Count == SHIFT_COUNT_IMM)
        return P::FetchByte();
    else if constexpr (Count == SHIFT_COUNT_ONE)
        return 1;
    else
        return reg_cl;
}

// ALU_ShiftGroup inlined case by case (reg field 6 is SHL, as on the processor).
template <typename T> CORE_HOT T ShiftByNumber(unsigned op, T value, uint32_t count)
{
    switch (op & 7) {
    case 0:
        return ALU_Rol(value, count);
    case 1:
        return ALU_Ror(value, count);
    case 2:
        return ALU_Rcl(value, count);
    case 3:
        return ALU_Rcr(value, count);
    case 4:
    case 6:
        return ALU_Shl(value, count);
    case 5:
        return ALU_Shr(value, count);
    default:
        return ALU_Sar(value, count);
    }
}

template <class P, typename T, ShiftCount Count> CORE_HOT int32_t ShiftGroup()
{
    const uint8_t modrm = P::FetchByte();
    const RmOperand<T> operand = DecodeRm<P, T>(modrm);
    const uint32_t count = ShiftCountOf<P, Count>();
    const T value = operand.Read();
    const T result = ShiftByNumber<T>((modrm >> 3) & 7, value, count);
    if ((count & 0x1F) != 0)
        operand.Write(result);
    return STEP_COMPLETE;
}

template <class P, typename T, bool Left, bool UseCl> int32_t DoubleShift()
{
    const uint8_t modrm = P::FetchByte();
    const RmOperand<T> operand = DecodeRm<P, T>(modrm);
    const uint32_t count = UseCl ? reg_cl : P::FetchByte();
    const T source = *RegRegister<T>(modrm);
    const T value = operand.Read();
    if ((count & 0x1F) == 0)
        return STEP_COMPLETE;
    operand.Write(Left ? ALU_Shld<T>(value, source, count) : ALU_Shrd<T>(value, source, count));
    return STEP_COMPLETE;
}

} // namespace core_ops
