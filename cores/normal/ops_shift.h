// cores/normal/ops_shift.h -- the shift and rotate group and SHLD/SHRD. The ALU
// operations reduce the count; a count that reduces to 0 changes nothing.
#pragma once

#include "cores/alu/shift.h"
#include "cores/normal/core_frame.h"

namespace core_ops {

// Decodes the r/m operand once, takes the count from an immediate byte, the constant 1 or CL, and
// writes the ALU result back through that same operand.
enum ShiftCount { SHIFT_COUNT_IMM, SHIFT_COUNT_ONE, SHIFT_COUNT_CL };

template <class P, ShiftCount Count> CORE_HOT uint32_t ShiftCountOf(P& p)
{
    if constexpr (Count == SHIFT_COUNT_IMM)
        return p.FetchByte();
    else if constexpr (Count == SHIFT_COUNT_ONE)
        return 1;
    else
        return reg_cl;
}

template <class P, typename T, ShiftCount Count> CORE_HOT int32_t ShiftGroup(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const RmOperand<T> operand = DecodeRm<P, T>(p, modrm);
    // Must follow DecodeRm: an immediate count sits after any displacement bytes in the
    // instruction stream.
    const uint32_t count = ShiftCountOf<P, Count>(p);
    const T value = operand.Read();
    const T result = ALU_ShiftGroup<T>((modrm >> 3) & 7, value, count);
    // A count of 0x20 masks to 0, so the operand is read but not written; a byte rotate by 8 still
    // writes.
    if ((count & 0x1F) != 0)
        operand.Write(result);
    return STEP_COMPLETE;
}

template <class P, typename T, bool Left, bool UseCl> CORE_HOT int32_t DoubleShift(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const RmOperand<T> operand = DecodeRm<P, T>(p, modrm);
    const uint32_t count = UseCl ? reg_cl : p.FetchByte();
    const T source = *RegRegister<T>(modrm);
    const T value = operand.Read();
    // Tested after the fetch and the read, so a zero count still consumes its immediate byte and
    // still reads a memory operand.
    if ((count & 0x1F) == 0)
        return STEP_COMPLETE;
    operand.Write(Left ? ALU_Shld<T>(value, source, count) : ALU_Shrd<T>(value, source, count));
    return STEP_COMPLETE;
}

} // namespace core_ops
