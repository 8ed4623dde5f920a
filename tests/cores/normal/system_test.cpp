// Single-step execution, port and system instructions, CPU-level gates and the
// 486 additions on the normal core; the recompiler runs the tables that do not
// depend on the normal core's own cycle accounting.
#include <algorithm>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "recompiler/dynrec.h"
#include "support/core_harness.h"

namespace {

using core_harness::InterpreterCore;
using core_harness::PlaceCode;
using core_harness::RunSlice;
using core_harness::RunUntilHalt;
using core_harness::SetRealSegment;

// The tests derive linear code addresses from this segment: 1000:0200 is 10200h.
constexpr uint16_t CODE_SEG = 0x1000;
// Linear base of the real-mode stack segment 3000h. The tests start with SP at FFF0h, and a
// real-mode interrupt pushes flags, CS and IP, so the return IP of a first interrupt lands at
// FFEAh.
constexpr LinearAddress STACK_BASE = 0x30000;

// Many tests call SetUp again inside their loops, since one test body covers several cores and
// cases and each needs a fresh CPU. TearDown runs just once, after the whole body.
class NormalCoreSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_harness::ResetWithHaltingVectors();
        cpu_flag_mask = 0x240000;
    }
    // The CPU kind is a global that the level-gate test changes. Without this reset, later tests
    // would run on whichever kind the last case selected.
    void TearDown() override { cpu_kind = CPUKIND_AUTO; }
};

const std::vector<InterpreterCore>& Cores()
{
    return core_harness::NormalCoreAndRecompiler();
}

// The single-step wrapper each core hands a traced instruction to.
CoreRunFunction TrapStepOf(CoreRunFunction core)
{
    // Whatever is not the normal core is taken to be the recompiler, so a third core in the list
    // would need its own branch here.
    return core == CORENORMAL_Run ? CORENORMAL_RunTrapStep : DYNREC_RunTrapStep;
}

// The test drives two steps by hand: a slice in which POPF sets TF and installs the wrapper, then
// one call of that wrapper, which executes a NOP and raises the trap.
TEST_F(NormalCoreSystem, PopfSettingTrapFlagStepsOneInstruction)
{
    for (const InterpreterCore& core : Cores()) {
        SCOPED_TRACE(core.name);
        SetUp();
        // This is the word POPF will pop: TF plus bit 1, which always reads as one in the flags
        // register.
        MEM_WriteWord(STACK_BASE + 0xFFF0, FLAGBIT_TF | 0x2);
        PlaceCode(CODE_SEG, 0, {0x9D, 0x90, 0x90, 0x90});
        auto run = RunSlice(core.run, 10);
        EXPECT_EQ(cpu_active_core, TrapStepOf(core.run));
        EXPECT_EQ(reg_eip, 1u) << "POPF completes and ends the slice";
        EXPECT_EQ(run.cycles_left, 9);

        // The wrapper is called directly rather than through RunSlice, so the cycle budget must be
        // set here first.
        cpu_slice_cycles = 10;
        cpu_active_core();
        // Entering the vector 1 handler clears TF, so no further stepping is due and the ordinary
        // core is active again.
        EXPECT_EQ(cpu_active_core, core.run);
        EXPECT_EQ(segment_values[SEG_CS], 0xF000);
        EXPECT_EQ(reg_eip, 0x101u) << "vector 1 entered";
        // POPF left SP at FFF2h and the trap frame takes 6 bytes, which puts the return IP at
        // FFECh. Its value is 2: one byte of POPF and one of NOP.
        EXPECT_EQ(MEM_ReadWord(STACK_BASE + 0xFFEC), 2) << "returning after the NOP";
        EXPECT_EQ(cpu_slice_cycles, 9);
    }
}

// The ordinary core, not the wrapper, runs the transfer here. It has to notice TF after the
// transfer and end the slice before the first instruction at the target executes.
TEST_F(NormalCoreSystem, TransfersThatLeaveTrapFlagSetHandOverToTheWrapper)
{
    struct Case {
        std::vector<uint8_t> code;
        bool trap_after;
        const char* why;
    };
    const Case cases[] = {
        {{0xEA, 0x00, 0x02, 0x00, 0x10}, true, "far JMP with TF set"},
        {{0x9A, 0x00, 0x02, 0x00, 0x10}, true, "far CALL with TF set"},
        {{0xCF}, true, "IRET popping TF"},
        {{0xCB}, false, "RETF does not leave the loop"},
    };
    for (const InterpreterCore& core : Cores()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << core.name << ": " << c.why);
            SetUp();
            // IRET and RETF return to 1000:0200 with flags TF (IRET only).
            MEM_WriteWord(STACK_BASE + 0xFFF0, 0x0200);
            // IRET pops IP, CS and flags, while RETF pops only IP and CS. The same three words
            // thus serve both, and the TF bit in the third reaches the CPU through IRET alone.
            MEM_WriteWord(STACK_BASE + 0xFFF2, CODE_SEG);
            MEM_WriteWord(STACK_BASE + 0xFFF4, FLAGBIT_TF | 0x2);
            std::vector<uint8_t> code = c.code;
            PlaceCode(CODE_SEG, 0, code);
            // The NOPs give RETF enough code to use up its 10-cycle slice at the target.
            std::vector<uint8_t> target(256, 0x90);
            core_harness::WriteBytes((CODE_SEG << 4) + 0x200, target);
            // The far JMP and CALL need TF set beforehand. IRET must get it from the stack, and
            // RETF is the contrast case that runs with TF clear.
            if (c.code[0] != 0xCF && c.code[0] != 0xCB)
                core_harness::SetFlags(FLAGBIT_TF);
            const auto run = RunSlice(core.run, 10);
            if (c.trap_after) {
                EXPECT_EQ(reg_eip, 0x200u) << "the slice ends right after the transfer";
                EXPECT_EQ(run.cycles_left, 9);
            } else {
                // A negative count means the slice ran out on the NOPs instead of being ended by
                // the transfer.
                EXPECT_LT(run.cycles_left, 0);
            }
            EXPECT_EQ(cpu_active_core == TrapStepOf(core.run), c.trap_after);
            core_harness::ExpectTranslated(core.run, 0);
        }
    }
}

TEST_F(NormalCoreSystem, TrapStepRules)
{
    struct Case {
        std::vector<uint8_t> code;
        bool vector1;
        uint16_t eip_after; // EIP when no interrupt followed
        const char* why;
    };
    const Case cases[] = {
        {{0xCD, 0x21}, false, 0, "a software interrupt suppresses the trap"},
        {{0x8E, 0xD0, 0x89, 0xDC, 0x90}, true, 0,
            "MOV SS and the instruction after it are one step"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        // AX reloads SS with the same segment 3000h, so STACK_BASE remains valid after MOV SS,AX.
        // BX supplies the new SP.
        reg_ax = 0x3000;
        reg_bx = 0x1234;
        // A real-mode vector takes four bytes, offset first, so INT 21h is found at 84h and points
        // to 1000:0500.
        MEM_WriteWord(0x21 * 4, 0x0500);
        MEM_WriteWord(0x21 * 4 + 2, CODE_SEG);
        PlaceCode(CODE_SEG, 0, c.code);
        core_harness::SetFlags(FLAGBIT_TF);
        cpu_slice_cycles = 5;
        CORENORMAL_RunTrapStep();
        if (c.vector1) {
            EXPECT_EQ(reg_eip, 0x101u);
            EXPECT_EQ(reg_sp + 6, 0x1234) << "MOV SP,BX ran before vector 1";
            // The trap frame sits 6 bytes below the new SP, and its return IP is 4 because both
            // two-byte MOVs ran before the trap. A trap between them would have saved 2 and used
            // the old SP.
            EXPECT_EQ(MEM_ReadWord(STACK_BASE + 0x1234 - 6), 4);
        } else {
            EXPECT_EQ(reg_eip, 0x500u) << "in the INT 21h handler, no vector 1";
        }
    }

    // A callback executed while stepping returns its number after vector 1.
    SetUp();
    // The callback number is the little-endian word after FE 38, here 7.
    PlaceCode(CODE_SEG, 0, {0xFE, 0x38, 0x07, 0x00});
    core_harness::SetFlags(FLAGBIT_TF);
    cpu_slice_cycles = 0;
    EXPECT_EQ(CORENORMAL_RunTrapStep(), 7);
    EXPECT_EQ(reg_eip, 0x101u);
    EXPECT_EQ(cpu_slice_cycles, -1) << "a slice of 0 ends at -1";
}

TEST_F(NormalCoreSystem, PortInstructions)
{
    for (const InterpreterCore& core : Cores()) {
        SCOPED_TRACE(core.name);
        // Unclaimed ports read all ones; the immediate form zero-extends its port.
        SetUp();
        // Starting from 0 shows that the ones come from the port reads. The second read, IN
        // EAX,DX, fills all 32 bits.
        reg_eax = 0;
        PlaceCode(CODE_SEG, 0, {0xE4, 0x60, 0x66, 0xED, 0xF4});
        reg_dx = 0x3F0;
        ASSERT_TRUE(RunUntilHalt(core.run).halted);
        EXPECT_EQ(reg_eax, 0xFFFFFFFFu);
        core_harness::ExpectTranslated(core.run);
    }
}

// Faulting and fitting cases both end in a halt, either in the exception handler or at the
// appended HLT, so the entered vector is what tells them apart.
TEST_F(NormalCoreSystem, BoundAndDivideFaults)
{
    struct Case {
        std::vector<uint8_t> code;
        uint16_t ax, bx, cx, dx;
        int vector; // -1: no exception
        const char* why;
    };
    // The quotient has to fit the destination: 400h / 2 = 200h is too big for AL, while 400h / 8 =
    // 80h fits. For the signed case, -32768 / -1 = 32768 lies far beyond the AL maximum of 127.
    const Case cases[] = {
        {{0x62, 0x07}, 0xFFFF, 0x100, 0, 0, 5, "BOUND AX=-1 against 0..10"},
        {{0x62, 0x07}, 10, 0x100, 0, 0, -1, "BOUND at the upper bound"},
        {{0xF6, 0xF1}, 0x0400, 0, 2, 0, 0, "DIV CL: quotient 200h does not fit AL"},
        {{0xF6, 0xF9}, 0x8000, 0, 0xFF, 0, 0, "IDIV CL: -32768 / -1 does not fit"},
        {{0xF7, 0xF1}, 0, 0, 0, 0, 0, "DIV CX by zero"},
        {{0xD4, 0x00}, 5, 0, 0, 0, 0, "AAM 0"},
        {{0xF6, 0xF1}, 0x0400, 0, 8, 0, -1, "DIV CL that fits"},
    };
    for (const InterpreterCore& core : Cores()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << core.name << ": " << c.why);
            SetUp();
            SetRealSegment(SEG_DS, 0x4000);
            // BOUND reads two signed words at DS:BX, the lower bound and then the upper. Both
            // bounds are inclusive, so 10 passes, and FFFFh counts as -1 and fails.
            MEM_WriteWord(0x40100, 0);
            MEM_WriteWord(0x40102, 10);
            reg_ax = c.ax, reg_bx = c.bx, reg_cx = c.cx, reg_dx = c.dx;
            std::vector<uint8_t> code = c.code;
            code.push_back(0xF4);
            // Placing the code at 10h makes the saved IP a nonzero value that cannot be confused
            // with cleared memory.
            PlaceCode(CODE_SEG, 0x10, code);
            ASSERT_TRUE(RunUntilHalt(core.run).halted);
            EXPECT_EQ(core_harness::EnteredVector(), c.vector);
            if (c.vector >= 0) {
                // These exceptions are faults: the saved IP points at the instruction itself, not
                // after it, so a handler can restart it.
                EXPECT_EQ(MEM_ReadWord(STACK_BASE + 0xFFEA), 0x10) << "EIP on the instruction";
                EXPECT_EQ(reg_ax, c.ax) << "nothing written";
            }
        }
    }
}

TEST_F(NormalCoreSystem, CpuLevelGates)
{
    struct Case {
        std::vector<uint8_t> code;
        CpuKind kind;
        bool invalid;
        const char* why;
    };
    // Pairs such as CMPXCHG on a 386 and on a 486 pin down the level at which an opcode becomes
    // valid. The 0F 01 /5 form is the exception and stays invalid on both kinds tried.
    const Case cases[] = {
        {{0x0F, 0xB0, 0xC8}, CPUKIND_386, true, "CMPXCHG on a 386"},
        {{0x0F, 0xB0, 0xC8}, CPUKIND_486, false, "CMPXCHG on a 486"},
        {{0x0F, 0xC1, 0xC8}, CPUKIND_386_SLOW, true, "XADD on a 386"},
        {{0x0F, 0xC8}, CPUKIND_386, true, "BSWAP on a 386"},
        {{0x0F, 0x08}, CPUKIND_386, true, "INVD on a 386"},
        {{0x0F, 0x09}, CPUKIND_486, false, "WBINVD on a 486"},
        {{0x0F, 0x31}, CPUKIND_486, true, "RDTSC on a 486"},
        {{0x0F, 0x31}, CPUKIND_AUTO, false, "RDTSC with the automatic kind"},
        {{0x0F, 0x31}, CPUKIND_PENTIUM_SLOW, false, "RDTSC on a Pentium"},
        {{0x0F, 0x01, 0x28}, CPUKIND_386, true, "0F 01 /5 with a memory operand on a 386"},
        {{0x0F, 0x01, 0x28}, CPUKIND_PENTIUM_SLOW, true, "the same on a Pentium"},
    };
    for (const InterpreterCore& core : Cores()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << core.name << ": " << c.why);
            SetUp();
            cpu_kind = c.kind;
            std::vector<uint8_t> code = c.code;
            code.push_back(0xF4);
            PlaceCode(CODE_SEG, 0, code);
            ASSERT_TRUE(RunUntilHalt(core.run).halted);
            // Vector 6 is the invalid-opcode exception.
            EXPECT_EQ(core_harness::EnteredVector() == 6, c.invalid);
        }
    }
}

TEST_F(NormalCoreSystem, DescriptorTableRegisters)
{
    for (const InterpreterCore& core : Cores()) {
        SCOPED_TRACE(core.name);
        // LGDT with a 16-bit operand keeps 24 bits of the base; with 66 all 32.
        SetUp();
        SetRealSegment(SEG_DS, 0x4000);
        // In memory the operand is a 16-bit limit followed by a 32-bit base, both little-endian:
        // limit 00FFh, base 78563412h. The 16-bit LGDT drops the top byte and loads 563412h, while
        // the 32-bit LIDT keeps it.
        core_harness::WriteBytes(0x40000, {0xFF, 0x00, 0x12, 0x34, 0x56, 0x78});
        core_harness::WriteBytes(0x40010, {0, 0, 0, 0, 0, 0, 0, 0});
        PlaceCode(CODE_SEG, 0,
            {0x0F, 0x01, 0x16, 0x00, 0x00,          // LGDT [0]
                0x0F, 0x01, 0x06, 0x10, 0x00,       // SGDT [10h]
                0x66, 0x0F, 0x01, 0x1E, 0x00, 0x00, // LIDT [0] (32-bit)
                0x0F, 0x01, 0x4E, 0x18,             // SIDT [BP+18h] (SS = 3000h)
                0x0F, 0x01, 0xE3,                   // SMSW BX
                0x0F, 0x20, 0x00, 0xF4});           // MOV EAX,CR0 (mod 0)
        // With all bits set beforehand, the upper half of EBX still reads FFFFh only if SMSW BX
        // writes 16 bits.
        reg_ebx = 0xFFFFFFFF;
        ASSERT_TRUE(RunUntilHalt(core.run).halted);
        EXPECT_EQ(cpu_state.gdt_base, 0x563412u);
        EXPECT_EQ(cpu_state.gdt_limit, 0xFFu);
        EXPECT_EQ(MEM_ReadDword(0x40012), 0x00563412u) << "SGDT writes all four base bytes";
        EXPECT_EQ(cpu_state.idt_base, 0x78563412u);
        EXPECT_EQ(MEM_ReadWord(0x30018), 0x00FFu) << "SIDT through SS";
        EXPECT_EQ(MEM_ReadDword(0x3001A), 0x78563412u);
        EXPECT_EQ(reg_ebx, 0xFFFF0000u | (cpu_state.cr0 & 0xFFFF)) << "SMSW writes BX only";
        // The final MOV from CR0 has mod 0 in its ModRM byte, yet EAX is written as a register,
        // because these moves ignore the mod field.
        EXPECT_EQ(reg_eax, cpu_state.cr0);
        core_harness::ExpectTranslated(core.run, 3); // LGDT, LIDT and the HLT
    }
}

TEST_F(NormalCoreSystem, TimeStampCounterFollowsEmulatedTime)
{
    cpu_max_mode = true;
    cpu_cycles_per_tick = 10000;
    cpu_tick_cycles_left = 5000; // the slice below is carved from the tick
    // RDTSC; 100 NOPs; RDTSC into EBX:ECX by exchanging.
    std::vector<uint8_t> code(5 + 100 + 3, 0x90);
    const uint8_t head[] = {0x0F, 0x31, 0x66, 0x89, 0xC3}; // MOV EBX,EAX
    const uint8_t tail[] = {0x0F, 0x31, 0xF4};
    // The head and tail replace the two ends of a buffer of NOPs, leaving exactly 100 in the
    // middle. Those, the MOV EBX,EAX and one RDTSC make up the 102 cycles between the two reads.
    std::copy(std::begin(head), std::end(head), code.begin());
    std::copy(std::begin(tail), std::end(tail), code.end() - 3);
    PlaceCode(CODE_SEG, 0, code);
    ASSERT_TRUE(RunUntilHalt(CORENORMAL_Run, 5000).halted);
    cpu_max_mode = false;
    // 102 cycles charged from the first read to the second: 70000 * 102 / 10000.
    EXPECT_NEAR(double(reg_eax - reg_ebx), 714.0, 1.0);
}

// Because SetUp is virtual, the calls inside the test loops also pass through this override and
// return to protected mode for every case.
class NormalCoreSystemProtected : public NormalCoreSystem {
protected:
    void SetUp() override
    {
        // The base setup resets the CPU, so it has to come before the switch to protected mode.
        NormalCoreSystem::SetUp();
        core_harness::EnterProtectedMode(true);
    }
};

// Each instruction is run at ring 3 and must raise a general protection fault, vector 13, whose
// saved EIP points back at it.
TEST_F(NormalCoreSystemProtected, PrivilegedInstructionsAtCpl3)
{
    const std::vector<std::vector<uint8_t>> privileged = {
        {0xF4},                         // HLT
        {0x0F, 0x01, 0x15, 0, 0, 0, 0}, // LGDT [0]
        {0x0F, 0x00, 0xD0},             // LLDT AX
        {0x0F, 0x06},                   // CLTS
        {0x0F, 0x01, 0x38},             // INVLPG [EAX]
        {0x0F, 0x01, 0xD0},             // group 7 register form /2
        {0x0F, 0x22, 0xC0},             // MOV CR0,EAX
        {0x0F, 0x20, 0xD8},             // MOV EAX,CR3
        {0xEE},                         // OUT DX,AL, IOPL 0 and DX beyond the bitmap
        {0x66, 0xED},                   // IN AX,DX
    };
    for (const auto& code : privileged) {
        for (const InterpreterCore& core : Cores()) {
            SCOPED_TRACE(
                ::testing::Message() << core.name << ": " << ::testing::PrintToString(code));
            SetUp();
            // Ring 3: CS 2Bh, data 33h.
            CPU_SetSegGeneral(SEG_DS, core_harness::PM_USER_DATA);
            segment_values[SEG_CS] = core_harness::PM_USER_CODE;
            // The privilege level is set directly, without a real transfer to ring 3, and before
            // SS is loaded: a stack segment must have the same privilege level as the CPL, so a
            // ring 3 selector does not suit CPL 0.
            cpu_state.cpl = 3;
            CPU_SetSegGeneral(SEG_SS, core_harness::PM_USER_DATA);
            reg_esp = 0x7FF0;
            reg_eax = 0;
            reg_edx = 0x3F8;
            core_harness::PlaceProtectedCode(0x20000, code);
            ASSERT_TRUE(RunUntilHalt(core.run).halted);
            EXPECT_EQ(core_harness::EnteredProtectedVector(), 13);
            // The fault switches to the inner stack, whose top is 8FFF0h, and pushes SS, ESP,
            // EFLAGS, CS, EIP and an error code as dwords. EIP is the fifth, hence 5 * 4 = 20
            // bytes below the top.
            EXPECT_EQ(MEM_ReadDword(0x8FFF0 - 20), 0x20000u) << "EIP of the instruction";
        }
    }
}

TEST_F(NormalCoreSystemProtected, AccessRightsOfARejectedSelector)
{
    // LAR EAX, CX with a selector beyond the GDT: ZF clear, EAX unchanged.
    reg_eax = 0x12345678;
    // Selector 100h has index 32 (100h / 8).
    reg_ecx = 0x0100;
    // ZF starts set so that LAR has to clear it. The second run then begins with it clear and has
    // to set it.
    core_harness::SetFlags(FLAGBIT_ZF);
    core_harness::PlaceProtectedCode(0x20000, {0x0F, 0x02, 0xC1, 0xF4});
    ASSERT_TRUE(RunUntilHalt(CORENORMAL_Run).halted);
    EXPECT_EQ(reg_eax, 0x12345678u);
    EXPECT_FALSE(core_harness::Flags() & FLAGBIT_ZF);
    // ...and with the flat data selector: ZF set and the rights bytes.
    reg_ecx = core_harness::PM_DATA;
    // The code is placed again because the first run ended at its HLT and the second must start
    // from 20000h.
    core_harness::PlaceProtectedCode(0x20000, {0x0F, 0x02, 0xC1, 0xF4});
    ASSERT_TRUE(RunUntilHalt(CORENORMAL_Run).halted);
    EXPECT_TRUE(core_harness::Flags() & FLAGBIT_ZF);
    // LAR returns bits 8 to 23 of the descriptor's upper dword. 92h is the access byte of a
    // present, ring 0, writable data segment; C holds the granularity and 32-bit flags, and F is
    // the top nibble of the limit.
    EXPECT_EQ(reg_eax, 0x00CF9200u);
}

} // namespace
