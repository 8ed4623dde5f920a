// Shift and rotate helpers: uint32_t wrappers over the shared shift group, and
// flag-free twins that compute the value alone.
#include "recompiler/helpers_shift.h"

#include <type_traits>

#include "cores/alu/shift.h"

namespace {

// The values the shared operations return, without their flag work. Counts
// are masked to five bits as there.
template <AluOperand T> inline T ShlValue(T value, uint32_t count)
{
    // Working in 32 bits keeps byte and word shifts defined for counts beyond their width, and the
    // final cast drops what moved out: byte 0x81 shifted by 1 is 0x102, so 0x02, and any count
    // from 8 to 31 gives 0.
    return T(uint32_t(value) << (count & 0x1F));
}

template <AluOperand T> inline T ShrValue(T value, uint32_t count)
{
    // The value is zero-extended, so zeros enter from above and a byte shifted by 8 or more
    // becomes 0.
    return T(uint32_t(value) >> (count & 0x1F));
}

// Shifting the sign-extended value by up to 31 fills a byte or word with its
// sign whatever the count, as limiting the count to the width does.
template <AluOperand T> inline T SarValue(T value, uint32_t count)
{
    // Byte 0x80 becomes 0xFFFFFF80; shifted by 9 it is 0xFFFFFFFF, which narrows to 0xFF. Without
    // the signed cast, zeros would come in instead.
    return T(int32_t(std::make_signed_t<T>(value)) >> (count & 0x1F));
}

template <AluOperand T> inline T RolValue(T value, uint32_t count)
{
    constexpr unsigned W = ALU_WIDTH<T>;
    // The width is a power of two, so the mask takes the count modulo the width: a byte rotated by
    // 9 turns by 1.
    const unsigned n = count & (W - 1) & 0x1F;
    // A zero turn returns early because W - n would be 32 for a dword, an undefined shift. Byte
    // 0x81 by 1 gives 0x102 | 0x01, narrowed to 0x03.
    return n == 0 ? value : T((uint32_t(value) << n) | (uint32_t(value) >> (W - n)));
}

template <AluOperand T> inline T RorValue(T value, uint32_t count)
{
    constexpr unsigned W = ALU_WIDTH<T>;
    const unsigned n = count & (W - 1) & 0x1F;
    // The mirror of RolValue, with the same need for the zero test. Byte 0x81 by 1 gives 0x40 |
    // 0x4080, narrowed to 0xC0.
    return n == 0 ? value : T((uint32_t(value) >> n) | (uint32_t(value) << (W - n)));
}

template <AluOperand T> inline T ShldValue(T destination, T source, uint32_t count)
{
    count &= 0x1F;
    // Beyond being the right result for a zero count, this keeps 32 - count below 32 in the dword
    // branch.
    if (count == 0)
        return destination;
    if constexpr (sizeof(T) == 4) {
        return (destination << count) | (source >> (32 - count));
    } else {
        // The destination sits above the source in one dword, so the source's top bits move up
        // into it: 0x1234 and 0xABCD by 4 give 0x234ABCD0, whose upper half 0x234A is the result.
        uint32_t shifted = ((uint32_t(destination) << 16) | source) << count;
        // Past 16 the destination is gone and the source itself runs out, so it is fed in a second
        // time from below. With source 0x1234 and count 20 the result is 0x2341, the source
        // rotated left by 4; without this step the low bits would be zero.
        if (count > 16)
            shifted |= uint32_t(source) << (count - 16);
        return T(shifted >> 16);
    }
}

template <AluOperand T> inline T ShrdValue(T destination, T source, uint32_t count)
{
    count &= 0x1F;
    if (count == 0)
        return destination;
    if constexpr (sizeof(T) == 4) {
        return (destination >> count) | (source << (32 - count));
    } else {
        // Here the source sits on top and the result is the lower half: destination 0x1234 and
        // source 0xABCD by 4 give 0x0ABCD123, narrowed to 0xD123.
        uint32_t shifted = ((uint32_t(source) << 16) | destination) >> count;
        // The same refill from above: source 0x1234 with count 20 leaves 0x0123, and the source
        // shifted left by 12 adds 0x4000, giving 0x4123.
        if (count > 16)
            shifted |= uint32_t(source) << (32 - count);
        return T(shifted);
    }
}

} // namespace

// Calls DEFINE once per operand width with the name suffix and the matching type, so the two must
// stay paired.
#define DYNREC_WIDTHS(DEFINE)                                                                      \
    DEFINE(8, uint8_t)                                                                             \
    DEFINE(16, uint16_t)                                                                           \
    DEFINE(32, uint32_t)

// Defines a flag-recording helper and its NoFlags twin side by side. The value is cut to the
// operand type first, so stray upper bits of the argument cannot be shifted into the result. The
// count goes through unmasked, as the value templates mask it themselves.
#define DYNREC_SHIFT(NAME, ALU, FREE, W_, T_)                                                      \
    uint32_t DYNREC_##NAME##W_(uint32_t value, uint32_t count) noexcept                            \
    {                                                                                              \
        return ALU<T_>(T_(value), count);                                                          \
    }                                                                                              \
    uint32_t DYNREC_##NAME##W_##NoFlags(uint32_t value, uint32_t count) noexcept                   \
    {                                                                                              \
        return FREE<T_>(T_(value), count);                                                         \
    }
// DYNREC_WIDTHS passes only a width and a type, so these adapters supply the name and the pair of
// implementations. ALU and FREE must be the same operation, or the result would depend on whether
// flags are recorded.
#define DYNREC_OP_SHL(W, T) DYNREC_SHIFT(Shl, ALU_Shl, ShlValue, W, T)
#define DYNREC_OP_SHR(W, T) DYNREC_SHIFT(Shr, ALU_Shr, ShrValue, W, T)
#define DYNREC_OP_SAR(W, T) DYNREC_SHIFT(Sar, ALU_Sar, SarValue, W, T)
#define DYNREC_OP_ROL(W, T) DYNREC_SHIFT(Rol, ALU_Rol, RolValue, W, T)
#define DYNREC_OP_ROR(W, T) DYNREC_SHIFT(Ror, ALU_Ror, RorValue, W, T)
// Each of these lines defines six functions, here DYNREC_Shl8, DYNREC_Shl8NoFlags and so on up to
// 32 bits.
DYNREC_WIDTHS(DYNREC_OP_SHL)
DYNREC_WIDTHS(DYNREC_OP_SHR)
DYNREC_WIDTHS(DYNREC_OP_SAR)
DYNREC_WIDTHS(DYNREC_OP_ROL)
DYNREC_WIDTHS(DYNREC_OP_ROR)

// RCL and RCR read and write CF, so no flag-free form exists.
#define DYNREC_ROTATE_CARRY(NAME, ALU, W_, T_)                                                     \
    uint32_t DYNREC_##NAME##W_(uint32_t value, uint32_t count) noexcept                            \
    {                                                                                              \
        return ALU<T_>(T_(value), count);                                                          \
    }
#define DYNREC_OP_RCL(W, T) DYNREC_ROTATE_CARRY(Rcl, ALU_Rcl, W, T)
#define DYNREC_OP_RCR(W, T) DYNREC_ROTATE_CARRY(Rcr, ALU_Rcr, W, T)
DYNREC_WIDTHS(DYNREC_OP_RCL)
DYNREC_WIDTHS(DYNREC_OP_RCR)

#define DYNREC_DOUBLE_SHIFT(NAME, ALU, FREE, W_, T_)                                               \
    uint32_t DYNREC_##NAME##W_(uint32_t destination, uint32_t source, uint32_t count) noexcept     \
    {                                                                                              \
        return ALU<T_>(T_(destination), T_(source), count);                                        \
    }                                                                                              \
    uint32_t DYNREC_##NAME##W_##NoFlags(                                                           \
        uint32_t destination, uint32_t source, uint32_t count) noexcept                            \
    {                                                                                              \
        return FREE<T_>(T_(destination), T_(source), count);                                       \
    }
DYNREC_DOUBLE_SHIFT(Shld, ALU_Shld, ShldValue, 16, uint16_t)
DYNREC_DOUBLE_SHIFT(Shld, ALU_Shld, ShldValue, 32, uint32_t)
DYNREC_DOUBLE_SHIFT(Shrd, ALU_Shrd, ShrdValue, 16, uint16_t)
DYNREC_DOUBLE_SHIFT(Shrd, ALU_Shrd, ShrdValue, 32, uint32_t)
