// Multiply and divide helpers against the host processor: the accumulator pair
// and CF/OF (the flags the Intel SDM defines), divide errors decided before
// anything is divided and leaving every register as it was.
#include "recompiler/helpers_muldiv.h"

#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

#include "cores/alu/alu_test_util.h"
#include "cores/alu/host_reference.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"

namespace {

using namespace alu_test;

using Helper = uint32_t (*)(uint32_t) noexcept;
// The only flags MUL and IMUL define; SF, ZF, AF and PF are undefined after them and are left out
// of the comparison.
constexpr uint32_t CARRY_OVERFLOW = FLAGBIT_CF | FLAGBIT_OF;

// Column of the helper tables below: 0 for bytes, 1 for words, 2 for doublewords.
template <typename T> constexpr unsigned WidthIndex = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : 2;

// The accumulator pair of the width: AX for bytes (in low), DX:AX, EDX:EAX.
template <typename T> void SetPair(uint32_t low, uint32_t high)
{
    // The byte forms use AX alone, so high is ignored here and callers must put both halves into
    // low.
    if constexpr (sizeof(T) == 1) {
        reg_ax = uint16_t(low);
    } else if constexpr (sizeof(T) == 2) {
        reg_ax = uint16_t(low);
        reg_dx = uint16_t(high);
    } else {
        reg_eax = low;
        reg_edx = high;
    }
}

// Reads back what SetPair wrote. The byte form returns 0 as its second half, which is then
// compared with the high half of the host's result.
template <typename T> std::pair<uint32_t, uint32_t> Pair()
{
    if constexpr (sizeof(T) == 1)
        return {reg_ax, 0};
    else if constexpr (sizeof(T) == 2)
        return {reg_ax, reg_dx};
    else
        return {reg_eax, reg_edx};
}

// Whether the host would raise #DE: a zero divisor or a quotient that does
// not fit (worked out in 128 bits, so nothing here traps either).
template <typename T> bool HostDivideFaults(bool is_signed, uint32_t low, uint32_t high, T source)
{
    // This has to come first, since the divisions below would trap on a zero divisor themselves.
    if (source == 0)
        return true;
    constexpr unsigned bits = sizeof(T) * 8;
    if (is_signed) {
        int64_t dividend;
        if constexpr (sizeof(T) == 1)
            dividend = int16_t(low);
        else if constexpr (sizeof(T) == 2)
            dividend = int32_t(high << 16 | low);
        else
            dividend = int64_t(uint64_t(high) << 32 | low);
        // In 64 bits, -2^63 / -1 would overflow and trap in the test itself; in 128 bits it is
        // simply 2^63, which the range check then rejects.
        const __int128 quotient = __int128(dividend) / std::make_signed_t<T>(source);
        // The quotient must fit the signed width, which for bytes means -128 to 127. The range is
        // not symmetric, so the two ends need separate tests.
        return quotient < -(__int128(1) << (bits - 1)) || quotient >= (__int128(1) << (bits - 1));
    }
    const uint64_t dividend = sizeof(T) == 1 ? (low & 0xFFFF) : (uint64_t(high) << bits | low);
    // Any bit above the width means overflow. For bytes, 1000h / 10h = 100h leaves 1 after the
    // shift and faults, while 1000h / 11h = F0h leaves 0 and fits.
    return (dividend / source) >> bits != 0;
}

// Runs the four one-operand instructions at one width. A divide is first classed by
// HostDivideFaults; if it faults, the helper is held to the unchanged input, and otherwise to the
// host's result.
template <typename T> void CheckMultiplyDivide()
{
    constexpr unsigned w = WidthIndex<T>;
    const struct {
        const char* name;
        Helper helper[3];
        host::Pair<T> (*host)(uint32_t, uint32_t, T, uint32_t);
        bool divide, is_signed;
    } cases[] = {
        {"MUL", {DYNREC_Mul8, DYNREC_Mul16, DYNREC_Mul32}, host::Mul<T>, false, false},
        {"IMUL", {DYNREC_Imul8, DYNREC_Imul16, DYNREC_Imul32}, host::Imul<T>, false, true},
        {"DIV", {DYNREC_Div8, DYNREC_Div16, DYNREC_Div32}, host::Div<T>, true, false},
        {"IDIV", {DYNREC_Idiv8, DYNREC_Idiv16, DYNREC_Idiv32}, host::Idiv<T>, true, true},
    };
    const auto values = InterestingValues<T>(19);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mismatches mismatches;
        uint32_t n = 0;
        for (T source : values) {
            for (T low_part : values) {
                // High halves of 0 and -1 are the zero and sign extensions of many low halves, so
                // divides often succeed with them; the others bring in overflowing quotients and
                // wide dividends.
                for (T high_part : {T(0), T(1), T(-1), T(kTop<T>), low_part}) {
                    ++n;
                    const uint32_t low
                        = sizeof(T) == 1 ? uint32_t(low_part | high_part << 8) : uint32_t(low_part);
                    const uint32_t high = high_part;
                    PrepareFlags(n, n, n & 1);
                    SetPair<T>(low, high);
                    // A marker in a register no form uses, so a helper that writes outside the
                    // accumulator pair is caught.
                    reg_ebx = 0x5A5A5A5A;
                    // Cleared each time, or the number left by an earlier fault would satisfy the
                    // check for this one.
                    cpu_state.exception_number = 0;
                    const uint32_t fault = c.helper[w](source);
                    const auto [got_low, got_high] = Pair<T>();
                    const uint32_t flags = CurrentFlags();
                    bool ok;
                    // The host function is not called on this path, because the real instruction
                    // would raise #DE and end the test process.
                    if (c.divide && HostDivideFaults<T>(c.is_signed, low, high, source)) {
                        // Nothing changes, not even the upper half for bytes.
                        ok = fault == 1 && cpu_state.exception_number == EXC_DIVIDE
                            && got_low == (sizeof(T) == 4 ? low : (low & 0xFFFF))
                            && (sizeof(T) == 1 || got_high == high);
                    } else {
                        // Passing the flags from after the helper does no harm: a multiply
                        // overwrites both flags compared, and a divide has no flags compared.
                        const auto expected = c.host(low, high, source, flags);
                        ok = fault == 0 && got_low == expected.low && got_high == expected.high
                            && (c.divide
                                || (flags & CARRY_OVERFLOW) == (expected.flags & CARRY_OVERFLOW));
                    }
                    ok = ok && reg_ebx == 0x5A5A5A5A;
                    mismatches.Check(ok, [&] {
                        char text[128];
                        std::snprintf(text, sizeof text,
                            "%u-bit %x:%x by %x: fault %u, got %x:%x flags %03x",
                            unsigned(sizeof(T) * 8), high, low, unsigned(source), fault, got_high,
                            got_low, flags);
                        return std::string(text);
                    });
                }
            }
        }
    }
}

TEST(DynrecMulDivHelpers, OneOperandFormsMatchHost)
{
    CheckMultiplyDivide<uint8_t>();
    CheckMultiplyDivide<uint16_t>();
    CheckMultiplyDivide<uint32_t>();
}

TEST(DynrecMulDivHelpers, TwoOperandImulMatchesHost)
{
    // The first argument only carries the operand type; its value is not used.
    const auto check = [](auto type_tag, uint32_t (*helper)(uint32_t, uint32_t) noexcept) {
        using T = decltype(type_tag);
        Mismatches mismatches;
        for (const auto& [a, b] : OperandPairs<T>()) {
            const uint32_t flags_in = PrepareFlags(a, b, a & 1);
            // The helper returns 32 bits, so the product is cut to the operand width before it is
            // compared.
            const T product = T(helper(a, b));
            const uint32_t flags = CurrentFlags();
            const auto expected = host::ImulTruncated<T>(a, b, flags_in);
            mismatches.Check(product == expected.value
                    && (flags & CARRY_OVERFLOW) == (expected.flags & CARRY_OVERFLOW),
                [&] { return std::to_string(a) + " * " + std::to_string(b); });
        }
    };
    check(uint16_t {}, DYNREC_ImulFlags16);
    check(uint32_t {}, DYNREC_ImulFlags32);
}

TEST(DynrecMulDivHelpers, Edges)
{
    struct Case {
        const char* why;
        Helper helper;
        uint32_t eax, edx, source;
        uint32_t fault, result_eax, result_edx;
        int carry_overflow; // -1: not checked
    };
    // IMUL8 FFh * 80h is -1 * -128 = 128, too large for a signed byte, so CF and OF are set
    // although AH is 0. DIV8 1000h / 11h is 240 remainder 16, giving AL = F0h and AH = 10h. IDIV16
    // -7 / 2 truncates toward zero to -3 and leaves remainder -1, with the sign of the dividend.
    const Case cases[] = {
        {"MUL8 10h * 10h = 100h", DYNREC_Mul8, 0x10, 0, 0x10, 0, 0x100, 0, 1},
        {"IMUL8 FFh * 80h = 0080h", DYNREC_Imul8, 0xFF, 0, 0x80, 0, 0x0080, 0, 1},
        {"IMUL8 FFh * FFh = 1", DYNREC_Imul8, 0xFF, 0, 0xFF, 0, 0x0001, 0, 0},
        {"DIV8 1000h / 10h overflows", DYNREC_Div8, 0x1000, 0, 0x10, 1, 0x1000, 0, -1},
        {"DIV8 1000h / 11h", DYNREC_Div8, 0x1000, 0, 0x11, 0, 0x10F0, 0, -1},
        {"IDIV16 -7 / 2", DYNREC_Idiv16, 0xFFF9, 0xFFFF, 2, 0, 0xFFFD, 0xFFFF, -1},
        {"IDIV32 -2^63 / -1 overflows", DYNREC_Idiv32, 0, 0x80000000, 0xFFFFFFFF, 1, 0, 0x80000000,
            -1},
        {"DIV32 by 0 reads nothing", DYNREC_Div32, 5, 7, 0, 1, 5, 7, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        reg_eax = c.eax;
        reg_edx = c.edx;
        reg_flags = 0x2;
        lazy_flag_record = {};
        // A value that is not the divide exception, so the check after a fault shows that the
        // helper wrote the number.
        cpu_state.exception_number = 0xFF;
        EXPECT_EQ(c.helper(c.source), c.fault);
        EXPECT_EQ(reg_eax, c.result_eax);
        EXPECT_EQ(reg_edx, c.result_edx);
        if (c.fault) {
            EXPECT_EQ(cpu_state.exception_number, uint32_t(EXC_DIVIDE));
            EXPECT_EQ(cpu_state.exception_error, 0u);
        }
        if (c.carry_overflow >= 0) {
            // Read from the flags word directly, without CurrentFlags, so a multiply must have
            // stored CF and OF there by the time it returns.
            EXPECT_EQ(reg_flags & CARRY_OVERFLOW, c.carry_overflow ? CARRY_OVERFLOW : 0u);
        }
    }
}

} // namespace
