// The instructions the 486 added (CMPXCHG, XADD, BSWAP), in every operand size
// and form, on every interpreter core (Intel SDM vol. 2). CMPXCHG sets the
// flags as CMP of the accumulator with the destination does.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/core_harness.h"

namespace {

// Runs each case as a tiny real-mode program on every interpreter core: the registers, DS and one
// dword of memory are loaded after a reset, the instruction runs up to a HLT, and registers,
// memory and flags are compared with a table worked out by hand. A second test runs the same
// opcodes with the CPU kind set to 386 and expects the invalid-opcode vector instead. All state is
// global, so every run starts with its own reset, and whatever a case needs must be set after
// that.
constexpr uint16_t CODE_SEG = 0x1000;
constexpr uint16_t DATA_SEG = 0x2000; // DS; the memory operand is at DS:0040h
constexpr LinearAddress OPERAND = 0x20040;
constexpr uint32_t ARITH_FLAGS
    = FLAGBIT_CF | FLAGBIT_PF | FLAGBIT_AF | FLAGBIT_ZF | FLAGBIT_SF | FLAGBIT_OF;

TEST(I486Instructions, RunAlikeOnEveryCore)
{
    // One instruction with its state before and after. XADD [BX], CX, for example, adds 0003h to
    // FFFEh: memory becomes 0001h with CF and AF set, and CX takes the old FFFEh.
    struct Case {
        std::vector<uint8_t> code;
        uint32_t eax, ecx, edx, memory; // before
        uint32_t eax_after, ecx_after, edx_after, memory_after;
        // Compared over all six flags, not just those the instruction changes. The 0 for BSWAP,
        // which alters no flags, therefore relies on the reset leaving them clear.
        uint32_t flags; // of the arithmetic six, after
        const char* why;
    };
    const Case cases[] = {
        {{0x0F, 0xB0, 0x0F}, 0x11, 0x22, 0, 0x11, 0x11, 0x22, 0, 0x22, FLAGBIT_ZF | FLAGBIT_PF,
            "CMPXCHG [BX], CL equal: CL stored"},
        {{0x0F, 0xB0, 0x0F}, 0x1280, 0x22, 0, 0x7F, 0x127F, 0x22, 0, 0x7F, FLAGBIT_OF | FLAGBIT_AF,
            "CMPXCHG [BX], CL unequal: AL loaded, flags of 80h - 7Fh"},
        {{0x0F, 0xB0, 0xCA}, 0x05, 0x09, 0x05, 0, 0x05, 0x09, 0x09, 0, FLAGBIT_ZF | FLAGBIT_PF,
            "CMPXCHG DL, CL"},
        {{0x0F, 0xB1, 0x0F}, 0x12341111, 0x5555AAAA, 0, 0xFFFF1111, 0x12341111, 0x5555AAAA, 0,
            0xFFFFAAAA, FLAGBIT_ZF | FLAGBIT_PF, "CMPXCHG [BX], CX equal: the high word stays"},
        {{0x0F, 0xB1, 0x0F}, 0x00000001, 0, 0, 0x00000002, 0x00000002, 0, 0, 0x00000002,
            FLAGBIT_CF | FLAGBIT_SF | FLAGBIT_PF | FLAGBIT_AF,
            "CMPXCHG [BX], CX unequal: AX loaded, only the low word"},
        {{0x66, 0x0F, 0xB1, 0x0F}, 0x80000000, 7, 0, 0x80000000, 0x80000000, 7, 0, 7,
            FLAGBIT_ZF | FLAGBIT_PF, "CMPXCHG [BX], ECX equal"},
        {{0x66, 0x0F, 0xB1, 0xD1}, 3, 4, 0, 0, 4, 4, 0, 0,
            FLAGBIT_CF | FLAGBIT_SF | FLAGBIT_AF | FLAGBIT_PF,
            "CMPXCHG ECX, EDX unequal: EAX loaded"},
        {{0x0F, 0xC1, 0x0F}, 0, 0x0003, 0, 0xFFFE, 0, 0xFFFE, 0, 0x0001, FLAGBIT_CF | FLAGBIT_AF,
            "XADD [BX], CX"},
        {{0x66, 0x0F, 0xCA}, 0, 0, 0x11223344, 0, 0, 0, 0x44332211, 0, 0, "BSWAP EDX"},
    };
    for (const core_harness::InterpreterCore& core : core_harness::InterpreterCores()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(core.name) + " core: " + c.why);
            core_harness::ResetWithHaltingVectors();
            core_harness::SetRealSegment(SEG_DS, DATA_SEG);
            // DS starts at 20000h, so BX becomes 0040h and [BX] reaches OPERAND.
            reg_ebx = OPERAND - (uint32_t(DATA_SEG) << 4);
            reg_eax = c.eax;
            reg_ecx = c.ecx;
            reg_edx = c.edx;
            // A whole dword is written and read back even for byte and word forms, so a store that
            // is too wide shows up in the upper bytes.
            MEM_WriteDword(OPERAND, c.memory);
            std::vector<uint8_t> code = c.code;
            code.push_back(0xF4);
            core_harness::PlaceCode(CODE_SEG, 0, code);
            ASSERT_TRUE(core_harness::RunUntilHalt(core.run, 10).halted);
            // A fault can also end in a halt, so the halt alone does not prove that the
            // instruction ran.
            EXPECT_EQ(core_harness::EnteredVector(), -1);
            EXPECT_EQ(reg_eax, c.eax_after);
            EXPECT_EQ(reg_ecx, c.ecx_after);
            EXPECT_EQ(reg_edx, c.edx_after);
            EXPECT_EQ(MEM_ReadDword(OPERAND), c.memory_after);
            EXPECT_EQ(core_harness::Flags() & ARITH_FLAGS, c.flags);
        }
    }
}

// Below the 486 they are invalid opcodes, on every core.
TEST(I486Instructions, InvalidOnA386)
{
    const std::vector<uint8_t> codes[]
        = {{0x0F, 0xB0, 0x0F}, {0x0F, 0xB1, 0x0F}, {0x0F, 0xC1, 0x0F}, {0x0F, 0xC8}};
    for (const core_harness::InterpreterCore& core : core_harness::InterpreterCores()) {
        for (const std::vector<uint8_t>& code : codes) {
            SCOPED_TRACE(std::string(core.name) + " core, opcode 0F " + std::to_string(code[1]));
            core_harness::ResetWithHaltingVectors();
            cpu_kind = CPUKIND_386;
            // No HLT follows the code here, because the run is expected to leave through the
            // exception vector.
            core_harness::PlaceCode(CODE_SEG, 0, code);
            core_harness::RunUntilHalt(core.run, 10);
            EXPECT_EQ(core_harness::EnteredVector(), int(EXC_INVALID_OPCODE));
        }
    }
}

} // namespace
