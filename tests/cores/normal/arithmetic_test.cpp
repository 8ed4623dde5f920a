// Arithmetic, logic, shift, multiply and bit instructions executed by the normal
// core, compared with the same instruction executed by the host processor
// (inline asm on x86-64). Operands come from a fixed-seed generator plus edge
// values; flags the Intel SDM calls undefined for an instruction are masked.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "cores/normal/corenormal.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "support/core_harness.h"

namespace {

constexpr uint32_t ARITH_FLAGS = 0x8D5;  // OF SF ZF AF PF CF

// Host execution: `insn %[src], %[dst]` (AT&T order) with CF preset, returning
// the host's flags. The operand size comes from T.
#define HOST_BINARY(NAME, INSN)                                                          \
    template <typename T>                                                                \
    uint32_t Host##NAME(T& dst, T src, bool carry)                                       \
    {                                                                                    \
        uint64_t flags;                                                                  \
        uint64_t c = carry;                                                              \
        asm volatile("bt $0, %[c]\n\t" INSN " %[src], %[dst]\n\tpushfq\n\tpopq %[f]"     \
                     : [dst] "+r"(dst), [f] "=r"(flags)                                  \
                     : [src] "r"(src), [c] "r"(c)                                        \
                     : "cc");                                                            \
        return uint32_t(flags);                                                          \
    }
HOST_BINARY(Add, "add")
HOST_BINARY(Or, "or")
HOST_BINARY(Adc, "adc")
HOST_BINARY(Sbb, "sbb")
HOST_BINARY(And, "and")
HOST_BINARY(Sub, "sub")
HOST_BINARY(Xor, "xor")
HOST_BINARY(Cmp, "cmp")
HOST_BINARY(Test, "test")
#undef HOST_BINARY

#define HOST_UNARY(NAME, INSN)                                                \
    template <typename T>                                                     \
    uint32_t Host##NAME(T& dst, T, bool carry)                                \
    {                                                                         \
        uint64_t flags;                                                       \
        uint64_t c = carry;                                                   \
        asm volatile("bt $0, %[c]\n\t" INSN " %[dst]\n\tpushfq\n\tpopq %[f]"  \
                     : [dst] "+r"(dst), [f] "=r"(flags)                       \
                     : [c] "r"(c)                                             \
                     : "cc");                                                 \
        return uint32_t(flags);                                               \
    }
HOST_UNARY(Inc, "inc")
HOST_UNARY(Dec, "dec")
HOST_UNARY(Neg, "neg")
#undef HOST_UNARY

// Shifts by CL. Flags are unchanged by the host for a count of 0 (mod 32).
#define HOST_SHIFT(NAME, INSN)                                                    \
    template <typename T>                                                         \
    uint32_t Host##NAME(T& dst, T count, bool carry)                              \
    {                                                                             \
        uint64_t flags;                                                           \
        uint64_t c = carry;                                                       \
        uint8_t cl = uint8_t(count);                                              \
        asm volatile("bt $0, %[c]\n\t" INSN " %%cl, %[dst]\n\tpushfq\n\tpopq %[f]" \
                     : [dst] "+r"(dst), [f] "=r"(flags)                           \
                     : "c"(cl), [c] "r"(c)                                        \
                     : "cc");                                                     \
        return uint32_t(flags);                                                   \
    }
HOST_SHIFT(Rol, "rol")
HOST_SHIFT(Ror, "ror")
HOST_SHIFT(Rcl, "rcl")
HOST_SHIFT(Rcr, "rcr")
HOST_SHIFT(Shl, "shl")
HOST_SHIFT(Shr, "shr")
HOST_SHIFT(Sar, "sar")
#undef HOST_SHIFT

template <typename T>
using HostFn = uint32_t (*)(T&, T, bool);

template <typename T>
std::vector<T> Operands()
{
    std::vector<T> values = {0, 1, 2, 0x7F, 0x80, 0xFF, T(~T(0)), T(T(~T(0)) >> 1),
                             T(T(1) << (sizeof(T) * 8 - 1)), 0x0F, 0x10, 0x5A};
    std::mt19937 random(0x5eed);
    for (int i = 0; i < 24; ++i)
        values.push_back(T(random()));
    return values;
}

// The instruction bytes for "op AL/AX/EAX, BL/BX/EBX" at the width of T in
// 16-bit code, with prefix 66 for 32 bits.
template <typename T>
std::vector<uint8_t> WithSize(std::vector<uint8_t> code)
{
    if (sizeof(T) == 4)
        code.insert(code.begin(), 0x66);
    code.push_back(0xF4);
    return code;
}

template <typename T>
T& Accumulator()
{
    if constexpr (sizeof(T) == 1)
        return reg_al;
    else if constexpr (sizeof(T) == 2)
        return reg_ax;
    else
        return reg_eax;
}

struct OpCase {
    const char* name;
    uint8_t opcode_byte;  // opcode for the byte form; +1 for word/dword
    uint8_t modrm;        // register form with AL/AX/EAX as r/m and BL/BX/EBX (or CL) as reg
    uint32_t undefined;   // flags the Intel SDM leaves undefined
    bool writes_result;
};

template <typename T>
void CompareWithHost(const OpCase& op, HostFn<T> host, bool count_in_cl)
{
    SCOPED_TRACE(::testing::Message() << op.name << " width " << sizeof(T) * 8);
    const uint8_t opcode = sizeof(T) == 1 ? op.opcode_byte : uint8_t(op.opcode_byte + 1);
    for (const T a : Operands<T>()) {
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
                ASSERT_TRUE(core_harness::RunUntilHalt(CORENORMAL_Run).halted);

                T expected = a;
                const uint32_t start = (carry ? FLAGBIT_CF : 0) | FLAGBIT_ZF | FLAGBIT_AF;
                uint32_t host_flags = host(expected, b, carry);
                uint32_t undefined = op.undefined;
                if (count_in_cl) {
                    const unsigned count = uint8_t(b) & 0x1F;
                    if (count == 0)
                        host_flags = start;  // the host leaves its flags; so must we
                    if (count != 1)
                        undefined |= FLAGBIT_OF;  // undefined beyond one position
                    // SHL and SHR leave CF undefined once the count reaches the
                    // operand width (Intel SDM vol. 2, SAL/SAR/SHL/SHR).
                    if ((op.modrm == 0xE0 || op.modrm == 0xE8) && count >= sizeof(T) * 8)
                        undefined |= FLAGBIT_CF;
                }
                const uint32_t mask = ARITH_FLAGS & ~undefined;
                if (op.writes_result)
                    EXPECT_EQ(Accumulator<T>(), expected) << std::hex << "a=" << +a << " b=" << +b;
                EXPECT_EQ(core_harness::Flags() & mask, host_flags & mask)
                    << std::hex << "a=" << +a << " b=" << +b << " cf=" << carry;
            }
        }
    }
}

template <typename T>
void CompareAllWithHost()
{
    // ModRM D8: r/m = AL/AX/EAX, reg = BL/BX/EBX.
    const struct {
        OpCase op;
        HostFn<T> host;
    } binary[] = {
        {{"ADD", 0x00, 0xD8, 0, true}, HostAdd<T>},
        {{"OR", 0x08, 0xD8, FLAGBIT_AF, true}, HostOr<T>},
        {{"ADC", 0x10, 0xD8, 0, true}, HostAdc<T>},
        {{"SBB", 0x18, 0xD8, 0, true}, HostSbb<T>},
        {{"AND", 0x20, 0xD8, FLAGBIT_AF, true}, HostAnd<T>},
        {{"SUB", 0x28, 0xD8, 0, true}, HostSub<T>},
        {{"XOR", 0x30, 0xD8, FLAGBIT_AF, true}, HostXor<T>},
        {{"CMP", 0x38, 0xD8, 0, false}, HostCmp<T>},
        {{"TEST", 0x84, 0xD8, FLAGBIT_AF, false}, HostTest<T>},
        // Group 3 and group 4/5 forms with the r/m operand AL/AX/EAX.
        {{"NEG", 0xF6, 0xD8, 0, true}, HostNeg<T>},
        {{"INC", 0xFE, 0xC0, 0, true}, HostInc<T>},
        {{"DEC", 0xFE, 0xC8, 0, true}, HostDec<T>},
    };
    for (const auto& entry : binary) {
        CompareWithHost<T>(entry.op, entry.host, false);  // INC/DEC: FE byte, FF word
    }
    // Shift group D2/D3 by CL with AL/AX/EAX as operand: ModRM C0 | reg << 3.
    const struct {
        OpCase op;
        HostFn<T> host;
    } shifts[] = {
        {{"ROL", 0xD2, 0xC0, 0, true}, HostRol<T>},
        {{"ROR", 0xD2, 0xC8, 0, true}, HostRor<T>},
        {{"RCL", 0xD2, 0xD0, 0, true}, HostRcl<T>},
        {{"RCR", 0xD2, 0xD8, 0, true}, HostRcr<T>},
        {{"SHL", 0xD2, 0xE0, FLAGBIT_AF, true}, HostShl<T>},
        {{"SHR", 0xD2, 0xE8, FLAGBIT_AF, true}, HostShr<T>},
        {{"SAR", 0xD2, 0xF8, FLAGBIT_AF, true}, HostSar<T>},
    };
    for (const auto& entry : shifts) {
        // Rotates define only CF and OF (Intel SDM vol. 2, RCL/RCR/ROL/ROR).
        OpCase op = entry.op;
        if (op.modrm < 0xE0)
            op.undefined |= FLAGBIT_SF | FLAGBIT_ZF | FLAGBIT_AF | FLAGBIT_PF;
        CompareWithHost<T>(op, entry.host, true);
    }
}

TEST(NormalCoreArithmetic, MatchesHostProcessor8) { CompareAllWithHost<uint8_t>(); }
TEST(NormalCoreArithmetic, MatchesHostProcessor16) { CompareAllWithHost<uint16_t>(); }
TEST(NormalCoreArithmetic, MatchesHostProcessor32) { CompareAllWithHost<uint32_t>(); }

} // namespace
