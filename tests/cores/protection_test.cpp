// Protected-mode rules that every interpreter core must get right, checked
// through the cores on the harness's protected-mode machine; the expected
// values follow the rules of the Intel SDM vol. 2 (POP, JMP, CALL, INT n, IRET,
// RET) and vol. 3 (chapter 5, protection; chapter 6, interrupt handling).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/core_harness.h"

namespace {

using core_harness::PM_CODE32;
using core_harness::PM_DATA;
using core_harness::PM_DATA16;
using core_harness::PM_DATA16_BASE;

constexpr LinearAddress CODE = 0x40000;

// Descriptors the tests add after the harness's GDT entries.
constexpr uint16_t GATE_SEL = 0x48;    // a call gate
constexpr uint16_t CONFORM0 = 0x50;    // readable conforming code, DPL 0
constexpr uint16_t CODE16_HIGH = 0x58; // 16-bit code, DPL 0, base 0

class Protection : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_harness::ResetCpu();
        cpu_kind = CPUKIND_486;
        core_harness::EnterProtectedMode(true);
        SetGdtEntry(CONFORM0, 0x9E, true);
        SetGdtEntry(CODE16_HIGH, 0x9A, false);
        cpu_state.gdt_limit = 0x5F;
    }
    // A flat segment descriptor (base 0, 4 GB) with the given access byte.
    static void SetGdtEntry(uint16_t selector, uint8_t access, bool big)
    {
        const LinearAddress at = cpu_state.gdt_base + selector;
        MEM_WriteDword(at, 0x0000FFFF);
        MEM_WriteDword(at + 4, 0x008F0000u | (uint32_t(access) << 8) | (big ? 0x00400000u : 0));
    }
    // A gate descriptor: offset, selector, type with DPL and present bits.
    static void WriteGate(LinearAddress at, uint32_t offset, uint16_t selector, uint16_t access)
    {
        MEM_WriteDword(at, (uint32_t(selector) << 16) | (offset & 0xFFFF));
        MEM_WriteDword(at + 4, (offset & 0xFFFF0000u) | access);
    }
    static void EnterRing3()
    {
        segment_values[SEG_CS] = core_harness::PM_USER_CODE;
        cpu_state.cpl = 3;
        for (const SegmentIndex s : {SEG_DS, SEG_ES, SEG_SS})
            segment_values[s] = core_harness::PM_USER_DATA;
        reg_esp = 0x7F000;
    }
    static void EnterVirtual8086()
    {
        core_harness::SetFlags(FLAGBIT_VM | FLAGBIT_IOPL);
        cpu_state.cpl = 3;
        cpu_state.code_big = false;
        CPU_SetStackSize(false);
        for (const SegmentIndex s : {SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS}) {
            segment_values[s] = 0x4000;
            segment_bases[s] = 0x40000;
        }
        reg_esp = 0xFFF0;
    }
    // The error code on top of the handler's stack, once the halting handler
    // of a fault has run.
    static uint32_t ErrorCode() { return MEM_ReadDword(segment_bases[SEG_SS] + reg_esp); }
};

// The stack pointer after POP SS moves by the size of the stack the selector
// came from, not by the size of the stack it names.
TEST_F(Protection, PopSsMovesTheOldStackPointer)
{
    struct Case {
        std::vector<uint8_t> code;
        uint16_t old_ss, new_ss;
        uint32_t esp, esp_after;
        const char* why;
    };
    const Case cases[] = {
        {{0x17}, PM_DATA16, PM_DATA, 0x1234FFFC, 0x12340000,
            "a 32-bit POP SS from a 16-bit stack wraps SP and keeps the upper half"},
        {{0x66, 0x17}, PM_DATA16, PM_DATA, 0x1234FFFE, 0x12340000,
            "a 16-bit POP SS from a 16-bit stack"},
        {{0x66, 0x17}, PM_DATA, PM_DATA16, 0x0009FFFE, 0x000A0000,
            "a 16-bit POP SS from a 32-bit stack moves all of ESP"},
        {{0x17}, PM_DATA16, PM_DATA16, 0x5678FFFC, 0x56780000, "a 16-bit stack to itself"},
    };
    for (const core_harness::InterpreterCore& core : core_harness::InterpreterCores()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(core.name) + " core: " + c.why);
            SetUp();
            segment_values[SEG_SS] = c.old_ss;
            segment_bases[SEG_SS] = c.old_ss == PM_DATA16 ? PM_DATA16_BASE : 0;
            CPU_SetStackSize(c.old_ss != PM_DATA16);
            reg_esp = c.esp;
            const LinearAddress top
                = segment_bases[SEG_SS] + (c.esp & (c.old_ss == PM_DATA16 ? 0xFFFF : ~0u));
            MEM_WriteDword(top, c.new_ss);
            std::vector<uint8_t> code = c.code;
            code.push_back(0xF4);
            core_harness::PlaceProtectedCode(CODE, code);
            ASSERT_TRUE(core_harness::RunUntilHalt(core.run, 10).halted);
            EXPECT_EQ(reg_eip, CODE + code.size());
            EXPECT_EQ(segment_values[SEG_SS], c.new_ss);
            EXPECT_EQ(cpu_state.stack_big, c.new_ss != PM_DATA16);
            EXPECT_EQ(reg_esp, c.esp_after);
        }
    }
}

// Direct far JMP and CALL to a code segment (Intel SDM vol. 2, JMP and CALL):
// non-conforming code needs RPL <= CPL and DPL = CPL, conforming code DPL <=
// CPL; otherwise #GP(selector), before anything changes.
TEST_F(Protection, FarJumpAndCallCheckPrivilege)
{
    struct Case {
        bool ring3;
        std::vector<uint8_t> code; // at CODE
        int vector;                // entered, or -1: the transfer completed
        uint32_t error;
        uint16_t cs; // CS after a completed transfer
        const char* why;
    };
    const Case cases[] = {
        {true, {0xEA, 0x00, 0x10, 0x04, 0x00, 0x18, 0x00}, 13, 0x18, 0,
            "ring 3 jumps to DPL 0 code"},
        {true, {0x9A, 0x00, 0x10, 0x04, 0x00, 0x18, 0x00}, 13, 0x18, 0,
            "ring 3 calls DPL 0 code directly"},
        {true, {0xEA, 0x00, 0x10, 0x04, 0x00, 0x28, 0x00}, -1, 0, 0x2B,
            "ring 3 to its own code with RPL 0: RPL becomes 3"},
        {true, {0xEA, 0x00, 0x10, 0x04, 0x00, 0x50, 0x00}, -1, 0, 0x53,
            "ring 3 to conforming DPL 0 code stays at ring 3"},
        {false, {0xEA, 0x00, 0x10, 0x04, 0x00, 0x2B, 0x00}, 13, 0x28, 0,
            "ring 0 jumps to DPL 3 code"},
        {false, {0xEA, 0x00, 0x10, 0x04, 0x00, 0x1B, 0x00}, 13, 0x18, 0, "RPL 3 to DPL 0 code"},
    };
    for (const core_harness::InterpreterCore& core : core_harness::InterpreterCores()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(core.name) + " core: " + c.why);
            SetUp();
            if (c.ring3)
                EnterRing3();
            std::vector<uint8_t> code = c.code;
            code.push_back(0xF4);
            core_harness::PlaceProtectedCode(CODE, code);
            core_harness::RunSlice(core.run, 1);
            if (c.vector < 0) {
                EXPECT_EQ(reg_eip, 0x41000u);
                EXPECT_EQ(segment_values[SEG_CS], c.cs);
                EXPECT_EQ(cpu_state.cpl, c.cs & 3u);
                continue;
            }
            ASSERT_TRUE(core_harness::RunUntilHalt(core.run, 10).halted);
            EXPECT_EQ(core_harness::EnteredProtectedVector(), c.vector);
            EXPECT_EQ(ErrorCode(), c.error);
            EXPECT_EQ(MEM_ReadDword(segment_bases[SEG_SS] + reg_esp + 4), CODE)
                << "the fault returns to the transfer";
        }
    }
}

// A 16-bit (286) interrupt, trap or call gate holds only the low word of its
// offset (Intel SDM vol. 2, INT n and CALL: "tempEIP AND FFFFH").
TEST_F(Protection, SixteenBitGatesUseTheLowWordOfTheOffset)
{
    struct Case {
        std::vector<uint8_t> code;
        uint16_t gate_access;
        bool idt;
        uint32_t lands; // EIP after the HLT there
        const char* why;
    };
    const Case cases[] = {
        {{0xCD, 0x40}, 0xE600, true, 0x5001, "INT through a 16-bit interrupt gate"},
        {{0xCD, 0x40}, 0xE700, true, 0x5001, "INT through a 16-bit trap gate"},
        {{0xCD, 0x40}, 0xEE00, true, 0xAB5001, "a 32-bit gate uses all 32 bits"},
        {{0x9A, 0, 0, 0, 0, 0x48, 0}, 0x8400, false, 0x5001, "CALL through a 16-bit call gate"},
        {{0xEA, 0, 0, 0, 0, 0x48, 0}, 0x8400, false, 0x5001, "JMP through a 16-bit call gate"},
        {{0x9A, 0, 0, 0, 0, 0x48, 0}, 0x8C00, false, 0xAB5001, "a 32-bit call gate"},
    };
    for (const core_harness::InterpreterCore& core : core_harness::InterpreterCores()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(core.name) + " core: " + c.why);
            SetUp();
            const LinearAddress gate
                = c.idt ? cpu_state.idt_base + 0x40 * 8 : cpu_state.gdt_base + GATE_SEL;
            WriteGate(gate, 0x00AB5000, c.idt ? PM_CODE32 : CODE16_HIGH, c.gate_access);
            core_harness::WriteBytes(0x5000, {0xF4});
            core_harness::WriteBytes(0xAB5000, {0xF4});
            std::vector<uint8_t> code = c.code;
            code.push_back(0xF4);
            core_harness::PlaceProtectedCode(CODE, code);
            ASSERT_TRUE(core_harness::RunUntilHalt(core.run, 10).halted);
            EXPECT_EQ(reg_eip, c.lands);
        }
    }
}

// INT n to a handler less privileged than CPL, and INT out of virtual-8086
// mode, which must reach a non-conforming code segment of DPL 0 (Intel SDM
// vol. 2, INT n): otherwise #GP(selector), EXT clear for INT n.
TEST_F(Protection, InterruptHandlerPrivilege)
{
    struct Case {
        bool v86;
        uint16_t handler_cs;
        int vector;     // entered
        uint32_t error; // for #GP
        const char* why;
    };
    const Case cases[] = {
        {false, core_harness::PM_USER_CODE, 13, 0x28, "ring 0 INT to a DPL 3 handler"},
        {false, CONFORM0, 0x40, 0, "ring 0 INT to conforming DPL 0 code"},
        {true, PM_CODE32, 0x40, 0, "V86 INT to DPL 0 code: a stack switch to ring 0"},
        {true, CONFORM0, 13, 0x50, "V86 INT to conforming code"},
        {true, core_harness::PM_USER_CODE, 13, 0x28, "V86 INT to DPL 3 code"},
    };
    for (const core_harness::InterpreterCore& core : core_harness::InterpreterCores()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(core.name) + " core: " + c.why);
            SetUp();
            WriteGate(cpu_state.idt_base + 0x40 * 8, 0xF0100 + 0x40, c.handler_cs, 0xEE00);
            if (c.v86) {
                EnterVirtual8086();
                core_harness::WriteBytes(0x40100, {0xCD, 0x40, 0xF4});
                reg_eip = 0x100;
            } else {
                core_harness::PlaceProtectedCode(CODE, {0xCD, 0x40, 0xF4});
            }
            ASSERT_TRUE(core_harness::RunUntilHalt(core.run, 10).halted);
            EXPECT_EQ(int(reg_eip) - 0xF0101, c.vector);
            if (c.vector == 13) {
                EXPECT_EQ(ErrorCode(), c.error);
                continue;
            }
            EXPECT_EQ(cpu_state.cpl, 0u);
            EXPECT_EQ(reg_flags & FLAGBIT_VM, 0u);
            if (c.v86) {
                EXPECT_EQ(reg_esp, 0x8FFF0u - 36) << "GS FS DS ES SS ESP EFLAGS CS EIP";
                EXPECT_EQ(segment_values[SEG_DS], 0);
                EXPECT_EQ(MEM_ReadDword(reg_esp + 8) & FLAGBIT_VM, FLAGBIT_VM);
            }
        }
    }
}

// Returns and jumps the cores hand to the CPU with a target it must refuse:
// the exceptions of a 386 instead of an end of the run.
TEST_F(Protection, RefusedTransfersRaiseExceptions)
{
    struct Case {
        std::vector<uint8_t> code;
        std::vector<uint32_t> stack; // dwords at ESP
        int vector;
        uint32_t error;
        const char* why;
    };
    const Case cases[] = {
        {{0xCF}, {0x1000, PM_DATA, 2}, 13, PM_DATA, "IRETD to a data segment"},
        {{0xCF}, {0x1000, 0, 2}, 13, 0, "IRETD to the null selector"},
        {{0xCB}, {0x1000, 0x38}, 13, 0x38, "RETF to a TSS"},
        {{0xCB}, {0x1000, core_harness::PM_USER_CODE, 0x2000, PM_DATA}, 13, PM_DATA,
            "RETF to ring 3 on a ring-0 stack"},
        {{0xEA, 0, 0, 0, 0, 0x38, 0}, {}, 13, 0x38, "JMP to the busy TSS"},
        {{0xEA, 0, 0, 0, 0, 0x10, 0}, {}, 13, 0x10, "JMP to data"},
        {{0x9A, 0, 0, 0, 0, 0x00, 0}, {}, 13, 0, "CALL to the null selector"},
    };
    for (const core_harness::InterpreterCore& core : core_harness::InterpreterCores()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(core.name) + " core: " + c.why);
            SetUp();
            reg_esp = 0x9FF00;
            for (size_t i = 0; i < c.stack.size(); ++i)
                MEM_WriteDword(reg_esp + 4 * uint32_t(i), c.stack[i]);
            std::vector<uint8_t> code = c.code;
            code.push_back(0xF4);
            core_harness::PlaceProtectedCode(CODE, code);
            ASSERT_TRUE(core_harness::RunUntilHalt(core.run, 10).halted);
            EXPECT_EQ(core_harness::EnteredProtectedVector(), c.vector);
            EXPECT_EQ(ErrorCode(), c.error);
            EXPECT_EQ(reg_esp, 0x9FF00u - 16) << "the stack pointer of the refused instruction";
            EXPECT_EQ(MEM_ReadDword(reg_esp + 4), CODE) << "the fault returns to it";
        }
    }
}

} // namespace
