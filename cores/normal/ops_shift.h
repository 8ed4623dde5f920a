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

template <class P, typename T, ShiftCount Count> CORE_HOT int32_t ShiftGroup()
{
    const uint8_t modrm = P::FetchByte();
    const RmOperand<T> operand = DecodeRm<P, T>(modrm);
    const uint32_t count = ShiftCountOf<P, Count>();
    const T value = operand.Read();
    const T result = ALU_ShiftGroup<T>((modrm >> 3) & 7, value, count);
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
