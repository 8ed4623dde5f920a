/*
 * Puts the CPU's global state and guest RAM straight into a chosen mode, without running guest
 * code. The entry functions are layered: EnterV86 starts from EnterProtected, which starts from
 * ResetReal, so each one discards what an earlier case left and a test must make its own changes
 * after entering. Descriptor tables and task-state segments are written to guest memory, while
 * ForceSegment copies an entry from the GDT into the segment state, so later edits of the table do
 * not reach it by themselves.
 */
#include "support/pm_fixture.h"

#include <cstring>

#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/lazyflags.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "recompiler/code_cache.h"

namespace pm_fixture {

namespace {

    // Runs its body on the first call only. Later resets keep the same machine and just put its
    // state back.
    void BuildMachineOnce()
    {
        static bool built = false;
        if (built)
            return;
        built = true;
        IO_Initialize();
        PAGING_Initialize();
        MEM_Initialize(4);
    }

} // namespace

DescriptorEntry Segment(uint32_t base, uint32_t limit, uint32_t type, uint32_t dpl, bool big,
    bool present, bool granular)
{
    DescriptorEntry d;
    // Base and limit are scattered over both dwords: base 0x50000, limit 0xFFFF, type 0x13, DPL 0,
    // present and not big give low 0x0000FFFF and high 0x00009305. The limit is stored as given;
    // with granular set the CPU counts it in 4 KB units, so 0xFFFFF spans 4 GB.
    d.low = (limit & 0xFFFF) | (base << 16);
    d.high = ((base >> 16) & 0xFF) | ((type & 0x1F) << 8) | ((dpl & 3) << 13)
        | (present ? 0x8000u : 0u) | (limit & 0xF0000) | (big ? 0x400000u : 0u)
        | (granular ? 0x800000u : 0u) | (base & 0xFF000000u);
    return d;
}

DescriptorEntry Gate(
    uint32_t selector, uint32_t offset, uint32_t type, uint32_t dpl, uint32_t params, bool present)
{
    DescriptorEntry d;
    d.low = (offset & 0xFFFF) | (selector << 16);
    // Unlike a segment's base, the upper half of the offset fills the whole upper half of this
    // dword, and the low five bits hold the parameter count.
    d.high = (params & 0x1F) | ((type & 0x1F) << 8) | ((dpl & 3) << 13) | (present ? 0x8000u : 0u)
        | (offset & 0xFFFF0000u);
    return d;
}

void WriteDword(LinearAddress address, uint32_t value)
{
    MEM_WriteDword(address, value);
}
void WriteWord(LinearAddress address, uint16_t value)
{
    MEM_WriteWord(address, value);
}
uint32_t ReadDword(LinearAddress address)
{
    return MEM_ReadDword(address);
}
uint16_t ReadWord(LinearAddress address)
{
    return MEM_ReadWord(address);
}

static void WriteEntry(LinearAddress address, const DescriptorEntry& entry)
{
    WriteDword(address, entry.low);
    WriteDword(address + 4, entry.high);
}

void SetGdtEntry(uint32_t selector, const DescriptorEntry& entry)
{
    // The mask drops the privilege and table bits of the selector, which leaves the byte offset of
    // its 8-byte entry: 0x1B writes at 0x18.
    WriteEntry(GDT_BASE + (selector & 0xFFF8), entry);
}
void SetIdtEntry(uint32_t vector, const DescriptorEntry& entry)
{
    WriteEntry(IDT_BASE + vector * 8, entry);
}
void SetLdtEntry(uint32_t selector, const DescriptorEntry& entry)
{
    WriteEntry(LDT_BASE + (selector & 0xFFF8), entry);
}
DescriptorEntry GdtEntry(uint32_t selector)
{
    DescriptorEntry d;
    d.low = ReadDword(GDT_BASE + (selector & 0xFFF8));
    d.high = ReadDword(GDT_BASE + (selector & 0xFFF8) + 4);
    return d;
}

void SetFlags(uint32_t flags)
{
    // Bit 1 of the flags word reads as one on x86. The pending lazy record is dropped as well, so
    // that Flags() gives this word and not the result of an earlier operation.
    reg_flags = flags | 2;
    LAZYFLAGS_Discard();
}
uint32_t Flags()
{
    return LAZYFLAGS_Materialize();
}

void ResetReal()
{
    BuildMachineOnce();
    PAGING_SetEnabled(false);
    // Guest RAM is rewritten past the page handlers: no translated code of an
    // earlier case may survive it.
    DYNREC_FlushCache();
    // Only the first megabyte is cleared; what a case writes above it is still there for the next
    // one.
    std::memset(MEM_HostBase(), 0, 0x100000);
    guest_registers = GuestRegisters {};
    reg_flags = 2;
    LAZYFLAGS_Discard();
    for (int i = 0; i < 6; ++i) {
        segment_values[i] = 0;
        segment_bases[i] = 0;
    }
    cpu_state = CpuState {};
    cpu_state.cr0 = 0x10;
    cpu_state.memory_privilege = 3;
    // 256 real-mode vectors of 4 bytes each end at offset 0x3FF.
    cpu_state.idt_limit = 0x3FF;
    cpu_task_register = TaskRegister {};
    cpu_kind = CPUKIND_486;
    cpu_flag_mask = 0x240000;
}

void ForceSegment(SegmentIndex segment, uint16_t selector)
{
    const DescriptorEntry d = GdtEntry(selector);
    segment_values[segment] = selector;
    segment_bases[segment] = d.Base();
    if (segment == SEG_CS)
        cpu_state.code_big = d.Big();
    // The two masks are complements. A 16-bit stack moves only the low half of ESP and keeps the
    // high half; a 32-bit stack uses all of it.
    if (segment == SEG_SS) {
        cpu_state.stack_big = d.Big();
        cpu_state.stack_mask = d.Big() ? 0xFFFFFFFFu : 0xFFFFu;
        cpu_state.stack_keep_mask = d.Big() ? 0u : 0xFFFF0000u;
    }
}

void SetInnerStack(LinearAddress tss_base, uint32_t level, uint16_t ss, uint32_t esp)
{
    // Each level has 8 bytes, ESP and then SS, starting at offset 4: level 0 uses 4 and 8, level 1
    // uses 12 and 16.
    WriteDword(tss_base + 4 + 8 * level, esp);
    WriteWord(tss_base + 8 + 8 * level, ss);
}

void EnterProtected(uint32_t cpl)
{
    ResetReal();
    SetGdtEntry(SEL_CODE0, Segment(0, 0xFFFFF, 0x1B, 0, true, true, true));
    SetGdtEntry(SEL_DATA0, Segment(0, 0xFFFFF, 0x13, 0, true, true, true));
    SetGdtEntry(SEL_CODE3, Segment(0, 0xFFFFF, 0x1B, 3, true, true, true));
    SetGdtEntry(SEL_DATA3, Segment(0, 0xFFFFF, 0x13, 3, true, true, true));
    SetGdtEntry(SEL_TSS_A, Segment(TSS_A_BASE, TSS_LIMIT, 9, 0, false));
    SetGdtEntry(SEL_TSS_B, Segment(TSS_B_BASE, TSS_LIMIT, 9, 0, false));
    SetGdtEntry(SEL_CODE16, Segment(0x40000, 0xFFFF, 0x1B, 0, false));
    SetGdtEntry(SEL_DATA16, Segment(0x50000, 0xFFFF, 0x13, 0, false));
    SetGdtEntry(SEL_CONFORM0, Segment(0, 0xFFFFF, 0x1F, 0, true, true, true));
    SetGdtEntry(SEL_DATA2, Segment(0x60000, 0xFFFF, 0x13, 2));
    SetGdtEntry(SEL_ABSENT, Segment(0, 0xFFFF, 0x13, 3, true, false));
    SetGdtEntry(SEL_LDT, Segment(LDT_BASE, 4 * 8 - 1, 2, 0, false));
    cpu_state.gdt_base = GDT_BASE;
    cpu_state.gdt_limit = GDT_ENTRIES * 8 - 1;
    cpu_state.idt_base = IDT_BASE;
    cpu_state.idt_limit = 256 * 8 - 1;
    cpu_state.protected_mode = true;
    cpu_state.cr0 = 0x11;
    SetInnerStack(TSS_A_BASE, 0, SEL_DATA0, 0x8000);
    WriteWord(TSS_A_BASE + 102, 0x68); // I/O bitmap right after the fixed part
    const DescriptorEntry tss = GdtEntry(SEL_TSS_A);
    cpu_task_register.descriptor = tss;
    // Bit 0x200 turns type 9, an available TSS, into type 0xB, a busy one. The changed descriptor
    // goes back into the GDT so that the table and the task register agree.
    cpu_task_register.descriptor.high |= 0x200;
    SetGdtEntry(SEL_TSS_A, cpu_task_register.descriptor);
    cpu_task_register.selector = SEL_TSS_A;
    cpu_task_register.base = TSS_A_BASE;
    cpu_task_register.limit = TSS_LIMIT;
    cpu_task_register.is_32bit = true;
    cpu_task_register.valid = true;
    cpu_state.cpl = cpl;
    // Only cpl 3 selects the ring-3 segments; any other value gets the ring-0 pair.
    const uint16_t code = cpl == 3 ? SEL_CODE3 : SEL_CODE0;
    const uint16_t data = cpl == 3 ? SEL_DATA3 : SEL_DATA0;
    // ForceSegment reads the GDT, so the entries above must already be written. FS and GS keep the
    // zeros from ResetReal.
    ForceSegment(SEG_CS, code);
    ForceSegment(SEG_SS, data);
    ForceSegment(SEG_DS, data);
    ForceSegment(SEG_ES, data);
    reg_esp = 0x9000;
}

void EnterV86(uint16_t cs, uint16_t ss, uint16_t sp)
{
    // This has to come first, because it resets the flags, segments and stack masks set below.
    EnterProtected(0);
    cpu_state.cpl = 3;
    SetFlags(FLAGBIT_VM | FLAGBIT_IF);
    // The order is ES, CS, SS, DS, FS, GS. Each base is the value times 16, so ES 0x1111 starts at
    // 0x11110.
    const uint16_t values[6] = {0x1111, cs, ss, 0x3333, 0x4444, 0x5555};
    for (int i = 0; i < 6; ++i) {
        segment_values[i] = values[i];
        segment_bases[i] = uint32_t(values[i]) << 4;
    }
    cpu_state.code_big = false;
    cpu_state.stack_big = false;
    cpu_state.stack_mask = 0xFFFF;
    cpu_state.stack_keep_mask = 0xFFFF0000u;
    reg_esp = sp;
}

std::vector<uint32_t> StackDwords(uint32_t count)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(
            ReadDword(segment_bases[SEG_SS] + ((reg_esp + 4 * i) & cpu_state.stack_mask)));
    return out;
}

std::vector<uint32_t> StackWords(uint32_t count)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(ReadWord(segment_bases[SEG_SS] + ((reg_esp + 2 * i) & cpu_state.stack_mask)));
    return out;
}

void WriteTss(LinearAddress base, const TssState& s)
{
    // These are the fixed offsets of the 32-bit TSS. The back link, the inner stacks and the I/O
    // bitmap offset are not written, so values from SetInnerStack survive.
    WriteDword(base + 28, s.cr3);
    WriteDword(base + 32, s.eip);
    WriteDword(base + 36, s.eflags);
    for (int i = 0; i < 8; ++i)
        WriteDword(base + 40 + 4 * i, s.gpr[i]);
    for (int i = 0; i < 6; ++i)
        WriteDword(base + 72 + 4 * i, s.segments[i]);
    WriteWord(base + 96, s.ldt);
}

} // namespace pm_fixture
