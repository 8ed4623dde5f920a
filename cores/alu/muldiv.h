// cores/alu/muldiv.h -- MUL, IMUL and DIV, IDIV.
//
// How a core uses it: the one-operand forms (F6/F7 /4-/7) take the source
// operand and work on AL/AX, DX:AX or EDX:EAX themselves. The division forms
// return true for a divide error (divisor 0, or a quotient that does not fit),
// having written nothing: the core then raises EXC_DIVIDE with EIP still on the
// instruction. The two- and three-operand IMUL (0F AF, 69, 6B) returns the low
// half for the core to store in the reg-field register.
//
// Flags (Intel SDM vol. 2, MUL/IMUL): CF = OF = "the upper half is significant".
// SF, AF, PF (and ZF for IMUL) are undefined there; here they keep the values of
// the previous operation, and MUL sets ZF from the low half.
#pragma once

#include <cstdint>

#include "cores/alu/arith.h"
#include "cores/alu/flag_write.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"

namespace alu_detail {

inline void SetCarryOverflow(bool set)
{
    reg_flags = (reg_flags & ~(FLAGBIT_CF | FLAGBIT_OF)) | (set ? (FLAGBIT_CF | FLAGBIT_OF) : 0);
}

} // namespace alu_detail

// MUL: AX = AL * source, DX:AX = AX * source or EDX:EAX = EAX * source.
template <AluOperand T> inline void ALU_Mul(T source)
{
    uint32_t low, high;
    if constexpr (sizeof(T) == 1) {
        reg_ax = static_cast<uint16_t>(reg_al * source);
        low = reg_al;
        high = reg_ah;
    } else if constexpr (sizeof(T) == 2) {
        const uint32_t product = static_cast<uint32_t>(reg_ax) * source;
        reg_ax = static_cast<uint16_t>(product);
        reg_dx = static_cast<uint16_t>(product >> 16);
        low = reg_ax;
        high = reg_dx;
    } else {
        const uint64_t product = static_cast<uint64_t>(reg_eax) * source;
        reg_eax = static_cast<uint32_t>(product);
        reg_edx = static_cast<uint32_t>(product >> 32);
        low = reg_eax;
        high = reg_edx;
    }
    LAZYFLAGS_MaterializeExceptCarryOverflow();
    reg_flags = (reg_flags & ~FLAGBIT_ZF) | ALU_FlagIf(low == 0, FLAGBIT_ZF);
    alu_detail::SetCarryOverflow(high != 0);
}

// IMUL, one operand: the signed product at double width; CF = OF = 1 unless
// the product equals the sign extension of its low half.
template <AluOperand T> inline void ALU_Imul(T source)
{
    bool significant;
    if constexpr (sizeof(T) == 1) {
        const int32_t product = static_cast<int8_t>(reg_al) * static_cast<int8_t>(source);
        reg_ax = static_cast<uint16_t>(product);
        significant = product != static_cast<int8_t>(product);
    } else if constexpr (sizeof(T) == 2) {
        const int32_t product = static_cast<int16_t>(reg_ax) * static_cast<int16_t>(source);
        reg_ax = static_cast<uint16_t>(product);
        reg_dx = static_cast<uint16_t>(static_cast<uint32_t>(product) >> 16);
        significant = product != static_cast<int16_t>(product);
    } else {
        const int64_t product
            = static_cast<int64_t>(static_cast<int32_t>(reg_eax)) * static_cast<int32_t>(source);
        reg_eax = static_cast<uint32_t>(product);
        reg_edx = static_cast<uint32_t>(static_cast<uint64_t>(product) >> 32);
        significant = product != static_cast<int32_t>(product);
    }
    LAZYFLAGS_MaterializeExceptCarryOverflow();
    alu_detail::SetCarryOverflow(significant);
}

// IMUL with two or three operands (16 or 32 bits): returns the low half of the
// signed product of a and b.
template <AluOperand T> inline T ALU_ImulTruncated(T a, T b)
{
    static_assert(sizeof(T) != 1, "IMUL r, r/m has no byte form");
    using S = std::make_signed_t<T>;
    const int64_t product = static_cast<int64_t>(static_cast<S>(a)) * static_cast<S>(b);
    LAZYFLAGS_MaterializeExceptCarryOverflow();
    alu_detail::SetCarryOverflow(product != static_cast<S>(product));
    return static_cast<T>(product);
}

// DIV: AL = AX / source, AH = remainder (and the 16- and 32-bit pairs). True on
// a divide error, with nothing written. No flag changes.
template <AluOperand T> [[nodiscard]] inline bool ALU_Div(T source)
{
    if (source == 0)
        return true;
    if constexpr (sizeof(T) == 1) {
        const uint32_t dividend = reg_ax;
        const uint32_t quotient = dividend / source;
        if (quotient > 0xFF)
            return true;
        reg_al = static_cast<uint8_t>(quotient);
        reg_ah = static_cast<uint8_t>(dividend % source);
    } else if constexpr (sizeof(T) == 2) {
        const uint32_t dividend = (static_cast<uint32_t>(reg_dx) << 16) | reg_ax;
        const uint32_t quotient = dividend / source;
        if (quotient > 0xFFFF)
            return true;
        reg_ax = static_cast<uint16_t>(quotient);
        reg_dx = static_cast<uint16_t>(dividend % source);
    } else {
        const uint64_t dividend = (static_cast<uint64_t>(reg_edx) << 32) | reg_eax;
        const uint64_t quotient = dividend / source;
        if (quotient > 0xFFFFFFFFu)
            return true;
        reg_eax = static_cast<uint32_t>(quotient);
        reg_edx = static_cast<uint32_t>(dividend % source);
    }
    return false;
}

// IDIV: signed, the quotient truncated toward zero, the remainder with the
// dividend's sign. True on a divide error, with nothing written.
template <AluOperand T> [[nodiscard]] inline bool ALU_Idiv(T source)
{
    if (source == 0)
        return true;
    if constexpr (sizeof(T) == 1) {
        const int32_t dividend = static_cast<int16_t>(reg_ax);
        const int32_t divisor = static_cast<int8_t>(source);
        const int32_t quotient = dividend / divisor;
        if (quotient != static_cast<int8_t>(quotient))
            return true;
        reg_al = static_cast<uint8_t>(quotient);
        reg_ah = static_cast<uint8_t>(dividend % divisor);
    } else if constexpr (sizeof(T) == 2) {
        const auto dividend = static_cast<int32_t>((static_cast<uint32_t>(reg_dx) << 16) | reg_ax);
        const int32_t divisor = static_cast<int16_t>(source);
        // INT32_MIN / -1 does not fit and would trap on the host.
        if (divisor == -1 && dividend == INT32_MIN)
            return true;
        const int32_t quotient = dividend / divisor;
        if (quotient != static_cast<int16_t>(quotient))
            return true;
        reg_ax = static_cast<uint16_t>(quotient);
        reg_dx = static_cast<uint16_t>(dividend % divisor);
    } else {
        const auto dividend
            = static_cast<int64_t>((static_cast<uint64_t>(reg_edx) << 32) | reg_eax);
        const int64_t divisor = static_cast<int32_t>(source);
        if (divisor == -1 && dividend == INT64_MIN)
            return true;
        const int64_t quotient = dividend / divisor;
        if (quotient != static_cast<int32_t>(quotient))
            return true;
        reg_eax = static_cast<uint32_t>(quotient);
        reg_edx = static_cast<uint32_t>(dividend % divisor);
    }
    return false;
}
