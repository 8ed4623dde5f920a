// cores/normal/ops_bits.h -- BT/BTS/BTR/BTC, BSF/BSR, SETcc and the 486 additions
// CMPXCHG, XADD and BSWAP (invalid opcodes below the 486 kinds).
#pragma once

#include "cores/alu/arith.h"
#include "cores/alu/bits.h"
#include "cores/normal/core_frame.h"
#include "cores/normal/ops_control.h"
#include "machine/cpu/cpu_globals.h"

namespace core_ops {

// Each handler reads its ModRM byte through the fetch policy, decodes the operand with DecodeRm,
// reads it, passes the value to an ALU_ function and writes back what that returns. BSWAP has no
// ModRM byte and works on a numbered register, and SETcc writes without reading. Handlers return
// STEP_COMPLETE, or the result of CORE_InvalidOpcode where the encoding or the CPU kind rules the
// instruction out.
enum BitOp { BIT_TEST, BIT_SET, BIT_RESET, BIT_COMPLEMENT };

template <typename T, BitOp Op>
inline void ApplyBitOp(const RmOperand<T>& operand, T value, uint32_t index)
{
    // BT stores nothing, so a memory operand is only read; the other three write the changed value
    // back.
    if constexpr (Op == BIT_TEST)
        ALU_Bt<T>(value, index);
    else if constexpr (Op == BIT_SET)
        operand.Write(ALU_Bts<T>(value, index));
    else if constexpr (Op == BIT_RESET)
        operand.Write(ALU_Btr<T>(value, index));
    else
        operand.Write(ALU_Btc<T>(value, index));
}

// With a memory operand the register index is a signed bit offset that moves the
// address by whole words or dwords.
template <class P, typename T, BitOp Op> CORE_HOT int32_t BitTestRegister(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const T index = *RegRegister<T>(modrm);
    RmOperand<T> operand = DecodeRm<P, T>(p, modrm);
    // This must come before the read. With 16-bit operands an index of FFFF is -1: the address
    // moves back 2 bytes and bit 15 of that word is used. A register operand has no address to
    // move.
    if (!operand.reg)
        operand.address += uint32_t(ALU_BitOffsetBytes<T>(index));
    ApplyBitOp<T, Op>(operand, operand.Read(), index);
    return STEP_COMPLETE;
}

// 0F BA: /4 BT, /5 BTS, /6 BTR, /7 BTC with an immediate bit number. /0-/3 are
// undefined and raise #UD as a real processor does; the operand has been read.
template <class P, typename T> CORE_HOT int32_t BitGroup(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const RmOperand<T> operand = DecodeRm<P, T>(p, modrm);
    // The immediate follows any SIB byte and displacement, so it can be fetched only after
    // DecodeRm. Unlike a register index, it never moves the address.
    const uint32_t index = p.FetchByte();
    const T value = operand.Read();
    switch ((modrm >> 3) & 7) {
    case 4:
        ApplyBitOp<T, BIT_TEST>(operand, value, index);
        break;
    case 5:
        ApplyBitOp<T, BIT_SET>(operand, value, index);
        break;
    case 6:
        ApplyBitOp<T, BIT_RESET>(operand, value, index);
        break;
    case 7:
        ApplyBitOp<T, BIT_COMPLEMENT>(operand, value, index);
        break;
    default:
        return CORE_InvalidOpcode();
    }
    return STEP_COMPLETE;
}

template <class P, typename T, bool Reverse> CORE_HOT int32_t BitScan(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const T source = DecodeRm<P, T>(p, modrm).Read();
    // The old destination is passed to the scan because the store is unconditional, even for a
    // zero source, which has no set bit to find.
    T* dest = RegRegister<T>(modrm);
    *dest = Reverse ? ALU_Bsr<T>(*dest, source) : ALU_Bsf<T>(*dest, source);
    return STEP_COMPLETE;
}

template <class P, unsigned CC> CORE_HOT int32_t SetCondition(P& p)
{
    const uint8_t modrm = p.FetchByte();
    DecodeRm<P, uint8_t>(p, modrm).Write(Condition<CC>() ? 1 : 0);
    return STEP_COMPLETE;
}

inline bool Below486()
{
    // Relies on the CPU kinds being numbered in ascending order of generation.
    return cpu_kind < CPUKIND_486_EARLY;
}

template <class P, typename T> CORE_HOT int32_t CompareExchange(P& p)
{
    // Tested before the ModRM fetch, so a rejected instruction reads no operand.
    if (Below486())
        return CORE_InvalidOpcode();
    const uint8_t modrm = p.FetchByte();
    const RmOperand<T> operand = DecodeRm<P, T>(p, modrm);
    const T value = operand.Read();
    // The operand is written whether or not the comparison matched.
    operand.Write(ALU_Cmpxchg<T>(*NumberedRegister<T>(0), value, *RegRegister<T>(modrm)));
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t ExchangeAdd(P& p)
{
    if (Below486())
        return CORE_InvalidOpcode();
    const uint8_t modrm = p.FetchByte();
    const RmOperand<T> operand = DecodeRm<P, T>(p, modrm);
    const T value = operand.Read();
    // The write comes last, so when both operands are the same register the returned value is what
    // remains.
    operand.Write(ALU_Xadd<T>(value, *RegRegister<T>(modrm)));
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t ByteSwap(P& p, unsigned number)
{
    if (Below486())
        return CORE_InvalidOpcode();
    // Bound as a full dword even for the 16-bit form.
    uint32_t& reg = guest_registers.gpr[number & 7].dword;
    reg = sizeof(T) == 4 ? ALU_Bswap32(reg) : ALU_Bswap16(reg);
    return STEP_COMPLETE;
}

} // namespace core_ops
