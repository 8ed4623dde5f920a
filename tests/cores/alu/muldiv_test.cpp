// MUL, IMUL, DIV and IDIV against the host processor, and the divide errors.
#include "cores/alu/muldiv.h"

#include <string>

#include <gtest/gtest.h>

#include "alu_test_util.h"
#include "host_reference.h"
#include "machine/cpu/lazyflags.h"

namespace {

using namespace alu_test;

// Intel SDM vol. 2 MUL/IMUL: only CF and OF are defined.
constexpr uint32_t kMulFlags = FLAGBIT_CF | FLAGBIT_OF;

// The accumulator pair of the width: AX for bytes, DX:AX, EDX:EAX.
template <typename T> void SetAccumulator(uint32_t low, uint32_t high)
{
    // A byte operation takes all of AX from `low` and ignores `high`, so a byte operand passed as
    // `low` arrives in AL with AH clear.
    if constexpr (sizeof(T) == 1) {
        reg_ax = static_cast<uint16_t>(low);
    } else if constexpr (sizeof(T) == 2) {
        reg_ax = static_cast<uint16_t>(low);
        reg_dx = static_cast<uint16_t>(high);
    } else {
        reg_eax = low;
        reg_edx = high;
    }
}

// Reads the result back in the layout of host::Pair, so both sides compare field by field. The
// byte form returns 0 as its high part because host::Mul and its siblings do the same and leave
// the whole of AX in `low`.
template <typename T> std::pair<uint32_t, uint32_t> Accumulator()
{
    if constexpr (sizeof(T) == 1)
        return {reg_ax, 0};
    else if constexpr (sizeof(T) == 2)
        return {reg_ax, reg_dx};
    else
        return {reg_eax, reg_edx};
}

// Runs each operand pair through the emulator function and then through the host instruction, from
// the same accumulator and incoming flags. A multiply cannot fault, so the host may be called for
// every pair without a check beforehand.
template <typename T> void CheckMultiply()
{
    const struct {
        const char* name;
        void (*mine)(T);
        host::Pair<T> (*host)(uint32_t, uint32_t, T, uint32_t);
    } cases[] = {
        {"MUL", ALU_Mul<T>, host::Mul<T>},
        {"IMUL", ALU_Imul<T>, host::Imul<T>},
    };
    const auto pairs = OperandPairs<T>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mismatches mismatches;
        uint32_t n = 0;
        for (const auto& [a, b] : pairs) {
            ++n;
            // The returned word goes to the host call below, so that both sides start from the
            // same flags; the incoming carry alternates from pair to pair.
            const uint32_t flags_in = PrepareFlags(n, n, n & 1);
            const uint32_t high = Mix(n); // DX/EDX before: overwritten
            SetAccumulator<T>(a, high);
            c.mine(b);
            const auto [low_out, high_out] = Accumulator<T>();
            const uint32_t flags = CurrentFlags();
            const auto expected = c.host(a, high, b, flags_in);
            // The XOR leaves a 1 for each flag that differs, and the mask then drops those the
            // processor leaves undefined after a multiply.
            mismatches.Check(low_out == expected.low && high_out == expected.high
                    && ((flags ^ expected.flags) & kMulFlags) == 0,
                [&] {
                    return std::to_string(sizeof(T) * 8) + "-bit " + std::to_string(a) + " * "
                        + std::to_string(b) + ": got " + std::to_string(low_out) + "/"
                        + std::to_string(high_out) + " flags " + std::to_string(flags & kMulFlags)
                        + ", host " + std::to_string(expected.low) + "/"
                        + std::to_string(expected.high) + " flags "
                        + std::to_string(expected.flags & kMulFlags);
                });
        }
    }
    // The two-operand form has no byte encoding, so `if constexpr` keeps the byte instantiation
    // from generating an instruction that would not assemble. Only the low half of the product is
    // returned; CF and OF tell whether the signed product fitted in it.
    if constexpr (sizeof(T) != 1) {
        SCOPED_TRACE("IMUL two operands");
        Mismatches mismatches;
        uint32_t n = 0;
        for (const auto& [a, b] : pairs) {
            ++n;
            const uint32_t flags_in = PrepareFlags(n, n, n & 1);
            const T value = ALU_ImulTruncated<T>(a, b);
            const uint32_t flags = CurrentFlags();
            const auto expected = host::ImulTruncated<T>(a, b, flags_in);
            mismatches.Check(value == expected.value && ((flags ^ expected.flags) & kMulFlags) == 0,
                [&] { return std::to_string(a) + " * " + std::to_string(b); });
        }
    }
}

TEST(AluMulDiv, MultiplyMatchesHost)
{
    CheckMultiply<uint8_t>();
    CheckMultiply<uint16_t>();
    CheckMultiply<uint32_t>();
}

// Whether the division of the pair by `divisor` faults, by 128-bit arithmetic.
template <typename T> bool DivideFaults(bool is_signed, uint32_t low, uint32_t high, T divisor)
{
    // Must come first, because the code below divides by `divisor` in C++, where a zero divisor is
    // undefined behaviour.
    if (divisor == 0)
        return true;
    // The quotient must fit in W bits although the dividend has 2 * W. For bytes `low` already
    // holds the whole of AX, so `high` is not used.
    constexpr unsigned W = sizeof(T) * 8;
    if (!is_signed) {
        const unsigned __int128 dividend
            = W == 8 ? low : (static_cast<unsigned __int128>(high) << W) | low;
        // The outer cast matters for narrow types: ~T{0} is promoted to int and gives -1, which
        // would compare as a huge unsigned number. Cast back, the byte limit is 255, so 400h / 2 =
        // 200h counts as a fault.
        return dividend / divisor > static_cast<T>(~T {0});
    }
    // The signed casts take the sign from the top bit of the double-width dividend: AX=8000h
    // becomes -32768, not +32768.
    __int128 dividend;
    if constexpr (W == 8)
        dividend = static_cast<int16_t>(low);
    else if constexpr (W == 16)
        dividend = static_cast<int32_t>((high << 16) | low);
    else
        dividend = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    // In 128 bits even the most negative 64-bit dividend divided by -1 has a representable
    // quotient, +2^63, which the range test can then reject. The divisor needs its signed type
    // too, so that FFh means -1.
    const __int128 quotient = dividend / static_cast<std::make_signed_t<T>>(divisor);
    // The range is not symmetric: for bytes the limit is 128, so a quotient of -128 is accepted
    // and +128 faults.
    const __int128 limit = __int128 {1} << (W - 1);
    return quotient < -limit || quotient >= limit;
}

// Tries every combination of dividend halves and divisor. DivideFaults decides first what should
// happen, because a faulting DIV on the host would raise SIGFPE and end the test program; the host
// runs only for divisions that have a result.
template <typename T> void CheckDivide()
{
    const struct {
        const char* name;
        bool (*mine)(T);
        host::Pair<T> (*host)(uint32_t, uint32_t, T, uint32_t);
        bool is_signed;
    } cases[] = {
        {"DIV", ALU_Div<T>, host::Div<T>, false},
        {"IDIV", ALU_Idiv<T>, host::Idiv<T>, true},
    };
    constexpr uint32_t W = sizeof(T) * 8;
    const auto values = InterestingValues<T>(11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mismatches mismatches;
        uint32_t n = 0;
        // Counted so that the checks after the loops can show that both outcomes occurred;
        // otherwise one of the branches could go untested unnoticed.
        uint32_t faults = 0, results = 0;
        for (T low_value : values) {
            for (T high_value : values) {
                for (T divisor : values) {
                    ++n;
                    // Bytes divide AX: the two values make its halves.
                    const uint32_t low
                        = W == 8 ? (uint32_t(high_value) << 8) | low_value : uint32_t(low_value);
                    const uint32_t high = W == 8 ? 0 : uint32_t(high_value);
                    PrepareFlags(n, n, n & 1);
                    // Copied after PrepareFlags and before the division, so any later difference
                    // comes from the division itself.
                    const LazyFlagRecord record_before = lazy_flag_record;
                    const uint32_t flags_before = reg_flags;
                    SetAccumulator<T>(low, high);
                    const bool fault = c.mine(divisor);
                    const auto [low_out, high_out] = Accumulator<T>();
                    // The processor leaves the arithmetic flags undefined after a division. The
                    // rule checked here is stricter: neither the stored flags nor the kind of
                    // pending operation may change, whether the division faults or not.
                    const bool flags_kept
                        = reg_flags == flags_before && lazy_flag_record.op == record_before.op;
                    auto describe = [&] {
                        return std::to_string(high) + ":" + std::to_string(low) + " / "
                            + std::to_string(divisor) + " fault " + std::to_string(fault) + " -> "
                            + std::to_string(high_out) + ":" + std::to_string(low_out);
                    };
                    if (DivideFaults<T>(c.is_signed, low, high, divisor)) {
                        ++faults;
                        // On a fault the accumulator must still hold the dividend, so the quotient
                        // and remainder may be written only once the quotient is known to fit.
                        mismatches.Check(
                            fault && low_out == low && high_out == high && flags_kept, describe);
                        continue;
                    }
                    ++results;
                    // The incoming flags are just 0 here because the host's flags are not
                    // compared, only its quotient and remainder.
                    const auto expected = c.host(low, high, divisor, 0);
                    mismatches.Check(!fault && low_out == expected.low && high_out == expected.high
                            && flags_kept,
                        describe);
                }
            }
        }
        EXPECT_GT(faults, 0u) << "the operand set reaches divide errors";
        EXPECT_GT(results, 0u);
    }
}

TEST(AluMulDiv, DivideMatchesHostAndFaultsWithoutWriting)
{
    CheckDivide<uint8_t>();
    CheckDivide<uint16_t>();
    CheckDivide<uint32_t>();
}

// Expected values are written out by hand, so these cases do not depend on the host and can
// include divisions that would fault there.
TEST(AluMulDiv, WorkedCases)
{
    struct Case {
        const char* why;
        bool (*run)(); // true: divide error
        uint32_t eax, edx;
        uint32_t eax_after, edx_after;
        bool fault;
        // Integers rather than bools, to leave room for the third state. One field serves CF and
        // OF because a multiply sets both alike.
        int zero, carry_overflow; // -1: not checked
    };
    // For -7 / 2 the dividend is AX=FFF9h; the quotient -3 goes to AL as FDh and the remainder -1
    // to AH as FFh, giving AX=FFFDh. In the faulting rows the registers after equal those before.
    const Case cases[] = {
        {"MUL BL with AL=0 sets ZF, clears CF and OF",
            [] {
                // AH starts as 12h and must end as 0: it is no input to the multiply, but the
                // product overwrites it.
                ALU_Mul<uint8_t>(0x37);
                return false;
            },
            0x1200, 0, 0x0000, 0, false, 1, 0},
        {"MUL BL 10h*10h: AX=100h, ZF from AL, CF=OF=1",
            [] {
                // The product is not zero, yet ZF is expected set because only AL is looked at;
                // AH=1 is what sets CF and OF.
                ALU_Mul<uint8_t>(0x10);
                return false;
            },
            0x0010, 0, 0x0100, 0, false, 1, 1},
        {"IMUL AL 80h*1: AX=FF80h is the sign extension, CF=OF=0",
            [] {
                ALU_Imul<uint8_t>(0x01);
                return false;
            },
            0x0080, 0, 0xFF80, 0, false, -1, 0},
        {"DIV CL with AX=400h, CL=2: quotient 200h does not fit",
            [] { return ALU_Div<uint8_t>(2); }, 0x0400, 0, 0x0400, 0, true, -1, -1},
        {"DIV by 0", [] { return ALU_Div<uint32_t>(0); }, 5, 0, 5, 0, true, -1, -1},
        {"IDIV AX=8000h by FFh (-1): +32768 does not fit", [] { return ALU_Idiv<uint8_t>(0xFF); },
            0x8000, 0, 0x8000, 0, true, -1, -1},
        {"IDIV DX:AX=8000:0000h by -1", [] { return ALU_Idiv<uint16_t>(0xFFFF); }, 0x0000, 0x8000,
            0x0000, 0x8000, true, -1, -1},
        {"IDIV EDX:EAX=80000000:00000000h by -1 (would trap on the host)",
            [] { return ALU_Idiv<uint32_t>(0xFFFFFFFF); }, 0x00000000, 0x80000000, 0x00000000,
            0x80000000, true, -1, -1},
        {"IDIV with a quotient of exactly -128 succeeds", [] { return ALU_Idiv<uint8_t>(0x02); },
            0xFF00, 0, 0x0080, 0, false, -1, -1},
        {"IDIV remainder takes the dividend's sign: -7 / 2 = -3 rem -1",
            [] { return ALU_Idiv<uint8_t>(0x02); }, 0xFFF9, 0, 0xFFFD, 0, false, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PrepareFlags(0, 0, false);
        reg_eax = c.eax;
        reg_edx = c.edx;
        EXPECT_EQ(c.run(), c.fault);
        // All 32 bits are compared, so a byte or word form that wrote beyond its own registers
        // would show up here.
        EXPECT_EQ(reg_eax, c.eax_after);
        EXPECT_EQ(reg_edx, c.edx_after);
        if (c.zero >= 0) {
            EXPECT_EQ(LAZYFLAGS_Zero(), c.zero != 0);
        }
        if (c.carry_overflow >= 0) {
            EXPECT_EQ(LAZYFLAGS_Carry(), c.carry_overflow != 0);
            EXPECT_EQ(LAZYFLAGS_Overflow(), c.carry_overflow != 0);
        }
    }
}

TEST(AluMulDiv, MultiplyKeepsSignAdjustParityOfPreviousOperation)
{
    // SF, AF and PF after MUL (and ZF after IMUL) are those of the operation
    // before, materialised.
    reg_flags = 0x2;
    lazy_flag_record = {};
    ALU_Sub<uint8_t>(0x10, 0x21); // EFh: SF 1, AF 1, PF 0 (seven bits set), ZF 0
    // 3 * 5 = 0Fh would by itself give SF 0 and PF 1, the opposite of what the subtraction left,
    // so flags taken from the product cannot pass for kept ones.
    reg_ax = 3;
    ALU_Imul<uint8_t>(5);
    // With no operation pending, reg_flags itself holds the flags, which is why the next check may
    // read it directly.
    EXPECT_EQ(lazy_flag_record.op, LF_NONE);
    EXPECT_EQ(
        reg_flags & (FLAGBIT_SF | FLAGBIT_AF | FLAGBIT_PF | FLAGBIT_ZF), FLAGBIT_SF | FLAGBIT_AF);
}

} // namespace
