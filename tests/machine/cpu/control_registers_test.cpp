// Flag, I/O-permission, control/debug/test-register, CPUID and HLT operations.
// Rules from the Intel SDM vol. 2 (CLI, STI, POPF, PUSHF, MOV CR/DR, LMSW,
// CPUID) and vol. 3 (20.2 I/O permission bit map, 2.5 control registers).
#include "machine/cpu/control_registers.h"

#include <string>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "recompiler/block_exit.h"
#include "recompiler/code_cache.h"
#include "recompiler/dynrec.h"
#include "recompiler/dynrec_stats.h"
#include "support/pm_fixture.h"

using namespace pm_fixture;

namespace {

// Calls the CPU's privileged operations directly and checks their effect on global CPU state:
// flags, control registers, ESP, the pending exception and the active core. The table-driven tests
// enter a known mode for each row, then override globals such as the CPU kind, run the operation
// and compare. The mode has to be entered first, because entering it sets up the state that the
// overrides adjust. For the operations that can fault, a true result means an exception is pending
// and the instruction did not complete; CPU_Identify is the reverse. Tests that install an active
// core set it back to null at the end.
enum class Mode { Real, Protected, V86 };

// Puts the CPU in `mode` at `cpl` (V86 is always 3) with IOPL `iopl` and `flags`.
void Enter(Mode mode, uint32_t cpl, uint32_t iopl, uint32_t flags = 0)
{
    switch (mode) {
    case Mode::Real:
        ResetReal();
        break;
    case Mode::Protected:
        EnterProtected(cpl);
        break;
    case Mode::V86:
        EnterV86(0x2000, 0x3000, 0x100);
        break;
    }
    // Runs after the mode is entered, and keeps only VM from the flags that left behind; dropping
    // VM here would take the CPU out of V86 mode. IOPL occupies bits 12-13, so an `iopl` of 3 adds
    // 0x3000.
    SetFlags((Flags() & FLAGBIT_VM) | (iopl << 12) | flags);
}

const char* ModeName(Mode mode)
{
    return mode == Mode::Real ? "real" : mode == Mode::Protected ? "protected" : "v86";
}

} // namespace

TEST(InterruptFlag, CliAndStiFollowIoplAndMode)
{
    struct Case {
        Mode mode;
        uint32_t cpl, iopl;
        bool allowed;
    };
    // The CPL 1, IOPL 1 row shows that the rule compares the two levels rather than singling out
    // ring 0. V86 runs at CPL 3, so there only IOPL 3 permits the change.
    const Case cases[] = {
        {Mode::Real, 0, 0, true},
        {Mode::Protected, 3, 3, true},
        {Mode::Protected, 3, 2, false},
        {Mode::Protected, 1, 1, true},
        {Mode::V86, 3, 3, true},
        {Mode::V86, 3, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(ModeName(c.mode)) + " cpl " + std::to_string(c.cpl) + " iopl "
            + std::to_string(c.iopl));
        Enter(c.mode, c.cpl, c.iopl, FLAGBIT_IF);
        // The result is true when the instruction faulted, hence the negation. A refused CLI must
        // also leave IF set.
        EXPECT_EQ(CPU_ClearInterruptFlag(), !c.allowed);
        EXPECT_EQ(Flags() & FLAGBIT_IF, c.allowed ? 0u : FLAGBIT_IF);
        if (!c.allowed) {
            EXPECT_EQ(cpu_state.exception_number, uint32_t(EXC_GENERAL_PROTECTION));
            EXPECT_EQ(cpu_state.exception_error, 0u);
        }
        // Clears IF directly, so that STI starts from a clear flag even in the rows where CLI was
        // refused and left it set.
        SetFlags(Flags() & ~FLAGBIT_IF);
        EXPECT_EQ(CPU_SetInterruptFlag(), !c.allowed);
        EXPECT_EQ(Flags() & FLAGBIT_IF, c.allowed ? FLAGBIT_IF : 0u);
    }
}

TEST(FlagsWord, PopfMasks)
{
    struct Case {
        Mode mode;
        uint32_t cpl, iopl;
        bool operand_32;
        uint32_t popped;
        // Complete flags image, compared for equality, so a bit wrongly kept is caught as well as
        // one wrongly dropped. The 2 in each row is reserved bit 1, which reads as one whatever
        // was popped.
        uint32_t expected; // flags afterwards
        const char* why;
    };
    const uint32_t if_iopl = FLAGBIT_IF | 0x3000;
    // In the third row the popped word holds IF, IOPL 3 and ZF, but at ring 3 with IOPL 0 only ZF
    // gets through, giving ZF | 2. Such a POPF drops the protected bits without faulting, unlike
    // V86 with a low IOPL.
    const Case cases[] = {
        {Mode::Real, 0, 0, false, if_iopl | FLAGBIT_CF, if_iopl | FLAGBIT_CF | 2, "real mode: all"},
        {Mode::Protected, 0, 0, false, if_iopl, if_iopl | 2, "ring 0 changes IF and IOPL"},
        {Mode::Protected, 3, 0, false, if_iopl | FLAGBIT_ZF, FLAGBIT_ZF | 2,
            "ring 3, IOPL 0: neither IF nor IOPL"},
        {Mode::Protected, 3, 3, false, FLAGBIT_IF, FLAGBIT_IF | 0x3000 | 2,
            "ring 3, IOPL 3: IF but not IOPL"},
        {Mode::V86, 3, 3, false, FLAGBIT_IF, FLAGBIT_VM | FLAGBIT_IF | 0x3000 | 2,
            "V86 with IOPL 3: IOPL and VM stay"},
        {Mode::Protected, 0, 0, true, FLAGBIT_VM | FLAGBIT_RF | FLAGBIT_AC | FLAGBIT_ID,
            FLAGBIT_AC | FLAGBIT_ID | 2, "POPFD: VM and RF never, AC and ID on the 486"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Enter(c.mode, c.cpl, c.iopl);
        // Taken before the push, so the later comparison proves that the pop removed as many bytes
        // as were pushed: four for a 32-bit operand, two otherwise.
        const uint32_t esp = reg_esp;
        if (c.operand_32)
            CPU_PushDword(c.popped);
        else
            CPU_PushWord(uint16_t(c.popped));
        EXPECT_FALSE(CPU_PopFlags(c.operand_32));
        EXPECT_EQ(Flags(), c.expected);
        EXPECT_EQ(reg_esp, esp);
    }
}

TEST(FlagsWord, AlignmentCheckBitsByCpuKind)
{
    // A 16-bit POPF clears AC on the 486; a 386 never sets it.
    Enter(Mode::Real, 0, 0, FLAGBIT_AC);
    // AC is bit 18, outside the 16-bit image being popped, so its clearing is an effect of the
    // instruction and not of the popped value.
    CPU_PushWord(0);
    CPU_PopFlags(false);
    EXPECT_EQ(Flags() & FLAGBIT_AC, 0u);

    Enter(Mode::Real, 0, 0);
    cpu_kind = CPUKIND_386;
    // A mask of 0 goes with the 386 kind: the popped AC and ID bits both disappear and only
    // reserved bit 1 is left, giving 2.
    cpu_flag_mask = 0;
    CPU_PushDword(FLAGBIT_AC | FLAGBIT_ID);
    CPU_PopFlags(true);
    EXPECT_EQ(Flags(), 2u);
}

TEST(FlagsWord, V86WithLowIoplRefusesPushfAndPopf)
{
    Enter(Mode::V86, 3, 0);
    const uint32_t esp = reg_esp;
    // Both operations have to fault before they touch the stack, which is why ESP still has its
    // starting value after the pair.
    EXPECT_TRUE(CPU_PushFlags(false));
    EXPECT_TRUE(CPU_PopFlags(false));
    EXPECT_EQ(cpu_state.exception_number, uint32_t(EXC_GENERAL_PROTECTION));
    EXPECT_EQ(reg_esp, esp) << "nothing pushed or popped";
}

TEST(FlagsWord, PushfdHidesVmAndRf)
{
    Enter(Mode::V86, 3, 3, FLAGBIT_RF | FLAGBIT_CF);
    EXPECT_FALSE(CPU_PushFlags(true));
    // The dword on the stack is 0x3003: CF, the reserved bit and IOPL 3. RF and VM are bits 16 and
    // 17, so they have to be masked out of the 32-bit image, while the 16-bit push below cannot
    // hold them at all.
    EXPECT_EQ(StackDwords(1)[0], FLAGBIT_CF | 0x3000 | 2);
    EXPECT_FALSE(CPU_PushFlags(false));
    EXPECT_EQ(StackWords(1)[0], FLAGBIT_CF | 0x3000 | 2);
}

TEST(IoPermission, BitmapRules)
{
    struct Case {
        Mode mode;
        uint32_t cpl, iopl;
        uint32_t port, width;
        uint16_t map_offset; // TSS offset 102
        bool allowed;
        const char* why;
    };
    // In every row the bit of port 3F9h is set in the bitmap.
    const Case cases[] = {
        {Mode::Real, 0, 0, 0x3F9, 1, 0x68, true, "real mode never tests"},
        {Mode::Protected, 3, 3, 0x3F9, 1, 0x68, true, "IOPL at least CPL"},
        {Mode::Protected, 3, 0, 0x3F8, 1, 0x68, true, "a clear bit"},
        {Mode::Protected, 3, 0, 0x3F9, 1, 0x68, false, "a set bit"},
        {Mode::Protected, 3, 0, 0x3F8, 2, 0x68, false, "a word covers the next port"},
        {Mode::V86, 3, 3, 0x3F9, 1, 0x68, false, "V86 tests the bitmap even with IOPL 3"},
        {Mode::V86, 3, 3, 0x3FF, 2, 0x68, true, "the word read spans into the next byte"},
        {Mode::V86, 3, 3, 0x3F8, 1, 0xF000, false, "a bitmap offset beyond the TSS limit"},
        {Mode::Protected, 3, 0, 0x3F8, 1, 0x2000, false, "the port's bits beyond the TSS limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Enter(c.mode, c.cpl, c.iopl);
        WriteWord(TSS_A_BASE + 102, c.map_offset);
        // Port 3F8h belongs to bitmap byte 0x3F8 / 8 = 0x7F, so this word fills bytes 0x7F and
        // 0x80. Its low byte 0x02 sets bit 1, port 3F9h; its high byte 0 clears ports 400h-407h. A
        // two-byte access at 3F8h tests bits 0 and 1 and is refused, while one at 3FFh tests bit 7
        // and the first bit of the next byte, both clear. The bitmap stays at 0x68 even in rows
        // whose offset points elsewhere.
        WriteWord(TSS_A_BASE + 0x68 + 0x3F8 / 8, 0x0002); // port 3F9h set, 400h clear
        EXPECT_EQ(CPU_CheckIoPermission(c.port, c.width), !c.allowed);
        // The privilege used for memory accesses must read 3 after the check, whether access was
        // granted or refused.
        EXPECT_EQ(cpu_state.memory_privilege, 3u);
    }
}

TEST(IoPermission, NoUsableTaskRefuses)
{
    // CPL 3 with IOPL 0 makes the answer depend on the task's bitmap. Without a usable one the
    // port is refused, not granted.
    Enter(Mode::Protected, 3, 0);
    cpu_task_register.is_32bit = false;
    EXPECT_TRUE(CPU_CheckIoPermission(0x60, 1)) << "a 16-bit TSS has no bitmap";
    Enter(Mode::Protected, 3, 0);
    cpu_task_register.valid = false;
    EXPECT_TRUE(CPU_CheckIoPermission(0x60, 1));
}

TEST(ControlRegisters, MoveChecksByKindAndPrivilege)
{
    struct Case {
        CpuKind kind;
        uint32_t cpl;
        uint32_t index;
        // The expected fault is also the expected result: any value of 0 or more means the call
        // returns true with that vector pending, and -1 means it returns false.
        int to_fault;   // pending vector of MOV CRn, reg; -1 none
        int from_fault; // of MOV reg, CRn
        const char* why;
    };
    const Case cases[] = {
        {CPUKIND_386, 0, 4, EXC_INVALID_OPCODE, -1, "no CR4 on a 386; reads give 0"},
        {CPUKIND_486, 0, 4, -1, -1, "CR4 accepted and ignored on the 486"},
        {CPUKIND_486, 0, 1, EXC_INVALID_OPCODE, EXC_INVALID_OPCODE, "CR1 does not exist"},
        {CPUKIND_486, 0, 5, EXC_INVALID_OPCODE, EXC_INVALID_OPCODE, "nor CR5"},
        {CPUKIND_486, 3, 2, EXC_GENERAL_PROTECTION, EXC_GENERAL_PROTECTION, "ring 3"},
        {CPUKIND_486, 0, 2, -1, -1, "CR2 at ring 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EnterProtected(c.cpl);
        cpu_kind = c.kind;
        const bool to = CPU_MoveToControlRegister(c.index, 0x12345678);
        EXPECT_EQ(to, c.to_fault >= 0);
        if (to) {
            EXPECT_EQ(cpu_state.exception_number, uint32_t(c.to_fault));
        }
        // Starts as all ones so that CR4 reading as 0 shows that the call really wrote the output.
        // On the 486 this also proves that the 0x12345678 written just before was discarded,
        // whereas CR2 returns it.
        uint32_t out = 0xFFFFFFFF;
        const bool from = CPU_MoveFromControlRegister(c.index, out);
        EXPECT_EQ(from, c.from_fault >= 0);
        if (from) {
            EXPECT_EQ(cpu_state.exception_number, uint32_t(c.from_fault));
        } else if (c.index == 4) {
            EXPECT_EQ(out, 0u);
        } else if (c.index == 2) {
            EXPECT_EQ(out, 0x12345678u);
        }
    }
}

TEST(ControlRegisters, Cr0ReadsByKind)
{
    struct Case {
        CpuKind kind;
        uint32_t stored_extra;
        uint32_t expected;
    };
    // With 0 stored, CR0 holds just ET, 0x10. The 386 kinds read that as 0x7FFFFFF0: bits 4-30
    // come back as ones, and only bit 31 and the low four bits show their stored state.
    const Case cases[] = {
        {CPUKIND_386, 0, 0x7FFFFFF0},
        {CPUKIND_386_SLOW, 0, 0x7FFFFFF0},
        {CPUKIND_486, 0, 0x10},
        {CPUKIND_AUTO, 0, 0x10},
        {CPUKIND_486, 0x40000, 0x40010},
        {CPUKIND_486, 0x100, 0x10}, // AM kept, bit 8 not
        {CPUKIND_PENTIUM_SLOW, 0x100, 0x110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.stored_extra));
        ResetReal();
        cpu_kind = c.kind;
        // Filling the register first shows that a store replaces the old value instead of merging
        // with it. Unsupported bits are still stored, as the next check on the raw field shows;
        // the filtering by CPU kind happens on reading.
        cpu_state.cr0 = 0xFFFFFFFF;
        CPU_StoreControlRegister(0, c.stored_extra);
        EXPECT_EQ(cpu_state.cr0, 0x10 | c.stored_extra) << "ET is forced on";
        EXPECT_EQ(CPU_ControlRegisterValue(0), c.expected);
        EXPECT_FALSE(cpu_state.protected_mode);
    }
}

TEST(ControlRegisters, PagingWithoutProtectionIsLoggedAndRefused)
{
    ResetReal();
    testing::internal::CaptureStdout();
    // Sets PG, bit 31, with PE clear. The request leaves both paging and protected mode off, and
    // the only visible trace is the log line, which is why standard output is captured.
    CPU_StoreControlRegister(0, 0x80000000u);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Paging requested without PE=1"), std::string::npos);
    EXPECT_FALSE(PAGING_IsEnabled());
    EXPECT_FALSE(cpu_state.protected_mode);
}

TEST(ControlRegisters, LmswCannotClearProtection)
{
    EnterProtected(0);
    EXPECT_FALSE(CPU_LoadMachineStatusWord(0));
    EXPECT_TRUE(cpu_state.protected_mode);
    EXPECT_EQ(CPU_StoreMachineStatusWord() & 0xF, 1u);
    // 0xE has PE clear and the other three low bits set. Those three are taken and PE stays, so
    // the low nibble becomes 0xF.
    EXPECT_FALSE(CPU_LoadMachineStatusWord(0xE));
    EXPECT_EQ(CPU_StoreMachineStatusWord() & 0xF, 0xFu);

    ResetReal();
    EXPECT_FALSE(CPU_LoadMachineStatusWord(1));
    EXPECT_TRUE(cpu_state.protected_mode) << "LMSW may set PE";
    // Only the privilege level changes here; PE is already set, so the refusal comes from CPL 3.
    cpu_state.cpl = 3;
    EXPECT_TRUE(CPU_LoadMachineStatusWord(0xF));
}

TEST(ControlRegisters, FirstProtectedModeEntrySwitchesOnce)
{
    ResetReal();
    cpu_auto_switch = 3; // core=auto and cycles=auto
    cpu_cycles_per_tick = 4000;
    cpu_max_mode = false;
    cpu_active_core = CORENORMAL_Run;
    testing::internal::CaptureStdout();
    CPU_StoreControlRegister(0, 0x11);
    // Leaves protected mode, then the core and max-cycles setting are put back by hand. If the
    // next entry switched again, it would change them and the checks below would notice.
    CPU_StoreControlRegister(0, 0x10);
    cpu_active_core = CORENORMAL_Run;
    cpu_max_mode = false;
    CPU_StoreControlRegister(0, 0x11);
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(cpu_saved_cycles_per_tick, 4000);
    // The two request bits have moved up by two places, 3 << 2 = 12. With the low bits clear, a
    // later entry finds nothing left to switch.
    EXPECT_EQ(cpu_auto_switch, 12u);
    EXPECT_EQ(cpu_active_core, CORENORMAL_Run) << "the second entry changed nothing";
    EXPECT_FALSE(cpu_max_mode);
    const auto first = log.find("Quarvo has switched to max cycles");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("Quarvo has switched to max cycles", first + 1), std::string::npos);

    ResetReal();
    // Bit 0 alone requests the core switch, without the change to max cycles.
    cpu_auto_switch = 1;
    CPU_StoreControlRegister(0, 0x11);
    EXPECT_EQ(cpu_active_core, DYNREC_Run);
    cpu_auto_switch = 0;
    cpu_active_core = nullptr;
}

TEST(ControlRegisters, RecompilerEntryRunsTheGuest)
{
    ResetReal();
    cpu_auto_switch = 1;
    CPU_StoreControlRegister(0, 0x11);
    ASSERT_EQ(cpu_active_core, DYNREC_Run);
    EXPECT_TRUE(dynrec_cache.initialised) << "the switch sets up the code cache";
    cpu_auto_switch = 0;
    // Returns to real mode with the recompiler still active, so the guest byte at 0x500 can be run
    // from there.
    CPU_StoreControlRegister(0, 0x10);
    MEM_WriteByte(0x500, 0xF4); // HLT, which the normal core runs for the recompiler
    // Flushing discards any block already translated, and resetting the counters lets the exit
    // count below be exactly 1.
    DYNREC_FlushCache();
    DYNREC_ResetStats();
    cpu_slice_cycles = 5;
    reg_eip = 0x500;
    DYNREC_Run();
    EXPECT_EQ(reg_eip, 0x501u) << "the HLT executed";
    EXPECT_EQ(dynrec_stats.exits[BLOCK_EXIT_INTERPRET], 1u);
    cpu_active_core = nullptr;
}

TEST(DebugRegisters, StoredMasks)
{
    struct Case {
        CpuKind kind;
        uint32_t index;
        uint32_t value;
        uint32_t reads_as;
    };
    // For DR6, writing 0xF00F reads back as 0xFFFFEFFF: bit 12 is dropped and bits 4-11 and 16-31
    // read as ones. DR7 always gets bit 10, so writing 0 gives 0x400. The Pentium kind keeps DR7
    // bits 12, 14 and 15, which the 486 clears.
    const Case cases[] = {
        {CPUKIND_486, 1, 0x12345678, 0x12345678},
        {CPUKIND_486, 6, 0x0000F00F, 0xFFFFFFFF & (0xE00F | 0xFFFF0FF0)},
        {CPUKIND_486, 4, 0, 0xFFFF0FF0},          // DR4 is DR6
        {CPUKIND_486, 7, 0xFFFFFFFF, 0xFFFF2FFF}, // bits 12, 14, 15 clear
        {CPUKIND_PENTIUM_SLOW, 7, 0xFFFFF000, 0xFFFFF400}, {CPUKIND_486, 5, 0, 0x400}, // DR5 is DR7
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EnterProtected(0);
        cpu_kind = c.kind;
        EXPECT_FALSE(CPU_MoveToDebugRegister(c.index, c.value));
        uint32_t out = 0;
        EXPECT_FALSE(CPU_MoveFromDebugRegister(c.index, out));
        EXPECT_EQ(out, c.reads_as);
    }
    // Lowers the privilege without entering another mode; both directions must now fault, even for
    // a plain address register.
    cpu_state.cpl = 3;
    uint32_t out = 0;
    EXPECT_TRUE(CPU_MoveFromDebugRegister(0, out));
    EXPECT_TRUE(CPU_MoveToDebugRegister(0, 0));
}

TEST(TestRegisters, OnlySixAndSeven)
{
    EnterProtected(0);
    uint32_t out = 0;
    // TR6 acts as plain storage and returns what was written. Registers outside the pair raise an
    // invalid-opcode exception in both directions.
    EXPECT_FALSE(CPU_MoveToTestRegister(6, 0xABCD));
    EXPECT_FALSE(CPU_MoveFromTestRegister(6, out));
    EXPECT_EQ(out, 0xABCDu);
    EXPECT_TRUE(CPU_MoveToTestRegister(5, 0));
    EXPECT_EQ(cpu_state.exception_number, uint32_t(EXC_INVALID_OPCODE));
    EXPECT_TRUE(CPU_MoveFromTestRegister(3, out));
}

TEST(Identify, LeavesByKind)
{
    struct Case {
        CpuKind kind;
        uint32_t leaf;
        bool executes;
        uint32_t eax, ebx, ecx, edx;
    };
    // The vendor text runs through EBX, EDX, ECX, not in column order: "Genu", "ineI", "ntel". In
    // leaf 1, 0x402 means family 4, model 0, stepping 2; EDX bit 0 reports an FPU and bit 4, on
    // the Pentium kind, the time-stamp counter. Leaf 2 lies above the maximum of 1 reported by
    // leaf 0 and returns zeros.
    const Case cases[] = {
        {CPUKIND_386, 0, false, 0, 0, 0, 0},
        {CPUKIND_486, 0, true, 1, 0x756E6547, 0x6C65746E, 0x49656E69}, // "GenuineIntel"
        {CPUKIND_486, 1, true, 0x402, 0, 0, 1},
        {CPUKIND_AUTO, 1, true, 0x402, 0, 0, 1},
        {CPUKIND_PENTIUM_SLOW, 1, true, 0x513, 0, 0, 0x11},
        {CPUKIND_486, 2, true, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " leaf " + std::to_string(c.leaf));
        ResetReal();
        cpu_kind = c.kind;
        reg_eax = c.leaf;
        // A nonzero filler, so that registers expected to be 0 must have been written by the call.
        reg_ebx = reg_ecx = reg_edx = 0xEEEEEEEE;
        // True here means that the instruction exists and ran. On a 386 it is false, and the
        // output registers are not checked.
        EXPECT_EQ(CPU_Identify(), c.executes);
        if (!c.executes)
            continue;
        EXPECT_EQ(reg_eax, c.eax);
        EXPECT_EQ(reg_ebx, c.ebx);
        EXPECT_EQ(reg_ecx, c.ecx);
        EXPECT_EQ(reg_edx, c.edx);
    }
}

namespace {
// Only its address matters: it marks the core that was active before the halt, so the test can
// tell that the same one is restored.
int64_t FakeCore()
{
    return 0;
}
} // namespace

TEST(Halt, StaysHaltedUntilCsEipMoves)
{
    ResetReal();
    segment_values[SEG_CS] = 0x0100;
    cpu_active_core = FakeCore;
    cpu_io_delay_cycles = 0;
    cpu_slice_cycles = 40;
    // Halting gives up the rest of the slice: the 40 cycles move from the slice to the I/O delay
    // count, so they are still accounted for. The argument becomes EIP, and the halted runner
    // takes the place of the active core.
    CPU_EnterHaltState(0x0051);
    EXPECT_EQ(reg_eip, 0x51u);
    EXPECT_EQ(cpu_slice_cycles, 0);
    EXPECT_EQ(cpu_io_delay_cycles, 40);
    EXPECT_EQ(cpu_active_core, CPU_RunHalted);

    for (int slice = 0; slice < 3; ++slice) {
        cpu_slice_cycles = 100;
        EXPECT_EQ(CPU_RunHalted(), 0);
        EXPECT_EQ(cpu_slice_cycles, 0) << "each slice is given up at once";
        EXPECT_EQ(cpu_active_core, CPU_RunHalted);
    }
    // The 40 cycles from entering the halt plus three slices of 100.
    EXPECT_EQ(cpu_io_delay_cycles, 340);

    // EIP stays at 0x51 and only CS differs, so the wake-up test has to compare both. On waking,
    // the earlier core is reinstated and the slice of 100 is left whole for it to use.
    segment_values[SEG_CS] = 0x0200; // an interrupt moved CS:EIP
    cpu_slice_cycles = 100;
    EXPECT_EQ(CPU_RunHalted(), 0);
    EXPECT_EQ(cpu_active_core, FakeCore);
    EXPECT_EQ(cpu_slice_cycles, 100);
    cpu_active_core = nullptr;
}
