// Arithmetic, logic, shift, multiply and bit instructions executed by the normal
// core and by the recompiler, compared with the same instruction executed by the host processor
// (inline asm on x86-64). Operands come from a fixed-seed generator plus edge
// values; flags the Intel SDM calls undefined for an instruction are masked.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cores/alu/host_reference.h"
#include "cores/normal/corenormal.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/core_harness.h"

namespace {

// Runs single instructions on the normal core and on the recompiler, and checks the registers and
// flags they leave. Most expectations come from executing the same operation on the host through
// the wrappers in host::, which small adapters bring to one signature so that tables can pair an
// encoding with its host function. The comparison loops then reset the CPU, place the code, load
// the operands, run to a HLT and compare under a mask of the defined flags. Results that the host
// cannot settle are listed by hand in a table near the end, followed by a test of bit instructions
// on memory.
constexpr uint32_t ARITH_FLAGS = 0x8D5; // OF SF ZF AF PF CF

// Host execution through the ALU tests' host reference, in the form the tables
// below call: the destination is updated in place, CF preset to `carry`, and
// the host's flags returned. The operand size comes from T.
template <typename T, host::Out<T> (*Fn)(T, T, uint32_t)>
uint32_t HostBinary(T& dst, T src, bool carry)
{
    // Only CF goes in, since it is the one flag that ADC, SBB and the rotates through carry read.
    const host::Out<T> out = Fn(dst, src, carry ? FLAGBIT_CF : 0);
    dst = out.value;
    return out.flags;
}

// The second operand is ignored. It is there so that NEG, INC and DEC fit HostFn and can share a
// table with the two-operand instructions.
template <typename T, host::Out<T> (*Fn)(T, uint32_t)> uint32_t HostUnary(T& dst, T, bool carry)
{
    const host::Out<T> out = Fn(dst, carry ? FLAGBIT_CF : 0);
    dst = out.value;
    return out.flags;
}

// Shifts by CL. Flags are unchanged by the host for a count of 0 (mod 32).
template <typename T, host::Out<T> (*Fn)(T, uint8_t, uint32_t)>
uint32_t HostShift(T& dst, T count, bool carry)
{
    const host::Out<T> out = Fn(dst, uint8_t(count), carry ? FLAGBIT_CF : 0);
    dst = out.value;
    return out.flags;
}

// The common shape of the adapters: the first argument is both input and result, so a caller must
// pass a copy if it still needs the original operand.
template <typename T> using HostFn = uint32_t (*)(T&, T, bool);

template <typename T> std::vector<T> Operands()
{
    // The inner casts undo integer promotion. Without T(~T(0)) the shift would work on the int -1
    // and give all ones again instead of 7Fh for a byte. At the narrow widths some values
    // coincide, which only repeats a case.
    std::vector<T> values = {0, 1, 2, 0x7F, 0x80, 0xFF, T(~T(0)), T(T(~T(0)) >> 1),
        T(T(1) << (sizeof(T) * 8 - 1)), 0x0F, 0x10, 0x5A};
    // The fixed seed gives the same 24 values on every call, so a failing pair comes back on the
    // next run. With the 12 edge values this makes 36 operands, or 1296 pairs for a two-operand
    // instruction.
    std::mt19937 random(0x5eed);
    for (int i = 0; i < 24; ++i)
        values.push_back(T(random()));
    return values;
}

// The instruction bytes for "op AL/AX/EAX, BL/BX/EBX" at the width of T in
// 16-bit code, with prefix 66 for 32 bits.
template <typename T> std::vector<uint8_t> WithSize(std::vector<uint8_t> code)
{
    if (sizeof(T) == 4)
        code.insert(code.begin(), 0x66);
    // F4 is HLT, which RunUntilHalt needs to stop after the one instruction under test.
    code.push_back(0xF4);
    return code;
}

template <typename T> T& Accumulator()
{
    // The choice has to be made at compile time, because a T& binds only to the register variable
    // of its own width. Returning a reference lets the same call load the operand and read the
    // result.
    if constexpr (sizeof(T) == 1)
        return reg_al;
    else if constexpr (sizeof(T) == 2)
        return reg_ax;
    else
        return reg_eax;
}

// One instruction of the tables in CompareAllWithHost. The encoding is fixed to the accumulator as
// destination, so the comparison loop needs no decoding of its own.
struct OpCase {
    const char* name;
    uint8_t opcode_byte; // opcode for the byte form; +1 for word/dword
    uint8_t modrm;       // register form with AL/AX/EAX as r/m and BL/BX/EBX (or CL) as reg
    uint32_t undefined;  // flags the Intel SDM leaves undefined
    // False for CMP and TEST, where only the flags are compared.
    bool writes_result;
};

// Runs one instruction over all operand pairs with CF clear and set, on the given core and on the
// host, and compares the result and the defined flags. With count_in_cl the second operand is a
// shift count in CL instead of a value in EBX.
template <typename T>
void CompareWithHost(CoreRunFunction core, const OpCase& op, HostFn<T> host, bool count_in_cl)
{
    SCOPED_TRACE(::testing::Message() << op.name << " width " << sizeof(T) * 8);
    const uint8_t opcode = sizeof(T) == 1 ? op.opcode_byte : uint8_t(op.opcode_byte + 1);
    for (const T a : Operands<T>()) {
        // The counts surround the places where behaviour changes: the widths 8, 16 and 32, the 9
        // and 17 steps that bring a rotate through carry back to its start, and 33, which the
        // 5-bit count mask turns into 1.
        for (const T b : count_in_cl ? std::vector<T> {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33}
                                     : Operands<T>()) {
            for (const bool carry : {false, true}) {
                core_harness::ResetCpu();
                core_harness::PlaceCode(0x1000, 0, WithSize<T>({opcode, op.modrm}));
                Accumulator<T>() = a;
                if (count_in_cl)
                    reg_cl = uint8_t(b);
                else
                    reg_ebx = b;
                // A flags word with every arithmetic flag opposite to the host's
                // outcome would hide nothing: start from a mixed pattern.
                core_harness::SetFlags((carry ? FLAGBIT_CF : 0) | FLAGBIT_ZF | FLAGBIT_AF);
                ASSERT_TRUE(core_harness::RunUntilHalt(core).halted);
                core_harness::ExpectTranslated(core);

                // The host function overwrites its operand, so it gets a copy and a stays
                // available for the failure message.
                T expected = a;
                const uint32_t start = (carry ? FLAGBIT_CF : 0) | FLAGBIT_ZF | FLAGBIT_AF;
                uint32_t host_flags = host(expected, b, carry);
                // A copy, because the count of this pass can add flags to those that are undefined
                // for the instruction as a whole.
                uint32_t undefined = op.undefined;
                if (count_in_cl) {
                    // The processor uses only the low five bits of the count, so 32 counts as 0
                    // and 33 as 1. The tests below must look at this masked value, not at b.
                    const unsigned count = uint8_t(b) & 0x1F;
                    if (count == 0)
                        host_flags = start; // the host leaves its flags; so must we
                    if (count != 1)
                        undefined |= FLAGBIT_OF; // undefined beyond one position
                    // SHL and SHR leave CF undefined once the count reaches the
                    // operand width (Intel SDM vol. 2, SAL/SAR/SHL/SHR).
                    if ((op.modrm == 0xE0 || op.modrm == 0xE8) && count >= sizeof(T) * 8)
                        undefined |= FLAGBIT_CF;
                }
                // A flag left out here is not checked at all, so everything added to undefined
                // above narrows the test.
                const uint32_t mask = ARITH_FLAGS & ~undefined;
                if (op.writes_result) {
                    // The unary plus promotes a byte operand to int, as the stream would otherwise
                    // print it as a character.
                    EXPECT_EQ(Accumulator<T>(), expected) << std::hex << "a=" << +a << " b=" << +b;
                }
                EXPECT_EQ(core_harness::Flags() & mask, host_flags & mask)
                    << std::hex << "a=" << +a << " b=" << +b << " cf=" << carry;
            }
        }
    }
}

// Pairs each encoding with its host function at width T and runs all of them on one core. The
// tables are local to the template because the function pointers differ for each width.
template <typename T> void CompareAllWithHost(CoreRunFunction core)
{
    // ModRM D8: r/m = AL/AX/EAX, reg = BL/BX/EBX.
    const struct {
        OpCase op;
        HostFn<T> host;
    } binary[] = {
        {{"ADD", 0x00, 0xD8, 0, true}, HostBinary<T, host::Add<T>>},
        {{"OR", 0x08, 0xD8, FLAGBIT_AF, true}, HostBinary<T, host::Or<T>>},
        {{"ADC", 0x10, 0xD8, 0, true}, HostBinary<T, host::Adc<T>>},
        {{"SBB", 0x18, 0xD8, 0, true}, HostBinary<T, host::Sbb<T>>},
        {{"AND", 0x20, 0xD8, FLAGBIT_AF, true}, HostBinary<T, host::And<T>>},
        {{"SUB", 0x28, 0xD8, 0, true}, HostBinary<T, host::Sub<T>>},
        {{"XOR", 0x30, 0xD8, FLAGBIT_AF, true}, HostBinary<T, host::Xor<T>>},
        {{"CMP", 0x38, 0xD8, 0, false}, HostBinary<T, host::Cmp<T>>},
        {{"TEST", 0x84, 0xD8, FLAGBIT_AF, false}, HostBinary<T, host::Test<T>>},
        // Group 3 and group 4/5 forms with the r/m operand AL/AX/EAX.
        {{"NEG", 0xF6, 0xD8, 0, true}, HostUnary<T, host::Neg<T>>},
        {{"INC", 0xFE, 0xC0, 0, true}, HostUnary<T, host::Inc<T>>},
        {{"DEC", 0xFE, 0xC8, 0, true}, HostUnary<T, host::Dec<T>>},
    };
    // The tables hold byte opcodes, and CompareWithHost adds 1 for the wider forms: ADD 00 becomes
    // 01 and TEST 84 becomes 85.
    for (const auto& entry : binary) {
        CompareWithHost<T>(core, entry.op, entry.host, false); // INC/DEC: FE byte, FF word
    }
    // Shift group D2/D3 by CL with AL/AX/EAX as operand: ModRM C0 | reg << 3.
    const struct {
        OpCase op;
        HostFn<T> host;
    } shifts[] = {
        {{"ROL", 0xD2, 0xC0, 0, true}, HostShift<T, host::Rol<T>>},
        {{"ROR", 0xD2, 0xC8, 0, true}, HostShift<T, host::Ror<T>>},
        {{"RCL", 0xD2, 0xD0, 0, true}, HostShift<T, host::Rcl<T>>},
        {{"RCR", 0xD2, 0xD8, 0, true}, HostShift<T, host::Rcr<T>>},
        {{"SHL", 0xD2, 0xE0, FLAGBIT_AF, true}, HostShift<T, host::Shl<T>>},
        {{"SHR", 0xD2, 0xE8, FLAGBIT_AF, true}, HostShift<T, host::Shr<T>>},
        {{"SAR", 0xD2, 0xF8, FLAGBIT_AF, true}, HostShift<T, host::Sar<T>>},
    };
    for (const auto& entry : shifts) {
        // Rotates define only CF and OF (Intel SDM vol. 2, RCL/RCR/ROL/ROR).
        OpCase op = entry.op;
        // The reg field of ModRM selects the operation, so C0 to D8 are the four rotates and E0
        // upwards the shifts. The flags are added to a copy, since the table is const.
        if (op.modrm < 0xE0)
            op.undefined |= FLAGBIT_SF | FLAGBIT_ZF | FLAGBIT_AF | FLAGBIT_PF;
        CompareWithHost<T>(core, op, entry.host, true);
    }
}

TEST(NormalCoreArithmetic, MatchesHostProcessor8)
{
    for (const core_harness::InterpreterCore& core : core_harness::NormalCoreAndRecompiler()) {
        SCOPED_TRACE(core.name);
        CompareAllWithHost<uint8_t>(core.run);
    }
}
TEST(NormalCoreArithmetic, MatchesHostProcessor16)
{
    for (const core_harness::InterpreterCore& core : core_harness::NormalCoreAndRecompiler()) {
        SCOPED_TRACE(core.name);
        CompareAllWithHost<uint16_t>(core.run);
    }
}
TEST(NormalCoreArithmetic, MatchesHostProcessor32)
{
    for (const core_harness::InterpreterCore& core : core_harness::NormalCoreAndRecompiler()) {
        SCOPED_TRACE(core.name);
        CompareAllWithHost<uint32_t>(core.run);
    }
}

// Multiplication and division ------------------------------------------------

// AX/DX (or EAX/EDX) after `insn src` on the host, and its flags.
template <typename T, host::Pair<T> (*Fn)(uint32_t, uint32_t, T, uint32_t)>
uint32_t HostMulDiv(uint32_t& a, uint32_t& d, T src)
{
    const host::Pair<T> out = Fn(a, d, src, 0);
    a = out.low;
    // In the byte form d is left as it was. The product, or the quotient and remainder, comes back
    // whole in a as AX.
    if constexpr (sizeof(T) != 1)
        d = out.high; // the byte forms use AX alone
    return out.flags;
}

// Tells whether a division completes without #DE. The caller has to ask first, because the host
// executes the division for real and a divide error there would end the test process.
template <typename T> bool DivisionFits(uint32_t a, uint32_t d, T src, bool is_signed)
{
    constexpr unsigned w = sizeof(T) * 8;
    if (src == 0)
        return false;
    const uint64_t mask = w == 32 ? 0xFFFFFFFFull : (1ull << w) - 1;
    // The dividend is twice as wide as the divisor: AX for bytes, otherwise the d half above the a
    // half.
    const uint64_t dividend
        = sizeof(T) == 1 ? (a & 0xFFFF) : ((uint64_t(d) & mask) << w) | (a & mask);
    // The quotient has to fit one operand: 0100h / 01h gives 256, which is above FFh, so the byte
    // form would fault.
    if (!is_signed)
        return dividend / src <= mask;
    // Shifting up to bit 63 and back down extends the sign from bit 2w-1. For bytes the shift is
    // 48, so FFFFh becomes -1. The divisor is extended from bit w-1 in the same way.
    const int64_t sdividend = int64_t(dividend << (64 - 2 * w)) >> (64 - 2 * w);
    const int64_t sdivisor = int64_t(uint64_t(src) << (64 - w)) >> (64 - w);
    // The quotient would overflow int64_t only for the most negative 64-bit dividend divided by
    // -1. The caller's high halves are 0, 1, 80h and all ones, so that dividend does not arise;
    // other values for d would need a check here.
    const int64_t q = sdividend / sdivisor;
    const int64_t limit = int64_t(1) << (w - 1);
    // The range is lopsided, as in two's complement: for bytes FF80h / 1 = -128 fits, while 0080h
    // / 1 = 128 does not.
    return q >= -limit && q < limit;
}

// Compares the one-operand multiply and divide forms with the host, over accumulator, high half
// and source. Divisions that would fault are left out on both sides.
template <typename T> void CompareMulDivWithHost(CoreRunFunction core)
{
    const struct {
        const char* name;
        uint8_t modrm; // F6/F7 group 3 with BL/BX/EBX
        uint32_t (*host)(uint32_t&, uint32_t&, T);
        // The flags that are compared. It is 0 for DIV and IDIV, which leave all six undefined, so
        // only their results count.
        uint32_t defined;
        bool divide, is_signed;
    } ops[] = {
        {"MUL", 0xE3, HostMulDiv<T, host::Mul<T>>, FLAGBIT_CF | FLAGBIT_OF, false, false},
        {"IMUL", 0xEB, HostMulDiv<T, host::Imul<T>>, FLAGBIT_CF | FLAGBIT_OF, false, true},
        {"DIV", 0xF3, HostMulDiv<T, host::Div<T>>, 0, true, false},
        {"IDIV", 0xFB, HostMulDiv<T, host::Idiv<T>>, 0, true, true},
    };
    const uint8_t opcode = sizeof(T) == 1 ? 0xF6 : 0xF7;
    for (const auto& op : ops) {
        SCOPED_TRACE(::testing::Message() << op.name << " width " << sizeof(T) * 8);
        for (const T a : Operands<T>())
            for (const T d : {T(0), T(1), T(0x80), T(~T(0))})
                for (const T src : Operands<T>()) {
                    // For bytes d becomes AH, so a = 05h and d = 01h give AX = 0105h. In the wider
                    // forms a and d stay apart, as the accumulator and DX or EDX.
                    uint32_t host_a = sizeof(T) == 1 ? uint32_t(a) | (uint32_t(d) << 8) : a;
                    uint32_t host_d = d;
                    if (op.divide && !DivisionFits<T>(host_a, host_d, src, op.is_signed))
                        continue; // raises #DE: the fault cases are tested elsewhere
                    core_harness::ResetCpu();
                    core_harness::PlaceCode(0x1000, 0, WithSize<T>({opcode, op.modrm}));
                    // The byte forms take all of AX as input, and Accumulator would load only AL.
                    if constexpr (sizeof(T) == 1)
                        reg_ax = uint16_t(host_a);
                    else
                        Accumulator<T>() = a, *(sizeof(T) == 2 ? (T*)&reg_dx : (T*)&reg_edx) = d;
                    reg_ebx = src;
                    ASSERT_TRUE(core_harness::RunUntilHalt(core).halted);
                    core_harness::ExpectTranslated(core);
                    // This overwrites host_a and host_d with the results, so it has to come after
                    // the core's registers were loaded from them.
                    const uint32_t host_flags = op.host(host_a, host_d, src);
                    if constexpr (sizeof(T) == 1) {
                        EXPECT_EQ(reg_ax, uint16_t(host_a)) << std::hex << +a << " " << +src;
                    } else {
                        EXPECT_EQ(Accumulator<T>(), T(host_a)) << std::hex << +a << " " << +src;
                        // The high half is checked as well: the upper product for a
                        // multiplication, the remainder for a division.
                        EXPECT_EQ(sizeof(T) == 2 ? uint32_t(reg_dx) : reg_edx, host_d);
                    }
                    EXPECT_EQ(core_harness::Flags() & op.defined, host_flags & op.defined);
                }
    }
}

TEST(NormalCoreArithmetic, MultiplyDivideMatchHost)
{
    for (const core_harness::InterpreterCore& core : core_harness::NormalCoreAndRecompiler()) {
        SCOPED_TRACE(core.name);
        CompareMulDivWithHost<uint8_t>(core.run);
        CompareMulDivWithHost<uint16_t>(core.run);
        CompareMulDivWithHost<uint32_t>(core.run);
    }
}

// Double shifts, bit tests and scans ----------------------------------------------

template <typename T, host::Out<T> (*Fn)(T, T, uint8_t, uint32_t)>
uint32_t HostDoubleShift(T& dst, T src, uint8_t count)
{
    const host::Out<T> out = Fn(dst, src, count, 0);
    dst = out.value;
    return out.flags;
}

// Bit instructions have no count operand. The unnamed parameter gives them the signature of
// HostDoubleShift, so that both kinds fit one table.
template <typename T, host::Out<T> (*Fn)(T, T, uint32_t)> uint32_t HostBit(T& dst, T src, uint8_t)
{
    const host::Out<T> out = Fn(dst, src, 0);
    dst = out.value;
    return out.flags;
}

// Compares double shifts, bit tests and bit scans with the host. They have no byte forms, so this
// is meant for 16 and 32 bits only.
template <typename T> void CompareDoubleShiftsAndBitsWithHost(CoreRunFunction core)
{
    // Core forms: r/m = AX/EAX, reg = BX/EBX, count in CL.
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t (*host)(T&, T, uint8_t);
        uint32_t defined;
        bool dest_is_reg; // BSF/BSR write the reg operand (BX/EBX) from AX/EAX
    } ops[] = {
        {"SHLD", {0x0F, 0xA5, 0xD8}, HostDoubleShift<T, host::Shld<T>>, 0x8D5, false},
        {"SHRD", {0x0F, 0xAD, 0xD8}, HostDoubleShift<T, host::Shrd<T>>, 0x8D5, false},
        {"BT", {0x0F, 0xA3, 0xD8}, HostBit<T, host::Bt<T>>, FLAGBIT_CF, false},
        {"BTS", {0x0F, 0xAB, 0xD8}, HostBit<T, host::Bts<T>>, FLAGBIT_CF, false},
        {"BTR", {0x0F, 0xB3, 0xD8}, HostBit<T, host::Btr<T>>, FLAGBIT_CF, false},
        {"BTC", {0x0F, 0xBB, 0xD8}, HostBit<T, host::Btc<T>>, FLAGBIT_CF, false},
        {"BSF", {0x0F, 0xBC, 0xD8}, HostBit<T, host::Bsf<T>>, FLAGBIT_ZF, true},
        {"BSR", {0x0F, 0xBD, 0xD8}, HostBit<T, host::Bsr<T>>, FLAGBIT_ZF, true},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(::testing::Message() << op.name << " width " << sizeof(T) * 8);
        for (const T a : Operands<T>())
            for (const T b : Operands<T>())
                for (const uint8_t count : {1, 4, 15, 16, 17, 31}) {
                    // The bit instructions take nothing from CL, so one pass with count 1 is
                    // enough and the other five would repeat it.
                    if (op.code[1] != 0xA5 && op.code[1] != 0xAD && count != 1)
                        continue;
                    core_harness::ResetCpu();
                    core_harness::PlaceCode(0x1000, 0, WithSize<T>(op.code));
                    Accumulator<T>() = a;
                    if constexpr (sizeof(T) == 2)
                        reg_bx = b;
                    else
                        reg_ebx = b;
                    reg_cl = count;
                    ASSERT_TRUE(core_harness::RunUntilHalt(core).halted);
                    // The second opcode byte tells the kinds apart: A5 is SHLD and AD is SHRD,
                    // both with the count in CL.
                    const bool double_shift = op.code[1] == 0xA5 || op.code[1] == 0xAD;
                    if (double_shift) // the bit instructions are not translated yet
                        core_harness::ExpectTranslated(core);
                    uint32_t defined = op.defined;
                    if (double_shift) {
                        defined &= ~FLAGBIT_AF;
                        // OF is defined only for a shift by one position.
                        if (count != 1)
                            defined &= ~FLAGBIT_OF;
                        // With 16-bit operands this drops counts 17 and 31 but keeps 16, which is
                        // still defined. The skip comes after the run, so those counts must still
                        // halt and be translated.
                        if (count > sizeof(T) * 8)
                            continue; // result and flags undefined (Intel SDM vol. 2, SHLD)
                    }
                    // For BSF and BSR the roles swap: BX is the destination and AX the source. The
                    // host therefore starts from b and scans a.
                    T host_dst = op.dest_is_reg ? b : a;
                    const uint32_t host_flags = op.host(host_dst, op.dest_is_reg ? a : b, count);
                    if (op.dest_is_reg) {
                        if (a != 0) { // BSF/BSR leave the destination undefined for 0
                            EXPECT_EQ(
                                sizeof(T) == 2 ? uint32_t(reg_bx) : reg_ebx, uint32_t(host_dst));
                        }
                    } else {
                        EXPECT_EQ(Accumulator<T>(), host_dst)
                            << std::hex << +a << " " << +b << " " << +count;
                    }
                    // Checked for a zero source too: BSF and BSR then leave the destination
                    // undefined but still define ZF.
                    EXPECT_EQ(core_harness::Flags() & defined, host_flags & defined)
                        << std::hex << +a << " " << +b << " " << +count;
                }
    }
}

TEST(NormalCoreArithmetic, DoubleShiftsAndBitInstructionsMatchHost)
{
    for (const core_harness::InterpreterCore& core : core_harness::NormalCoreAndRecompiler()) {
        SCOPED_TRACE(core.name);
        CompareDoubleShiftsAndBitsWithHost<uint16_t>(core.run);
        CompareDoubleShiftsAndBitsWithHost<uint32_t>(core.run);
    }
}

// Results the design settles where the architecture does not ------------------

TEST(NormalCoreArithmetic, SettledResults)
{
    // A program of one or a few instructions with its start values and expected EAX. Flags count
    // only where flags_mask has a bit, so a mask of 0 leaves them unchecked.
    struct Case {
        std::vector<uint8_t> code;
        uint32_t eax, ebx, ecx;
        uint32_t flags_in;
        uint32_t eax_after;
        uint32_t flags_mask, flags_after;
        const char* why;
        bool translated = false; // the recompiler runs it as host code
    };
    // Some values traced: SHLD by 20 moves ABCDh in completely and then its top digit again,
    // giving BCDAh. RCR AL by 9 turns a ring of AL plus CF, nine bits, once round. DAA finds 19h +
    // 28h = 41h with AF set and adds 6. In the XADD case a wrong ZF would let the INC run and
    // leave 1 in AX.
    const Case cases[] = {
        {{0x0F, 0xA4, 0xD8, 20}, 0x1234, 0xABCD, 0, 0, 0xBCDA, 0, 0,
            "SHLD AX,BX,20 shifts the source in a second time", true},
        {{0x0F, 0xC8}, 0x12345678, 0, 0, 0, 0x12340000, 0, 0,
            "BSWAP with a 16-bit operand clears the low word"},
        {{0x66, 0x0F, 0xC8}, 0x12345678, 0, 0, 0, 0x78563412, 0, 0, "BSWAP EAX"},
        {{0xD3, 0xC0}, 0x8001, 0, 16, 0, 0x8001, FLAGBIT_CF | FLAGBIT_OF, FLAGBIT_CF,
            "ROL AX,16: AX unchanged, CF = bit 0, OF = bit 0 XOR bit 15", true},
        {{0xD2, 0xD8}, 0x55, 0, 9, FLAGBIT_CF, 0x55, FLAGBIT_CF, FLAGBIT_CF,
            "RCR AL by 9 changes nothing", true},
        {{0xD2, 0xF8}, 0x80, 0, 12, 0, 0xFF, FLAGBIT_CF, FLAGBIT_CF, "SAR AL,12 of 80h", true},
        {{0xD3, 0xE0}, 0x1234, 0, 0x20, FLAGBIT_ZF, 0x1234, 0x8D5, FLAGBIT_ZF,
            "SHL AX by 32 is a count of 0: flags untouched", true},
        {{0xF6, 0xE3}, 0, 7, 0, 0, 0, FLAGBIT_ZF | FLAGBIT_CF | FLAGBIT_OF, FLAGBIT_ZF,
            "MUL BL with AL 0 sets ZF, clears CF and OF", true},
        {{0x0F, 0xBC, 0xC3}, 0x1111, 0, 0, 0, 0x1111, FLAGBIT_ZF, FLAGBIT_ZF,
            "BSF AX with a zero source keeps AX and sets ZF"},
        {{0x04, 0x28, 0x27}, 0x19, 0, 0, 0, 0x47, FLAGBIT_CF | FLAGBIT_AF, FLAGBIT_AF,
            "DAA after 19h + 28h"},
        {{0xD5, 0x00}, 0x0705, 0, 0, 0, 0x0005, 0, 0, "AAD 0 keeps AL and clears AH"},
        {{0x0F, 0xC1, 0xD8, 0x74, 0x01, 0x40}, 0xFFFF, 1, 0, 0, 0x0000, 0, 0,
            "XADD: ZF is that of the sum, so JZ skips the INC"},
        {{0x0F, 0xB1, 0xD8}, 5, 9, 0, 0, 9, 0x8D5, FLAGBIT_ZF | FLAGBIT_PF,
            "CMPXCHG AX,BX: the accumulator equals the destination AX, which takes BX; "
            "the flags are those of CMP AX,AX"},
        {{0x0F, 0xA3, 0xD8}, 0x0001, 0x10, 0, 0, 0x0001, FLAGBIT_CF, FLAGBIT_CF,
            "BT AX,16 uses bit 0 (index modulo 16)"},
    };
    for (const core_harness::InterpreterCore& core : core_harness::NormalCoreAndRecompiler()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(core.name) + ": " + c.why);
            core_harness::ResetCpu();
            // The table holds BSWAP, XADD and CMPXCHG, which are invalid opcodes when the CPU kind
            // is 386, so the kind is set explicitly for each case.
            cpu_kind = CPUKIND_AUTO;
            std::vector<uint8_t> code = c.code;
            code.push_back(0xF4);
            core_harness::PlaceCode(0x1000, 0, code);
            reg_eax = c.eax, reg_ebx = c.ebx, reg_ecx = c.ecx;
            core_harness::SetFlags(c.flags_in);
            ASSERT_TRUE(core_harness::RunUntilHalt(core.run).halted);
            if (c.translated)
                core_harness::ExpectTranslated(core.run);
            // All 32 bits are compared, so a 16-bit instruction that disturbs the upper half
            // fails: BSWAP AX has to leave 1234h there.
            EXPECT_EQ(reg_eax, c.eax_after) << std::hex << reg_eax;
            // Only the core's side is masked, so flags_after may hold no bit outside flags_mask.
            EXPECT_EQ(core_harness::Flags() & c.flags_mask, c.flags_after);
        }
    }
}

// With a memory operand the bit index is signed and not reduced modulo 16, unlike the register
// form in SettledResults: -16 moves the address back one word and leaves bit 0.
TEST(NormalCoreArithmetic, BitTestOnMemoryMovesTheAddress)
{
    // BT [BX],AX with AX = FFF0h (-16) tests bit 0 of the word at BX - 2.
    for (const core_harness::InterpreterCore& core : core_harness::NormalCoreAndRecompiler()) {
        SCOPED_TRACE(core.name);
        core_harness::ResetCpu();
        core_harness::SetRealSegment(SEG_DS, 0x4000);
        MEM_WriteWord(0x40000 + 0x100 - 2, 0x0001);
        // The word at BX itself is clear, so a core that ignored the address step would read CF as
        // 0, and its BTS would set a bit here that the last check finds.
        MEM_WriteWord(0x40000 + 0x100, 0x0000);
        reg_bx = 0x100;
        reg_ax = 0xFFF0;
        core_harness::PlaceCode(0x1000, 0, {0x0F, 0xA3, 0x07, 0x0F, 0xAB, 0x07, 0xF4}); // BT; BTS
        ASSERT_TRUE(core_harness::RunUntilHalt(core.run).halted);
        // BTS runs last, so this is the CF it left. It finds the same bit set as BT did.
        EXPECT_TRUE(core_harness::Flags() & FLAGBIT_CF);
        EXPECT_EQ(MEM_ReadWord(0x40000 + 0x100 - 2), 0x0001) << "BTS of a set bit keeps it";
        EXPECT_EQ(MEM_ReadWord(0x40000 + 0x100), 0x0000);
    }
}

} // namespace
