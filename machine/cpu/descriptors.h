// machine/cpu/descriptors.h -- the guest's descriptor tables as the CPU reads
// them: descriptor formats, lookup by selector, segment-register loads, the
// GDTR/IDTR/LDTR/task registers and the descriptor tests (ARPL, LAR, LSL, VERR,
// VERW). Layouts follow the Intel SDM vol. 3, chapter 3 (segment descriptors)
// and chapter 6 (gate descriptors).
//
// Segment limits and the expand-down bit are never applied to memory accesses:
// a segment register is only a value and a base. Limits are used by LSL and the
// task register. The accessed bit is never set; the only descriptor written
// back is a TSS descriptor whose busy bit changes.
#pragma once

#include <cstdint>

#include "machine/cpu/registers.h"
#include "machine/types.h"

// The 5-bit type field (S bit included).
enum DescriptorType : uint32_t {
    DESCTYPE_TSS16_FREE = 1,
    DESCTYPE_LDT = 2,
    DESCTYPE_TSS16_BUSY = 3,
    DESCTYPE_CALLGATE16 = 4,
    DESCTYPE_TASKGATE = 5,
    DESCTYPE_INTGATE16 = 6,
    DESCTYPE_TRAPGATE16 = 7,
    DESCTYPE_TSS32_FREE = 9,
    DESCTYPE_TSS32_BUSY = 11,
    DESCTYPE_CALLGATE32 = 12,
    DESCTYPE_INTGATE32 = 14,
    DESCTYPE_TRAPGATE32 = 15,
    // 0x10-0x17 data (bit 0 accessed, bit 1 writable, bit 2 expand-down),
    // 0x18-0x1F code (bit 0 accessed, bit 1 readable, bit 2 conforming).
    DESCTYPE_DATA_FIRST = 0x10,
    DESCTYPE_CODE_FIRST = 0x18,
    DESCTYPE_CODE_CONFORMING_FIRST = 0x1C,
};

// Busy bit of a TSS descriptor: type bit 1, in the high dword.
constexpr uint32_t DESC_TSS_BUSY_BIT = 0x200;

// One 8-byte GDT, LDT or IDT entry as two little-endian dwords.
struct DescriptorEntry {
    uint32_t low = 0;
    uint32_t high = 0;

    // Segment form (code, data, TSS, LDT).
    uint32_t Base() const { return (low >> 16) | ((high & 0xFF) << 16) | (high & 0xFF000000u); }
    uint32_t Limit() const // byte-granular, G expanded
    {
        const uint32_t raw = (low & 0xFFFF) | (high & 0x000F0000u);
        return (high & 0x00800000u) ? (raw << 12) | 0xFFF : raw;
    }
    uint32_t Type() const { return (high >> 8) & 0x1F; }
    uint32_t Dpl() const { return (high >> 13) & 3; }
    bool Present() const { return (high & 0x8000) != 0; }
    bool Big() const { return (high & 0x00400000u) != 0; } // D/B bit

    // Gate form (call, task, interrupt and trap gates).
    uint32_t GateSelector() const { return low >> 16; }
    uint32_t GateOffset() const { return (low & 0xFFFF) | (high & 0xFFFF0000u); }
    uint32_t GateParamCount() const { return high & 0x1F; }
};

constexpr bool DESC_IsData(uint32_t type)
{
    return type >= 0x10 && type <= 0x17;
}
constexpr bool DESC_IsCode(uint32_t type)
{
    return type >= 0x18;
}
constexpr bool DESC_IsConformingCode(uint32_t type)
{
    return type >= DESCTYPE_CODE_CONFORMING_FIRST;
}
constexpr bool DESC_IsWritableData(uint32_t type)
{
    return type == 0x12 || type == 0x13 || type == 0x16 || type == 0x17;
}
constexpr bool DESC_IsAnyTss(uint32_t type)
{
    return type == 1 || type == 3 || type == 9 || type == 11;
}

// The task register: the current task's TSS descriptor and what was taken from it.
struct TaskRegister {
    DescriptorEntry descriptor; // as last read
    uint32_t selector = 0;
    uint32_t base = 0;
    uint32_t limit = 0; // byte-granular
    bool is_32bit = false;
    bool valid = false;
};
extern TaskRegister cpu_task_register;

// Reads or writes an 8-byte descriptor at a linear address with memory
// privilege 0 (supervisor accesses under paging), then privilege 3 again.
void CPU_ReadDescriptor(DescriptorEntry& out, LinearAddress address);
void CPU_WriteDescriptor(const DescriptorEntry& descriptor, LinearAddress address);

// Looks a selector up in the GDT or (TI set) the LDT. False, and `out`
// untouched, when the index is not below the table limit.
bool CPU_ReadDescriptorBySelector(uint32_t selector, DescriptorEntry& out);

// The descriptor the selector names, or an all-zero entry (not present, invalid
// type) when the lookup fails.
inline DescriptorEntry CPU_LookupDescriptorOrNull(uint32_t selector)
{
    DescriptorEntry entry;
    if (!CPU_ReadDescriptorBySelector(selector, entry))
        entry = DescriptorEntry {};
    return entry;
}
// Linear address of a selector's table entry (no limit test).
LinearAddress CPU_DescriptorAddress(uint32_t selector);

// Sets the current privilege level. Entering ring 3 drops the TLB links that
// supervisor accesses made, which ring 3 must not reach.
void CPU_SetCpl(uint32_t cpl);

// CS and SS from descriptors already checked by the caller: selector, base,
// and the code or stack size the descriptor's B/D bit gives.
inline void CPU_LoadCodeSegment(uint32_t selector, const DescriptorEntry& code)
{
    segment_values[SEG_CS] = uint16_t(selector);
    segment_bases[SEG_CS] = code.Base();
    cpu_state.code_big = code.Big();
}

inline void CPU_LoadStackSegment(uint32_t selector, const DescriptorEntry& stack)
{
    segment_values[SEG_SS] = uint16_t(selector);
    segment_bases[SEG_SS] = stack.Base();
    CPU_SetStackSize(stack.Big());
}

// CS in real and virtual-8086 mode: base is the selector times 16.
inline void CPU_LoadRealModeCodeSegment(uint32_t selector)
{
    segment_values[SEG_CS] = uint16_t(selector);
    segment_bases[SEG_CS] = (selector & 0xFFFF) << 4;
    cpu_state.code_big = false;
}

// ES, DS, FS or GS in real and virtual-8086 mode: base is the value times 16.
inline void CPU_LoadRealModeDataSegment(SegmentIndex segment, uint16_t value)
{
    segment_values[segment] = value;
    segment_bases[segment] = uint32_t(value) << 4;
}

// Loads ES, SS, DS, FS or GS. True when an exception is pending (the register
// is then unchanged). Protected-mode SS loads that the machine does not
// support are fatal only for the cases the design keeps fatal.
bool CPU_SetSegGeneral(SegmentIndex segment, uint16_t value);

// After a return to an outer privilege level: nulls ES, DS, FS and GS when they
// name segments the new level may not use.
void CPU_ClearInaccessibleSegments();

// Inner-level stack pointer for privilege level `level` from the current TSS
// (32-bit: ESP at 4 + 8n, SS at 8 + 8n; 16-bit: SP at 2 + 4n, SS at 4 + 4n).
// True, with #TS(TSS selector + ext) pending, when the TSS limit does not
// reach them.
bool CPU_ReadTssStack(uint32_t level, uint32_t& esp, uint32_t& ss, uint32_t ext);

// The stack segment a change to privilege level `level` loads (Intel SDM vol.
// 2, CALL, INT n, IRET, RET): a selector in its table with RPL = `level`, a
// writable data segment of DPL = `level`, present. True when refused, with
// `invalid` (#GP for returns, #TS for calls and interrupts) or #SS pending; the
// error code is the selector with its RPL bits replaced by `ext`.
bool CPU_CheckStackSegment(
    uint32_t selector, uint32_t level, uint32_t invalid, uint32_t ext, DescriptorEntry& stack);

// The code segment a far RET or an IRET returns to (Intel SDM vol. 2, RET and
// IRET): not null, in its table, code, RPL not below CPL, DPL = RPL (DPL <=
// RPL when conforming), present. True when refused, with #GP(selector) or
// #NP(selector) pending.
bool CPU_CheckReturnCode(uint32_t selector, DescriptorEntry& code);

// GDTR, IDTR (LGDT, LIDT, SGDT, SIDT).
void CPU_LoadGdtRegister(uint32_t limit, uint32_t base);
void CPU_LoadIdtRegister(uint32_t limit, uint32_t base);
uint32_t CPU_GdtBase();
uint32_t CPU_GdtLimit();
uint32_t CPU_IdtBase();
uint32_t CPU_IdtLimit();

// LDTR and TR (SLDT, STR, LLDT, LTR); the loads follow the pending protocol.
uint32_t CPU_ReadLdtSelector();
uint32_t CPU_ReadTaskRegister();
bool CPU_LoadLdt(uint32_t selector);
bool CPU_LoadTaskRegister(uint32_t selector);

// Descriptor tests: each sets or clears ZF; outputs are written only with ZF set.
void CPU_AdjustRpl(uint16_t& destination, uint16_t source);  // ARPL
void CPU_LoadAccessRights(uint32_t selector, uint32_t& out); // LAR
void CPU_LoadSegmentLimit(uint32_t selector, uint32_t& out); // LSL
void CPU_VerifyRead(uint32_t selector);                      // VERR
void CPU_VerifyWrite(uint32_t selector);                     // VERW
