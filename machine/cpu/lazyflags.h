// machine/cpu/lazyflags.h -- lazily computed condition flags.
//
// An arithmetic or logic instruction does not compute CF, PF, AF, ZF, SF and OF
// when it runs: it stores its operands, its result and a LazyFlagOp in the one
// `lazy_flag_record`. A flag is computed when something reads it:
//   - a conditional jump or SETcc asks one or two getters (LAZYFLAGS_Carry ...);
//   - an instruction that needs the whole flags word (PUSHF, interrupt entry, task
//     switch, leaving a core) calls LAZYFLAGS_Materialize first;
//   - an instruction that sets CF and OF itself (MUL, rotates) calls
//     LAZYFLAGS_MaterializeExceptCarryOverflow and then writes them;
//   - code that replaces the flags word (POPF, IRET) calls LAZYFLAGS_Discard.
// Every interpreter core, the recompiler and the CPU module share this record.
//
// Flag definitions follow the Intel SDM vol. 1 (3.4.3.1, status flags) and the
// per-instruction pages of vol. 2. Where the manuals leave a flag undefined the
// rules below settle it (for example AF after a shift is 1, OF after a multi-bit
// SHR is 0).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "machine/cpu/registers.h"

// The operation whose flags the record describes. Widths come in the order 8, 16,
// 32. 43-54, 62 and 63 are never recorded.
enum LazyFlagOp : uint32_t {
    LF_NONE = 0, // the flags word is current
    LF_ADD8 = 1,
    LF_ADD16 = 2,
    LF_ADD32 = 3,
    LF_OR8 = 4,
    LF_OR16 = 5,
    LF_OR32 = 6,
    LF_ADC8 = 7,
    LF_ADC16 = 8,
    LF_ADC32 = 9,
    LF_SBB8 = 10,
    LF_SBB16 = 11,
    LF_SBB32 = 12,
    LF_AND8 = 13,
    LF_AND16 = 14,
    LF_AND32 = 15,
    LF_SUB8 = 16,
    LF_SUB16 = 17,
    LF_SUB32 = 18,
    LF_XOR8 = 19,
    LF_XOR16 = 20,
    LF_XOR32 = 21,
    LF_CMP8 = 22,
    LF_CMP16 = 23,
    LF_CMP32 = 24,
    LF_INC8 = 25,
    LF_INC16 = 26,
    LF_INC32 = 27,
    LF_DEC8 = 28,
    LF_DEC16 = 29,
    LF_DEC32 = 30,
    LF_TEST8 = 31,
    LF_TEST16 = 32,
    LF_TEST32 = 33,
    LF_SHL8 = 34,
    LF_SHL16 = 35,
    LF_SHL32 = 36,
    LF_SHR8 = 37,
    LF_SHR16 = 38,
    LF_SHR32 = 39,
    LF_SAR8 = 40,
    LF_SAR16 = 41,
    LF_SAR32 = 42,
    LF_NEG8 = 55,
    LF_NEG16 = 56,
    LF_NEG32 = 57,
    LF_SHLD16 = 58,
    LF_SHLD32 = 59,
    LF_SHRD16 = 60,
    LF_SHRD32 = 61,
};

// Field order and widths are fixed: the recompiler addresses the fields directly.
struct LazyFlagRecord {
    uint32_t operand1; // first operand (low w bits count); for shifts the value before
    uint32_t operand2; // second operand; for shifts the count, 1-31
    uint32_t result;   // result (low w bits count)
    uint32_t op;       // LazyFlagOp
    uint32_t carry_in; // CF before an ADC or SBB, 0 or 1
};
static_assert(offsetof(LazyFlagRecord, operand1) == 0);
static_assert(offsetof(LazyFlagRecord, operand2) == 4);
static_assert(offsetof(LazyFlagRecord, result) == 8);
static_assert(offsetof(LazyFlagRecord, op) == 12);
static_assert(offsetof(LazyFlagRecord, carry_in) == 16);

extern LazyFlagRecord lazy_flag_record;

// PF: set when the low byte of a result has an even number of 1 bits (Intel SDM
// vol. 1, 3.4.3.1). Entries hold the PF bit itself (4) so they can be OR-ed in.
inline constexpr std::array<uint16_t, 256> parity_table = [] {
    std::array<uint16_t, 256> t {};
    for (int i = 0; i < 256; ++i)
        t[i] = (__builtin_popcount(i) & 1) == 0 ? FLAGBIT_PF : 0;
    return t;
}();

// The six flags the record describes.
constexpr uint32_t FLAGMASK_ARITH
    = FLAGBIT_CF | FLAGBIT_PF | FLAGBIT_AF | FLAGBIT_ZF | FLAGBIT_SF | FLAGBIT_OF;

// ---------------------------------------------------------------------------
// Recording. The ALU operations call these; cores rarely need them directly.
// ---------------------------------------------------------------------------

// LazyFlagOp of the 8-bit form `op8` at the width of T (uint8_t, uint16_t, uint32_t).
template <typename T> constexpr LazyFlagOp LAZYFLAGS_OpForWidth(LazyFlagOp op8)
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
    return static_cast<LazyFlagOp>(op8 + (sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : 2));
}

inline void LAZYFLAGS_Record(LazyFlagOp op, uint32_t operand1, uint32_t operand2, uint32_t result)
{
    lazy_flag_record.operand1 = operand1;
    lazy_flag_record.operand2 = operand2;
    lazy_flag_record.result = result;
    lazy_flag_record.op = op;
}

// ---------------------------------------------------------------------------
// Evaluation of one recorded operation. Each function is instantiated for one
// LazyFlagOp and reads only the low w bits of the record's fields.
// ---------------------------------------------------------------------------
namespace lazyflags_detail {

// Width in bits of a recorded operation.
constexpr unsigned WidthOf(uint32_t op)
{
    if (op >= LF_SHLD16)
        return (op & 1) == 0 ? 16 : 32; // 58/60 are 16-bit, 59/61 32-bit
    return 8u << ((op - 1) % 3);
}

// The 8-bit member of the operation's family (LF_ADD8 for LF_ADD32, and so on);
// the double shifts are their own families, keyed by their 16-bit member.
constexpr uint32_t FamilyOf(uint32_t op)
{
    if (op >= LF_SHLD16)
        return op <= LF_SHLD32 ? LF_SHLD16 : LF_SHRD16;
    return op - (op - 1) % 3;
}

template <uint32_t OP> struct Traits {
    static constexpr unsigned width = WidthOf(OP);
    static constexpr uint32_t family = FamilyOf(OP);
    static constexpr uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    static constexpr uint32_t top = 1u << (width - 1);
};

// Bit n (modulo 32) of x.
constexpr uint32_t BitOf(uint32_t x, uint32_t n)
{
    return (x >> (n & 31)) & 1;
}

// Sign-extends the low `width` bits of x to 32 bits.
template <unsigned W> constexpr uint32_t SignExtend(uint32_t x)
{
    if constexpr (W == 8)
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(x)));
    else if constexpr (W == 16)
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(x)));
    else
        return x;
}

template <uint32_t OP> inline bool Carry(const LazyFlagRecord& r)
{
    using T = Traits<OP>;
    const uint32_t a = r.operand1 & T::mask;
    const uint32_t b = r.operand2 & T::mask;
    const uint32_t res = r.result & T::mask;
    const uint32_t count = r.operand2;
    switch (T::family) {
    case LF_ADD8:
        return res < a;
    case LF_ADC8:
        return res < a || (r.carry_in != 0 && res == a);
    case LF_SBB8:
        return a < res || (r.carry_in != 0 && b == T::mask);
    case LF_SUB8:
    case LF_CMP8:
        return a < b;
    case LF_INC8:
    case LF_DEC8:
        return (reg_flags & FLAGBIT_CF) != 0;
    case LF_SHL8:
        if (T::width < 32 && count > T::width)
            return false;
        return BitOf(a, T::width - count);
    case LF_SHR8:
        return BitOf(a, count - 1);
    case LF_SAR8:
        return BitOf(SignExtend<T::width>(a), count - 1);
    case LF_NEG8:
        return a != 0;
    case LF_SHLD16:
        return BitOf(r.operand1, 32 - count);
    case LF_SHRD16:
        return BitOf(r.operand1, count - 1);
    default:
        return false; // OR, AND, XOR, TEST
    }
}

template <uint32_t OP> inline bool Adjust(const LazyFlagRecord& r)
{
    using T = Traits<OP>;
    switch (T::family) {
    case LF_ADD8:
    case LF_ADC8:
    case LF_SBB8:
    case LF_SUB8:
    case LF_CMP8:
        return ((r.operand1 ^ r.operand2 ^ r.result) & 0x10) != 0;
    case LF_INC8:
        return (r.result & 0xF) == 0;
    case LF_DEC8:
        return (r.result & 0xF) == 0xF;
    case LF_SHL8:
    case LF_SHR8:
    case LF_SAR8:
        return (r.operand2 & 0x1F) != 0;
    case LF_NEG8:
        return (r.operand1 & 0xF) != 0;
    default:
        return false; // logic operations, double shifts
    }
}

template <uint32_t OP> inline bool Overflow(const LazyFlagRecord& r)
{
    using T = Traits<OP>;
    const uint32_t a = r.operand1;
    const uint32_t b = r.operand2;
    const uint32_t res = r.result;
    switch (T::family) {
    case LF_ADD8:
    case LF_ADC8:
        return (((a ^ b ^ T::top) & (a ^ res)) & T::top) != 0;
    case LF_SBB8:
    case LF_SUB8:
    case LF_CMP8:
        return (((a ^ b) & (a ^ res)) & T::top) != 0;
    case LF_INC8:
        return (res & T::mask) == T::top;
    case LF_DEC8:
        return (res & T::mask) == T::top - 1;
    case LF_SHL8:
        return ((res ^ a) & T::top) != 0;
    case LF_SHR8:
        return (b & 0x1F) == 1 && (a & T::top) != 0;
    case LF_NEG8:
        return (a & T::mask) == T::top;
    case LF_SHLD16:
        // A 16-bit SHLD records destination:source; the destination is the high half.
        if constexpr (T::width == 16)
            return ((res ^ (a >> 16)) & T::top) != 0;
        else
            return ((res ^ a) & T::top) != 0;
    case LF_SHRD16:
        return ((res ^ a) & T::top) != 0;
    default:
        return false; // logic operations, SAR
    }
}

template <uint32_t OP> inline bool Zero(const LazyFlagRecord& r)
{
    return (r.result & Traits<OP>::mask) == 0;
}

template <uint32_t OP> inline bool Sign(const LazyFlagRecord& r)
{
    return (r.result & Traits<OP>::top) != 0;
}

inline bool Parity(const LazyFlagRecord& r)
{
    return parity_table[r.result & 0xFF] != 0;
}

// All six flags of one recorded operation, as flags-word bits.
template <uint32_t OP> inline uint32_t AllFlags(const LazyFlagRecord& r)
{
    return (Carry<OP>(r) ? FLAGBIT_CF : 0) | parity_table[r.result & 0xFF]
        | (Adjust<OP>(r) ? FLAGBIT_AF : 0) | (Zero<OP>(r) ? FLAGBIT_ZF : 0)
        | (Sign<OP>(r) ? FLAGBIT_SF : 0) | (Overflow<OP>(r) ? FLAGBIT_OF : 0);
}

// Calls fn.template operator()<OP>() for the recorded op, or fallback() for
// LF_NONE and the values that are never recorded. One jump table per use.
#define LAZYFLAGS_CASE(OP)                                                                         \
    case OP:                                                                                       \
        return fn.template operator()<OP>();
#define LAZYFLAGS_CASE3(NAME)                                                                      \
    LAZYFLAGS_CASE(NAME##8)                                                                        \
    LAZYFLAGS_CASE(NAME##16)                                                                       \
    LAZYFLAGS_CASE(NAME##32)

template <typename Fn, typename Fallback>
inline auto Dispatch(uint32_t op, Fn&& fn, Fallback&& fallback)
{
    switch (op) {
        LAZYFLAGS_CASE3(LF_ADD)
        LAZYFLAGS_CASE3(LF_OR)
        LAZYFLAGS_CASE3(LF_ADC)
        LAZYFLAGS_CASE3(LF_SBB)
        LAZYFLAGS_CASE3(LF_AND)
        LAZYFLAGS_CASE3(LF_SUB)
        LAZYFLAGS_CASE3(LF_XOR)
        LAZYFLAGS_CASE3(LF_CMP)
        LAZYFLAGS_CASE3(LF_INC)
        LAZYFLAGS_CASE3(LF_DEC)
        LAZYFLAGS_CASE3(LF_TEST)
        LAZYFLAGS_CASE3(LF_SHL)
        LAZYFLAGS_CASE3(LF_SHR)
        LAZYFLAGS_CASE3(LF_SAR)
        LAZYFLAGS_CASE3(LF_NEG)
        LAZYFLAGS_CASE(LF_SHLD16)
        LAZYFLAGS_CASE(LF_SHLD32)
        LAZYFLAGS_CASE(LF_SHRD16)
        LAZYFLAGS_CASE(LF_SHRD32)
    default:
        return fallback();
    }
}
#undef LAZYFLAGS_CASE3
#undef LAZYFLAGS_CASE

} // namespace lazyflags_detail

// ---------------------------------------------------------------------------
// Single-flag getters: zero for a clear flag, non-zero for a set one. They
// change nothing. With LF_NONE (and any value never recorded) they read the
// flags word.
// ---------------------------------------------------------------------------
inline bool LAZYFLAGS_Carry()
{
    const LazyFlagRecord& r = lazy_flag_record;
    return lazyflags_detail::Dispatch(
        r.op, [&]<uint32_t OP>() { return lazyflags_detail::Carry<OP>(r); },
        [] { return (reg_flags & FLAGBIT_CF) != 0; });
}

inline bool LAZYFLAGS_Adjust()
{
    const LazyFlagRecord& r = lazy_flag_record;
    return lazyflags_detail::Dispatch(
        r.op, [&]<uint32_t OP>() { return lazyflags_detail::Adjust<OP>(r); },
        [] { return (reg_flags & FLAGBIT_AF) != 0; });
}

inline bool LAZYFLAGS_Zero()
{
    const LazyFlagRecord& r = lazy_flag_record;
    return lazyflags_detail::Dispatch(
        r.op, [&]<uint32_t OP>() { return lazyflags_detail::Zero<OP>(r); },
        [] { return (reg_flags & FLAGBIT_ZF) != 0; });
}

inline bool LAZYFLAGS_Sign()
{
    const LazyFlagRecord& r = lazy_flag_record;
    return lazyflags_detail::Dispatch(
        r.op, [&]<uint32_t OP>() { return lazyflags_detail::Sign<OP>(r); },
        [] { return (reg_flags & FLAGBIT_SF) != 0; });
}

inline bool LAZYFLAGS_Overflow()
{
    const LazyFlagRecord& r = lazy_flag_record;
    return lazyflags_detail::Dispatch(
        r.op, [&]<uint32_t OP>() { return lazyflags_detail::Overflow<OP>(r); },
        [] { return (reg_flags & FLAGBIT_OF) != 0; });
}

inline bool LAZYFLAGS_Parity()
{
    // PF is the same function of the result for every recorded operation.
    const LazyFlagRecord& r = lazy_flag_record;
    return lazyflags_detail::Dispatch(
        r.op, [&]<uint32_t OP>() { return lazyflags_detail::Parity(r); },
        [] { return (reg_flags & FLAGBIT_PF) != 0; });
}

// ---------------------------------------------------------------------------
// Materialising.
// ---------------------------------------------------------------------------

// Writes all six flags into the flags word (other bits untouched), sets op to
// LF_NONE and returns the flags word.
inline uint32_t LAZYFLAGS_Materialize()
{
    LazyFlagRecord& r = lazy_flag_record;
    if (r.op == LF_NONE)
        return reg_flags;
    const uint32_t flags = lazyflags_detail::Dispatch(
        r.op,
        [&]<uint32_t OP>() {
            return (reg_flags & ~FLAGMASK_ARITH) | lazyflags_detail::AllFlags<OP>(r);
        },
        [] { return reg_flags; });
    reg_flags = flags;
    r.op = LF_NONE;
    return flags;
}

// As LAZYFLAGS_Materialize for PF, AF, ZF and SF; CF and OF of the flags word
// stay as they are, for the caller to set.
inline void LAZYFLAGS_MaterializeExceptCarryOverflow()
{
    LazyFlagRecord& r = lazy_flag_record;
    if (r.op == LF_NONE)
        return;
    constexpr uint32_t mask = FLAGBIT_PF | FLAGBIT_AF | FLAGBIT_ZF | FLAGBIT_SF;
    reg_flags = lazyflags_detail::Dispatch(
        r.op,
        [&]<uint32_t OP>() {
            const LazyFlagRecord& c = r;
            return (reg_flags & ~mask) | parity_table[c.result & 0xFF]
                | (lazyflags_detail::Adjust<OP>(c) ? FLAGBIT_AF : 0)
                | (lazyflags_detail::Zero<OP>(c) ? FLAGBIT_ZF : 0)
                | (lazyflags_detail::Sign<OP>(c) ? FLAGBIT_SF : 0);
        },
        [] { return reg_flags; });
    r.op = LF_NONE;
}

// Takes the flags word as current without computing anything (after POPF, IRET
// and other writers of the whole word).
inline void LAZYFLAGS_Discard()
{
    lazy_flag_record.op = LF_NONE;
}
