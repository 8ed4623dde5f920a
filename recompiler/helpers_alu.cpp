// ALU and sign-extension helpers: uint32_t wrappers over the shared ALU, and
// flag-free twins that compute the value alone.
#include "recompiler/helpers_alu.h"

#include "cores/alu/arith.h"
#include "machine/cpu/lazyflags.h"

namespace {

// The pending carry as 0 or 1, read without changing the record.
inline uint32_t PendingCarry()
{
    // Any nonzero answer becomes exactly 1, because the ADC and SBB twins use the value as a term
    // of their arithmetic.
    return LAZYFLAGS_Carry() ? 1 : 0;
}

} // namespace

// One helper per width: NAME8, NAME16 and NAME32 over the operation at
// uint8_t, uint16_t and uint32_t.
#define DYNREC_WIDTHS(DEFINE)                                                                      \
    DEFINE(8, uint8_t)                                                                             \
    DEFINE(16, uint16_t)                                                                           \
    DEFINE(32, uint32_t)

// Defines a recording helper and its twin with the same signature. FREE is pasted as text into the
// twin's body, so it must name the parameters a and b. It is computed in 32 bits and then cut to
// T_, so bits above the operand width cannot affect the result: at width 8, 0x1FF + 1 is 0x200,
// which becomes 0, the same as 0xFF + 1 there.
#define DYNREC_BINARY_AT(NAME, ALU, FREE, W_, T_)                                                  \
    uint32_t DYNREC_##NAME##W_(uint32_t a, uint32_t b) noexcept                                    \
    {                                                                                              \
        return ALU<T_>(T_(a), T_(b));                                                              \
    }                                                                                              \
    uint32_t DYNREC_##NAME##W_##NoFlags(uint32_t a, uint32_t b) noexcept                           \
    {                                                                                              \
        return T_(FREE);                                                                           \
    }

#define DYNREC_OP_ADD(W, T) DYNREC_BINARY_AT(Add, ALU_Add, a + b, W, T)
// The twin leaves out only its own recording and still reads the carry of the operation before it.
// That is why ADC and SBB replace the pending list instead of downgrading it: the earlier record
// must be written by the time either version runs.
#define DYNREC_OP_ADC(W, T) DYNREC_BINARY_AT(Adc, ALU_Adc, a + b + PendingCarry(), W, T)
// Unsigned wraparound gives the borrow for free: 0 - 1 is 0xFFFFFFFF, cut to 0xFF at width 8.
#define DYNREC_OP_SUB(W, T) DYNREC_BINARY_AT(Sub, ALU_Sub, a - b, W, T)
// With the carry set, 0 - 0xFF - 1 is 0xFFFFFF00, which at width 8 becomes 0.
#define DYNREC_OP_SBB(W, T) DYNREC_BINARY_AT(Sbb, ALU_Sbb, a - b - PendingCarry(), W, T)
#define DYNREC_OP_XOR(W, T) DYNREC_BINARY_AT(Xor, ALU_Xor, a ^ b, W, T)
#define DYNREC_OP_AND(W, T) DYNREC_BINARY_AT(And, ALU_And, a& b, W, T)
#define DYNREC_OP_OR(W, T)  DYNREC_BINARY_AT(Or, ALU_Or, a | b, W, T)
// Each of these lines defines six functions, here DYNREC_Add8 and DYNREC_Add8NoFlags up to the
// 32-bit pair.
DYNREC_WIDTHS(DYNREC_OP_ADD)
DYNREC_WIDTHS(DYNREC_OP_ADC)
DYNREC_WIDTHS(DYNREC_OP_SUB)
DYNREC_WIDTHS(DYNREC_OP_SBB)
DYNREC_WIDTHS(DYNREC_OP_XOR)
DYNREC_WIDTHS(DYNREC_OP_AND)
DYNREC_WIDTHS(DYNREC_OP_OR)

// CMP and TEST record flags only; their twins do nothing at all.
#define DYNREC_OP_COMPARE(NAME, ALU, W_, T_)                                                       \
    uint32_t DYNREC_##NAME##W_(uint32_t a, uint32_t b) noexcept                                    \
    {                                                                                              \
        ALU<T_>(T_(a), T_(b));                                                                     \
        return 0;                                                                                  \
    }                                                                                              \
    uint32_t DYNREC_##NAME##W_##NoFlags(uint32_t, uint32_t) noexcept                               \
    {                                                                                              \
        return 0;                                                                                  \
    }
#define DYNREC_OP_CMP(W, T)  DYNREC_OP_COMPARE(Cmp, ALU_Cmp, W, T)
#define DYNREC_OP_TEST(W, T) DYNREC_OP_COMPARE(Test, ALU_Test, W, T)
DYNREC_WIDTHS(DYNREC_OP_CMP)
DYNREC_WIDTHS(DYNREC_OP_TEST)

#define DYNREC_OP_UNARY(NAME, ALU, FREE, W_, T_)                                                   \
    uint32_t DYNREC_##NAME##W_(uint32_t a) noexcept                                                \
    {                                                                                              \
        return ALU<T_>(T_(a));                                                                     \
    }                                                                                              \
    uint32_t DYNREC_##NAME##W_##NoFlags(uint32_t a) noexcept                                       \
    {                                                                                              \
        return T_(FREE);                                                                           \
    }
#define DYNREC_OP_INC(W, T) DYNREC_OP_UNARY(Inc, ALU_Inc, a + 1, W, T)
#define DYNREC_OP_DEC(W, T) DYNREC_OP_UNARY(Dec, ALU_Dec, a - 1, W, T)
#define DYNREC_OP_NEG(W, T) DYNREC_OP_UNARY(Neg, ALU_Neg, 0 - a, W, T)
DYNREC_WIDTHS(DYNREC_OP_INC)
DYNREC_WIDTHS(DYNREC_OP_DEC)
DYNREC_WIDTHS(DYNREC_OP_NEG)

#define DYNREC_OP_NOT(W, T)                                                                        \
    uint32_t DYNREC_Not##W(uint32_t a) noexcept                                                    \
    {                                                                                              \
        return ALU_Not<T>(T(a));                                                                   \
    }
DYNREC_WIDTHS(DYNREC_OP_NOT)

uint32_t DYNREC_Cbw(uint32_t a) noexcept
{
    // The cast to uint16_t stops the sign at bit 15: 0x80 gives 0xFF80, not 0xFFFFFF80. Bits 8 and
    // up of the input are ignored.
    return uint16_t(int16_t(int8_t(a)));
}

uint32_t DYNREC_Cwde(uint32_t a) noexcept
{
    // Here the sign fills all 32 bits, so 0x8000 gives 0xFFFF8000 and 0x7FFF stays 0x7FFF.
    return uint32_t(int32_t(int16_t(a)));
}

// Returns only the upper half of the widened value, the part CWD puts in DX; the low half is the
// unchanged input.
uint32_t DYNREC_Cwd(uint32_t a) noexcept
{
    // Only bit 15 decides, so leftovers in the upper half of the input do no harm.
    return (a & 0x8000) ? 0xFFFF : 0;
}

// The 32-bit counterpart of DYNREC_Cwd: the result is the sign fill for EDX alone.
uint32_t DYNREC_Cdq(uint32_t a) noexcept
{
    // The shift must be done on the signed type to copy bit 31 downwards: 0x80000000 gives
    // 0xFFFFFFFF, where an unsigned shift would give 1.
    return uint32_t(int32_t(a) >> 31);
}
