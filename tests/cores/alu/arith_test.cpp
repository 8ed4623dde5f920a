// The arithmetic and logic group, INC/DEC/NEG/NOT, XADD and CMPXCHG against the
// host processor's own results and flags.
#include "cores/alu/arith.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "alu_test_util.h"
#include "host_reference.h"
#include "machine/cpu/lazyflags.h"

namespace {

using namespace alu_test;

// Intel SDM vol. 2: AND, OR, XOR and TEST leave AF undefined; the others
// define all six flags.
constexpr uint32_t kAllFlags = FLAGMASK_ARITH;
constexpr uint32_t kLogicFlags = FLAGMASK_ARITH & ~FLAGBIT_AF;

// One row of the table in CheckBinaryOperations. The host function takes the incoming flags as its
// third argument, while mine finds them in reg_flags and lazy_flag_record, so those globals have
// to be set up before it runs.
template <typename T> struct BinaryCase {
    const char* name;
    T (*mine)(T, T);
    host::Out<T> (*host)(T, T, uint32_t);
    uint32_t defined;
};

// For bytes the pairs are exhaustive, so one operation sees 65536 * 2 = 131072 cases. Words and
// dwords get 38 * 38 + 4000 = 5444 pairs, again with CF clear and set.
template <typename T> void CheckBinaryOperations()
{
    const BinaryCase<T> cases[] = {
        {"ADD", ALU_Add<T>, host::Add<T>, kAllFlags},
        {"OR", ALU_Or<T>, host::Or<T>, kLogicFlags},
        {"ADC", ALU_Adc<T>, host::Adc<T>, kAllFlags},
        {"SBB", ALU_Sbb<T>, host::Sbb<T>, kAllFlags},
        {"AND", ALU_And<T>, host::And<T>, kLogicFlags},
        {"SUB", ALU_Sub<T>, host::Sub<T>, kAllFlags},
        {"XOR", ALU_Xor<T>, host::Xor<T>, kLogicFlags},
        {"CMP",
            [](T a, T b) {
                // CMP yields no result, so the lambda hands back a to fit the table's signature,
                // and the value check expects the same from the host function. It captures
                // nothing, which lets it convert to a plain function pointer.
                ALU_Cmp<T>(a, b);
                return a;
            },
            host::Cmp<T>, kAllFlags},
        {"TEST",
            [](T a, T b) {
                ALU_Test<T>(a, b);
                return a;
            },
            host::Test<T>, kLogicFlags},
    };
    const auto pairs = OperandPairs<T>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop and after SCOPED_TRACE, so the limit of eight reports starts
        // anew for each operation and the destructor's total is checked while the trace still
        // names it.
        Mismatches mismatches;
        uint32_t n = 0;
        for (const auto& [a, b] : pairs) {
            for (bool carry : {false, true}) {
                ++n;
                // n is both variant and seed. CF follows the parity of n and the variant follows n
                // % 3, so six successive cases, that is three operand pairs, combine the three
                // kinds of incoming state with both carries.
                const uint32_t flags_in = PrepareFlags(n, n, carry);
                const T value = c.mine(a, b);
                // The operation may have left its flags pending, so reg_flags alone could be stale
                // here.
                const uint32_t flags = CurrentFlags();
                const host::Out<T> expected = c.host(a, b, flags_in);
                // The XOR leaves a 1 for each flag that differs and the mask drops the undefined
                // ones: an AND that differs from the host in AF alone passes, one that differs in
                // PF fails.
                mismatches.Check(
                    value == expected.value && ((flags ^ expected.flags) & c.defined) == 0, [&] {
                        char text[160];
                        std::snprintf(text, sizeof text,
                            "%u-bit a=%x b=%x flags in %03x: got %x "
                            "flags %03x, host %x flags %03x",
                            unsigned(sizeof(T) * 8), unsigned(a), unsigned(b), flags_in,
                            unsigned(value), flags & c.defined, unsigned(expected.value),
                            expected.flags & c.defined);
                        return std::string(text);
                    });
            }
        }
    }
}

TEST(AluArith, BinaryOperationsMatchHost)
{
    CheckBinaryOperations<uint8_t>();
    CheckBinaryOperations<uint16_t>();
    CheckBinaryOperations<uint32_t>();
}

TEST(AluArith, GroupNumberSelectsOperation)
{
    // Opcode bits 3-5 and the 80-83 reg field: ADD OR ADC SBB AND SUB XOR CMP.
    const uint16_t a = 0x1234, b = 0x0F0F;
    // Indexed by op. With CF clear, ADC equals ADD (2143h) and SBB equals SUB (0325h); CMP must
    // return the first operand unchanged.
    const uint16_t expected[8] = {0x2143, 0x1F3F, 0x2143, 0x0325, 0x0204, 0x0325, 0x1D3B, a};
    for (uint32_t op = 0; op < 8; ++op) {
        SCOPED_TRACE(op);
        // Repeated for each op, so that ADC and SBB start with CF clear whatever the operation
        // before them left.
        PrepareFlags(0, 0, false);
        EXPECT_EQ(ALU_Group<uint16_t>(op, a, b), expected[op]);
    }
}

// There is no mask of defined flags here: these four are compared on all six, and NOT has to bring
// the incoming flags through unchanged.
template <typename T> struct UnaryCase {
    const char* name;
    T (*mine)(T);
    host::Out<T> (*host)(T, uint32_t);
};

template <typename T> void CheckUnaryOperations()
{
    // INC and DEC leave CF unchanged, which the comparison of all six covers.
    const UnaryCase<T> cases[] = {
        {"INC", ALU_Inc<T>, host::Inc<T>},
        {"DEC", ALU_Dec<T>, host::Dec<T>},
        {"NEG", ALU_Neg<T>, host::Neg<T>},
        {"NOT", ALU_Not<T>, host::Not<T>},
    };
    std::vector<T> values;
    if constexpr (sizeof(T) == 1) {
        for (uint32_t v = 0; v < 256; ++v)
            values.push_back(static_cast<T>(v));
    } else {
        values = InterestingValues<T>(3);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mismatches mismatches;
        uint32_t n = 0;
        for (T a : values) {
            // Six variants pair the three kinds of incoming state with both carries: 0 and 3 use
            // the current flags word with CF 0 and 1, 1 and 4 a pending SUB with CF 1 and 0, 2 and
            // 5 a pending SHR with CF 0 and 1.
            for (uint32_t variant = 0; variant < 6; ++variant) {
                ++n;
                const uint32_t flags_in = PrepareFlags(variant, n, variant & 1);
                const T value = c.mine(a);
                const uint32_t flags = CurrentFlags();
                const auto expected = c.host(a, flags_in);
                mismatches.Check(
                    value == expected.value && ((flags ^ expected.flags) & FLAGMASK_ARITH) == 0,
                    [&] {
                        return std::to_string(sizeof(T) * 8) + "-bit value " + std::to_string(a)
                            + " variant " + std::to_string(variant) + ": flags "
                            + std::to_string(flags) + " host "
                            + std::to_string(expected.flags & FLAGMASK_ARITH);
                    });
            }
        }
    }
}

TEST(AluArith, IncDecNegNotMatchHost)
{
    CheckUnaryOperations<uint8_t>();
    CheckUnaryOperations<uint16_t>();
    CheckUnaryOperations<uint32_t>();
}

TEST(AluArith, IncKeepsCarryOfEarlierPendingOperation)
{
    // ADD AL,1 at FFh sets CF; INC AL then runs on the still-pending record and
    // JC must still see that carry.
    reg_flags = 0x2;
    lazy_flag_record = {};
    const uint8_t sum = ALU_Add<uint8_t>(0xFF, 1);
    // sum is 00h, and 00h + 1 produces no carry of its own, so a set CF afterwards can only be the
    // one kept from the ADD.
    ALU_Inc<uint8_t>(sum);
    EXPECT_TRUE(LAZYFLAGS_Carry());
    ALU_Dec<uint16_t>(0);
    EXPECT_TRUE(LAZYFLAGS_Carry()) << "a second INC/DEC keeps it as well";
    ALU_Adc<uint8_t>(0, 0);
    EXPECT_EQ(lazy_flag_record.carry_in, 1u) << "ADC after INC takes the kept carry";
}

// Both instructions change two places, so the register side is compared as well as the value for
// the destination.
template <typename T> void CheckExchangeOperations()
{
    const auto pairs = OperandPairs<T>();
    // Shared by XADD and CMPXCHG without a trace, so the messages name the instruction themselves
    // and the eight reports are split between the two.
    Mismatches mismatches;
    uint32_t n = 0;
    for (const auto& [a, b] : pairs) {
        ++n;
        const uint32_t flags_in = PrepareFlags(n, n, n & 2);
        // XADD destination=a, register=b.
        T reg = b;
        // reg goes in as the addend and comes back as the old destination: a=5, b=3 gives sum 8
        // and reg 5. The host therefore needs its own copy of b.
        const T sum = ALU_Xadd<T>(a, reg);
        const uint32_t flags = CurrentFlags();
        T host_reg = b;
        const auto expected = host::Xadd<T>(a, host_reg, flags_in);
        mismatches.Check(sum == expected.value && reg == host_reg
                && ((flags ^ expected.flags) & FLAGMASK_ARITH) == 0,
            [&] { return "XADD " + std::to_string(a) + "," + std::to_string(b); });

        // CMPXCHG with the accumulator equal to the destination in every
        // fourth case, so both outcomes occur.
        const T accumulator = (n % 4 == 0) ? a : b;
        const T source = static_cast<T>(Mix(n));
        // The XADD above has changed the flags, so they are set up again. With n + 1 the CMPXCHG
        // starts from a different kind of state than the XADD of the same pass.
        const uint32_t cx_flags_in = PrepareFlags(n + 1, n, n & 1);
        T acc = accumulator;
        const T written = ALU_Cmpxchg<T>(acc, a, source);
        const uint32_t cx_flags = CurrentFlags();
        T host_acc = accumulator;
        const auto cx_expected = host::Cmpxchg<T>(host_acc, a, source, cx_flags_in);
        // On a match the value written is source and the accumulator stays; otherwise the
        // accumulator takes the destination's value. The flags are those of comparing the two.
        mismatches.Check(written == cx_expected.value && acc == host_acc
                && ((cx_flags ^ cx_expected.flags) & FLAGMASK_ARITH) == 0,
            [&] {
                return "CMPXCHG acc=" + std::to_string(accumulator) + " dest=" + std::to_string(a)
                    + " flags " + std::to_string(cx_flags) + " host "
                    + std::to_string(cx_expected.flags & FLAGMASK_ARITH);
            });
    }
}

TEST(AluArith, XaddAndCmpxchgMatchHost)
{
    CheckExchangeOperations<uint8_t>();
    CheckExchangeOperations<uint16_t>();
    CheckExchangeOperations<uint32_t>();
}

} // namespace
