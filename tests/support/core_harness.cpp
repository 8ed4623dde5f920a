/*
 * Runs guest code on a chosen core against one machine that lives as long as the test process. Its
 * functions work on the global registers, CPU state and guest RAM, so the order of calls matters:
 * ResetCpu first, then vectors or EnterProtectedMode, then the code, then a run. Exceptions are
 * recognised without handlers of substance: each vector leads to its own HLT, and the EIP where
 * the run stopped tells which one was entered.
 */
#include "support/core_harness.h"

#include <cstring>

#include <gtest/gtest.h>

#include "cores/full/corefull.h"
#include "cores/normal/corenormal.h"
#include "cores/prefetch/coreprefetch.h"
#include "cores/prefetch/queue.h"
#include "cores/simple/coresimple.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/lazyflags.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "recompiler/block_exit.h"
#include "recompiler/code_cache.h"
#include "recompiler/dynrec.h"
#include "recompiler/dynrec_stats.h"

namespace core_harness {
namespace {

    constexpr uint32_t RAM_MEGABYTES = 16;
    constexpr uint16_t HALT_SEGMENT = 0xF000;
    constexpr uint16_t HALT_OFFSET = 0x0100;

    // Memory and ports are set up once per process, which is why RAM contents carry over from one
    // test to the next.
    void BuildMachineOnce()
    {
        static bool built = false;
        if (built)
            return;
        IO_Initialize();
        PAGING_Initialize();
        MEM_Initialize(RAM_MEGABYTES);
        MEM_SetA20(true);
        // Tests place code and data anywhere below 1 MB, the BIOS areas included.
        MEM_RestoreRamHandler(0xA0, 0x60);
        PAGING_FlushTlb();
        built = true;
    }

} // namespace

void ResetCpu()
{
    BuildMachineOnce();
    // Each case starts without translated code: tests rewrite code at fixed
    // addresses, and a byte rewritten four times is never translated again.
    DYNREC_FlushCache();
    DYNREC_ResetStats();
    guest_registers = GuestRegisters {};
    // Bit 1 of the x86 flags always reads as 1.
    reg_flags = 0x2;
    for (unsigned i = 0; i < 6; ++i) {
        segment_values[i] = 0;
        segment_bases[i] = 0;
    }
    cpu_state = CpuState {};
    cpu_state.cr0 = 0x10;
    // 256 vectors of 4 bytes, less one: the whole real-mode table.
    cpu_state.idt_limit = 0x3FF;
    cpu_state.memory_privilege = 3;
    lazy_flag_record = LazyFlagRecord {};
    cpu_slice_cycles = 0;
    pic_irq_check_pending = false;
    // A reset empties the instruction queue, so each test's code is read
    // afresh wherever the last test ran.
    COREPREFETCH_Invalidate();
    prefetch_invalidate_pending = false;
}

// A failed cache setup is recorded as a test failure but does not stop the caller, so the core
// lists below are still built.
CoreRunFunction DynamicCore()
{
    DYNREC_CacheInit(true);
    if (!dynrec_cache.initialised)
        ADD_FAILURE() << "no executable memory for the recompiler's code cache";
    return DYNREC_Run;
}

void ExpectTranslated(CoreRunFunction core, uint64_t interpreted)
{
    if (core != DYNREC_Run)
        return;
    // Both counters must match: each instruction left to the normal core has to come with one
    // interpret exit of a block.
    EXPECT_EQ(dynrec_stats.instructions_interpreted, interpreted)
        << "instructions the normal core ran for the recompiler";
    EXPECT_EQ(dynrec_stats.exits[BLOCK_EXIT_INTERPRET], interpreted);
}

const std::vector<InterpreterCore>& NormalCoreAndRecompiler()
{
    static const std::vector<InterpreterCore> cores = {
        {"normal", CORENORMAL_Run},
        {"dynamic", DynamicCore()},
    };
    return cores;
}

const std::vector<InterpreterCore>& InterpreterCores()
{
    static const std::vector<InterpreterCore> cores = {
        {"normal", CORENORMAL_Run},
        {"simple", CORESIMPLE_Run},
        {"full", COREFULL_Run},
        {"prefetch", COREPREFETCH_Run},
        {"dynamic", DynamicCore()},
    };
    return cores;
}

// Clears host memory directly instead of going through MEM_WriteByte as WriteBytes does; the range
// is not checked here and must lie within guest RAM.
void ClearRam(LinearAddress address, uint32_t count)
{
    std::memset(MEM_HostBase() + address, 0, count);
}

void WriteBytes(LinearAddress address, const std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        MEM_WriteByte(address + LinearAddress(i), bytes[i]);
}

std::vector<uint8_t> ReadBytes(LinearAddress address, uint32_t count)
{
    std::vector<uint8_t> bytes(count);
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = MEM_ReadByte(address + i);
    return bytes;
}

void SetRealSegment(SegmentIndex segment, uint16_t value)
{
    segment_values[segment] = value;
    segment_bases[segment] = uint32_t(value) << 4;
}

void PlaceCode(uint16_t cs, uint32_t ip, const std::vector<uint8_t>& bytes)
{
    SetRealSegment(SEG_CS, cs);
    reg_eip = ip;
    // CS 1000h with IP 0100h puts the first byte at linear 10100h.
    WriteBytes((uint32_t(cs) << 4) + ip, bytes);
}

uint32_t Flags()
{
    return LAZYFLAGS_Materialize();
}

void SetFlags(uint32_t flags)
{
    reg_flags = flags | 0x2;
    cpu_state.direction = (flags & FLAGBIT_DF) ? -1 : 1;
    // Drops the pending lazy record, which could otherwise overwrite the flags just set when they
    // are next materialised.
    LAZYFLAGS_Discard();
}

// The core is called through cpu_active_core, as in the longer run below, so the guest may change
// the active core and the change stays in place afterwards.
RunResult RunSlice(CoreRunFunction core, int32_t cycles)
{
    cpu_active_core = core;
    cpu_slice_cycles = cycles;
    RunResult result;
    result.returned = cpu_active_core();
    result.cycles_left = cpu_slice_cycles;
    return result;
}

// Ends in one of three ways: a HLT (`halted` true), a nonzero core result, or a spent budget,
// which leaves `halted` false and `returned` 0.
RunResult RunUntilHalt(CoreRunFunction core, int32_t cycles)
{
    cpu_active_core = core;
    RunResult result;
    int32_t budget = cycles;
    while (budget > 0) {
        cpu_slice_cycles = budget;
        cpu_tick_cycles_left = 0;
        result.returned = cpu_active_core();
        result.cycles_left = cpu_slice_cycles;
        // A HLT has swapped the active core for the halted one; the saved core goes back so that
        // the guest can be run on from here.
        if (cpu_active_core == CPU_RunHalted) {
            cpu_active_core = cpu_state.halt_saved_core;
            cpu_slice_cycles = 0;
            cpu_tick_cycles_left = 0;
            result.halted = true;
            return result;
        }
        // As the main loop counts: what the slice left (below 0 when it ran
        // over) and what the core handed back to the tick (the recompiler,
        // before an instruction it leaves to the normal core) are the rest.
        const int32_t rest = cpu_tick_cycles_left + cpu_slice_cycles;
        cpu_tick_cycles_left = 0;
        if (result.returned != 0)
            return result;
        // With a budget of 100 and a rest of 30 the next slice gets 30. A slice that used nothing
        // would leave 100 again, so the budget drops to 99 and the loop is sure to end.
        budget = rest < budget ? rest : budget - 1;
    }
    return result;
}

void InstallHaltingVectors()
{
    for (uint32_t vector = 0; vector < 256; ++vector) {
        // Offset first, then segment: vector 3 has 0103h at address 12 and F000h at 14, and its
        // HLT (opcode F4h) at F0103h.
        MEM_WriteWord(vector * 4, uint16_t(HALT_OFFSET + vector));
        MEM_WriteWord(vector * 4 + 2, HALT_SEGMENT);
        MEM_WriteByte((uint32_t(HALT_SEGMENT) << 4) + HALT_OFFSET + vector, 0xF4);
    }
}

void ResetWithHaltingVectors()
{
    // The reset comes first: it builds the memory that the vectors are written to, and it would
    // clear SS and ESP if it ran later.
    ResetCpu();
    InstallHaltingVectors();
    SetRealSegment(SEG_SS, 0x3000);
    reg_esp = 0xFFF0;
    cpu_kind = CPUKIND_AUTO;
}

int EnteredVector()
{
    if (segment_values[SEG_CS] != HALT_SEGMENT)
        return -1;
    // EIP stands one past the HLT: vector 6 halts at 0106h, EIP is 0107h, and 0107h - 0100h - 1
    // gives 6.
    const int vector = int(reg_eip) - HALT_OFFSET - 1;
    return vector >= 0 && vector < 256 ? vector : -1;
}

namespace {
    constexpr LinearAddress GDT_BASE = 0x800;
    constexpr LinearAddress IDT_BASE = 0x1000;
    constexpr LinearAddress PM_HALT_BASE = 0xF0100;

    // Segment descriptor, base 0, limit FFFFFh pages (Intel SDM vol. 3, 3.4.5).
    void WriteSegmentDescriptor(uint16_t selector, uint8_t access, bool big)
    {
        // The low three selector bits are privilege and table bits, not part of the offset: 2Bh is
        // stored at 28h.
        const LinearAddress at = GDT_BASE + (selector & 0xFFF8);
        MEM_WriteDword(at, 0x0000FFFF);
        MEM_WriteDword(
            at + 4, 0x000F0000u | (uint32_t(access) << 8) | 0x00800000u | (big ? 0x00400000u : 0));
    }
} // namespace

// Call after ResetCpu, which would return the CPU to real mode. Tables go into RAM first, then the
// table registers and mode, and last the segments and the task register, which are loaded by
// selector.
void EnterProtectedMode(bool code32)
{
    MEM_WriteDword(GDT_BASE, 0);
    MEM_WriteDword(GDT_BASE + 4, 0);
    WriteSegmentDescriptor(PM_CODE16, 0x9A, false);
    WriteSegmentDescriptor(PM_DATA, 0x92, true);
    WriteSegmentDescriptor(PM_CODE32, 0x9A, true);
    WriteSegmentDescriptor(PM_READABLE_CODE, 0x9A, false);
    WriteSegmentDescriptor(PM_USER_CODE, 0xFA, true);
    WriteSegmentDescriptor(PM_USER_DATA, 0xF2, true);
    for (uint32_t vector = 0; vector < 256; ++vector) {
        const uint32_t offset = PM_HALT_BASE + vector;
        // The gate for vector 0Dh is 0018010Dh, 000FEE00h: offset F010Dh in segment 18h. EEh means
        // present, 32-bit interrupt gate, DPL 3, so ring-3 code may also reach it with INT n.
        MEM_WriteDword(IDT_BASE + vector * 8, (uint32_t(PM_CODE32) << 16) | (offset & 0xFFFF));
        MEM_WriteDword(IDT_BASE + vector * 8 + 4, (offset & 0xFFFF0000u) | 0xEE00);
        MEM_WriteByte(offset, 0xF4);
    }
    // A 32-bit TSS at 1800h whose ring-0 stack is 10h:8FFF0h, for entries from ring 3.
    constexpr LinearAddress TSS_BASE = 0x1800;
    for (uint32_t i = 0; i < 0x68; i += 4)
        MEM_WriteDword(TSS_BASE + i, 0);
    MEM_WriteDword(TSS_BASE + 4, 0x8FFF0);
    MEM_WriteDword(TSS_BASE + 8, PM_DATA);
    // Limit 67h covers the 104 bytes cleared above; 89h in the high dword marks a present,
    // available 32-bit TSS.
    MEM_WriteDword(GDT_BASE + 0x38, (TSS_BASE << 16) | 0x67);
    MEM_WriteDword(GDT_BASE + 0x3C, 0x00008900u);
    // 16-bit writable data at PM_DATA16_BASE, 64 KB, byte granular.
    MEM_WriteDword(GDT_BASE + PM_DATA16, ((PM_DATA16_BASE & 0xFFFF) << 16) | 0xFFFF);
    // The base's upper part, 9, goes into the low byte. With the granularity and size bits clear,
    // the limit counts bytes and the stack is 16-bit.
    MEM_WriteDword(GDT_BASE + PM_DATA16 + 4, 0x00009200u | (PM_DATA16_BASE >> 16));
    cpu_state.gdt_base = GDT_BASE;
    // Nine descriptors of 8 bytes, less one; a descriptor added after 40h needs a larger limit.
    cpu_state.gdt_limit = 0x47;
    cpu_state.idt_base = IDT_BASE;
    cpu_state.idt_limit = 256 * 8 - 1;
    // PE and ET set, PG clear: linear addresses are physical ones.
    cpu_state.cr0 = 0x11;
    cpu_state.protected_mode = true;
    cpu_state.cpl = 0;
    for (const SegmentIndex segment : {SEG_DS, SEG_ES, SEG_SS, SEG_FS, SEG_GS})
        CPU_SetSegGeneral(segment, PM_DATA);
    CPU_LoadTaskRegister(0x38);
    segment_values[SEG_CS] = code32 ? PM_CODE32 : PM_CODE16;
    segment_bases[SEG_CS] = 0;
    cpu_state.code_big = code32;
    reg_esp = 0x9FFF0;
}

void PlaceProtectedCode(LinearAddress address, const std::vector<uint8_t>& bytes)
{
    WriteBytes(address, bytes);
    // Relative to the current CS base, so CS has to be set up before the code is placed.
    reg_eip = address - segment_bases[SEG_CS];
}

int EnteredProtectedVector()
{
    if (segment_values[SEG_CS] != PM_CODE32)
        return -1;
    // Test code may itself run in segment 18h, so the range check is what tells a vector's HLT
    // from one in the test.
    const int vector = int(reg_eip) - int(PM_HALT_BASE) - 1;
    return vector >= 0 && vector < 256 ? vector : -1;
}

} // namespace core_harness
