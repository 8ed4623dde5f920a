// Descriptor tables and segment-register loads (Intel SDM vol. 3, chapter 3
// "Protected-mode memory management" and chapter 5 "Protection"; vol. 2 for
// LGDT/LIDT/LLDT/LTR, ARPL, LAR, LSL, VERR and VERW).
//
// Not emulated: segment limits and expand-down on accesses, and the accessed
// bit.
#include "machine/cpu/descriptors.h"

#include "machine/cpu/lazyflags.h"
#include "machine/memory.h"
#include "machine/paging.h"

// Holds the base and limit of the current TSS as read at load time. CPU_ReadTssStack works from
// this copy, not from the descriptor in guest memory.
TaskRegister cpu_task_register;

void CPU_SetCpl(uint32_t cpl)
{
    cpu_state.cpl = cpl;
    // Links made for supervisor access would let ring 3 code reach pages closed to it, so they are
    // dropped on entry to ring 3. Code that changes the privilege level has to go through here
    // rather than write cpu_state.cpl directly.
    if (cpl == 3 && paging_tables.supervisor_link_count != 0)
        PAGING_DropSupervisorLinks();
}

namespace {

void SetZeroFlag(bool set)
{
    // Pending lazy flags must be settled in reg_flags first; otherwise working them out later
    // would overwrite the ZF set here.
    LAZYFLAGS_Materialize();
    if (set)
        reg_flags |= FLAGBIT_ZF;
    else
        reg_flags &= ~FLAGBIT_ZF;
}

// DPL at least as numerically high as both CPL and the selector's RPL.
bool PrivilegeAllows(const DescriptorEntry& entry, uint32_t selector)
{
    // For example, a DPL 0 segment is refused at CPL 0 when the selector's RPL is 3, because 0 <
    // 3.
    return entry.Dpl() >= cpu_state.cpl && entry.Dpl() >= (selector & 3);
}

bool IsReadableNonConformingCode(uint32_t type)
{
    // Bit 4 marks a code or data segment. The execute-only types 0x18 and 0x19 are left out, so
    // they cannot be loaded for data access.
    return type == 0x1A || type == 0x1B;
}
bool IsReadableConformingCode(uint32_t type)
{
    return type == 0x1E || type == 0x1F;
}

// Looks a selector up for the descriptor tests; a zero selector reads nothing.
bool LookupForTest(uint32_t selector, DescriptorEntry& entry)
{
    if ((selector & 0xFFFF) == 0)
        return false;
    return CPU_ReadDescriptorBySelector(selector, entry);
}

// Returns true with a fault pending. The selector and base are written only after every check has
// passed, so a failed load leaves the register as it was.
bool SetSegmentProtected(SegmentIndex segment, uint16_t value)
{
    // The error code is the selector without its RPL bits.
    const uint32_t error = value & 0xFFFC;
    // Null selectors 0 to 3 load without a fault and without a table lookup; the RPL bits stay in
    // the visible value.
    if (value < 4) {
        segment_values[segment] = value;
        segment_bases[segment] = 0;
        return false;
    }
    DescriptorEntry entry;
    if (!CPU_ReadDescriptorBySelector(value, entry))
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, error);
    const uint32_t type = entry.Type();
    // Data and non-conforming code must pass the check against both RPL and CPL. Readable
    // conforming code skips it, and everything else, system descriptors included, is refused.
    if (DESC_IsData(type) || IsReadableNonConformingCode(type)) {
        if (entry.Dpl() < (value & 3u) || entry.Dpl() < cpu_state.cpl)
            return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, error);
    } else if (!IsReadableConformingCode(type)) {
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, error);
    }
    // Tested last, so a segment that fails the type or privilege check reports #GP even when it is
    // also not present.
    if (!entry.Present())
        return CPU_SetPendingFault(EXC_NOT_PRESENT, error);
    segment_values[segment] = value;
    segment_bases[segment] = entry.Base();
    return false;
}

bool SetStackSegmentProtected(uint16_t value)
{
    // A null, out-of-table or wrongly privileged stack segment is a guest
    // error like any other: #GP(selector) (Intel SDM vol. 2, MOV/POP SS).
    const uint32_t error = value & 0xFFFC;
    if (error == 0)
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, 0);
    DescriptorEntry entry;
    if (!CPU_ReadDescriptorBySelector(value, entry))
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, error);
    // Stricter than for data segments: RPL, DPL and CPL must all be equal. At CPL 3, selector 0x23
    // needs a descriptor with DPL 3.
    if ((value & 3u) != cpu_state.cpl || entry.Dpl() != cpu_state.cpl)
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, error);
    if (!DESC_IsWritableData(entry.Type()))
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, error);
    // A stack segment that is not present raises the stack fault, where the other segment
    // registers raise EXC_NOT_PRESENT.
    if (!entry.Present())
        return CPU_SetPendingFault(EXC_STACK, error);
    CPU_LoadStackSegment(value, entry);
    return false;
}

} // namespace

void CPU_ReadDescriptor(DescriptorEntry& out, LinearAddress address)
{
    // Table accesses are made with supervisor rights, because ring 3 code may load a selector
    // while the table lies in pages it cannot read itself. The value goes back to 3 afterwards.
    cpu_state.memory_privilege = 0;
    out.low = MEM_ReadDword(address);
    out.high = MEM_ReadDword(address + 4);
    cpu_state.memory_privilege = 3;
}

void CPU_WriteDescriptor(const DescriptorEntry& descriptor, LinearAddress address)
{
    // Supervisor rights again, as in CPU_ReadDescriptor; LTR uses this to mark a TSS busy in the
    // guest's table.
    cpu_state.memory_privilege = 0;
    MEM_WriteDword(address, descriptor.low);
    MEM_WriteDword(address + 4, descriptor.high);
    cpu_state.memory_privilege = 3;
}

LinearAddress CPU_DescriptorAddress(uint32_t selector)
{
    // Bit 2 of the selector chooses the LDT, and masking the low three bits leaves index * 8, the
    // byte offset. So 0x2B is offset 0x28 in the GDT, and 0x2F is offset 0x28 in the LDT.
    const uint32_t table = (selector & 4) ? cpu_state.ldt_base : cpu_state.gdt_base;
    return table + (selector & 0xFFF8);
}

bool CPU_ReadDescriptorBySelector(uint32_t selector, DescriptorEntry& out)
{
    const uint32_t index = selector & 0xFFF8;
    const uint32_t limit = (selector & 4) ? cpu_state.ldt_limit : cpu_state.gdt_limit;
    // With a limit of 0x27 (five entries), selector 0x20 is read and 0x28 is refused. A limit of
    // 0, as after loading a null LDT, refuses every LDT selector. Null selectors get no special
    // treatment here, so callers test for them first.
    if (index >= limit)
        return false;
    CPU_ReadDescriptor(out, CPU_DescriptorAddress(selector));
    return true;
}

bool CPU_SetSegGeneral(SegmentIndex segment, uint16_t value)
{
    // In real and virtual-8086 mode a load cannot fail and reads no descriptor: 0xB800 gives base
    // 0xB8000. Loading SS there also makes the stack 16-bit.
    if (!cpu_state.protected_mode || (reg_flags & FLAGBIT_VM)) {
        segment_values[segment] = value;
        segment_bases[segment] = uint32_t(value) << 4;
        if (segment == SEG_SS)
            CPU_SetStackSize(false);
        return false;
    }
    if (segment == SEG_SS)
        return SetStackSegmentProtected(value);
    return SetSegmentProtected(segment, value);
}

// Compares against the current CPL, so a return to an outer ring must set the new level before
// calling this.
void CPU_ClearInaccessibleSegments()
{
    for (SegmentIndex segment : {SEG_ES, SEG_DS, SEG_FS, SEG_GS}) {
        DescriptorEntry entry;
        bool clear = false;
        if (!CPU_ReadDescriptorBySelector(segment_values[segment], entry))
            clear = true;
        else if (entry.Type() >= 0x10 && entry.Type() <= 0x1B && entry.Dpl() < cpu_state.cpl)
            clear = true;
        if (clear)
            CPU_SetSegGeneral(segment, 0);
    }
}

bool CPU_ReadTssStack(uint32_t level, uint32_t& esp, uint32_t& ss, uint32_t ext)
{
    const TaskRegister& tr = cpu_task_register;
    // Offset of the last byte of the SS field. For level 1 in a 32-bit TSS, ESP is at 12 and SS at
    // 16, so 17 must be within the limit; in a 16-bit TSS, SP is at 6 and SS at 8, so the last
    // byte is 9.
    const uint32_t last = tr.is_32bit ? 8 * level + 9 : 4 * level + 5;
    if (last > tr.limit)
        return CPU_SetPendingFault(EXC_INVALID_TSS, (tr.selector & 0xFFFC) | ext);
    const uint32_t base = tr.base;
    // The TSS is read with supervisor rights, since the switch to an inner stack may start from
    // ring 3.
    cpu_state.memory_privilege = 0;
    if (tr.is_32bit) {
        esp = MEM_ReadDword(base + 8 * level + 4);
        ss = MEM_ReadWord(base + 8 * level + 8);
    } else {
        esp = MEM_ReadWord(base + 4 * level + 2);
        ss = MEM_ReadWord(base + 4 * level + 4);
    }
    cpu_state.memory_privilege = 3;
    return false;
}

// Checks against the target `level`, not the current CPL. `invalid` is the exception for every
// failure except a segment that is not present, which raises EXC_STACK. On success `stack` holds
// the descriptor for the caller to load.
bool CPU_CheckStackSegment(
    uint32_t selector, uint32_t level, uint32_t invalid, uint32_t ext, DescriptorEntry& stack)
{
    const uint32_t error = (selector & 0xFFFC) | ext;
    if ((selector & 0xFFFC) == 0 || !CPU_ReadDescriptorBySelector(selector, stack))
        return CPU_SetPendingFault(invalid, error);
    if ((selector & 3) != level || stack.Dpl() != level || !DESC_IsWritableData(stack.Type()))
        return CPU_SetPendingFault(invalid, error);
    if (!stack.Present())
        return CPU_SetPendingFault(EXC_STACK, error);
    return false;
}

bool CPU_CheckReturnCode(uint32_t selector, DescriptorEntry& code)
{
    const uint32_t error = selector & 0xFFFC;
    if (error == 0)
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, 0);
    if (!CPU_ReadDescriptorBySelector(selector, code) || !DESC_IsCode(code.Type()))
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, error);
    const uint32_t rpl = selector & 3;
    // A return may stay in the same ring or go outward, never inward.
    if (rpl < cpu_state.cpl)
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, error);
    // For a return to RPL 3, conforming code with DPL 0 is accepted, but non-conforming code must
    // have exactly DPL 3.
    if (DESC_IsConformingCode(code.Type()) ? code.Dpl() > rpl : code.Dpl() != rpl)
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, error);
    if (!code.Present())
        return CPU_SetPendingFault(EXC_NOT_PRESENT, error);
    return false;
}

// Stores both values as passed, with no masking. Segments already loaded keep their bases until
// they are loaded again.
void CPU_LoadGdtRegister(uint32_t limit, uint32_t base)
{
    cpu_state.gdt_limit = limit;
    cpu_state.gdt_base = base;
}

void CPU_LoadIdtRegister(uint32_t limit, uint32_t base)
{
    cpu_state.idt_limit = limit;
    cpu_state.idt_base = base;
}

uint32_t CPU_GdtBase()
{
    return cpu_state.gdt_base;
}
uint32_t CPU_GdtLimit()
{
    return cpu_state.gdt_limit;
}
uint32_t CPU_IdtBase()
{
    return cpu_state.idt_base;
}
uint32_t CPU_IdtLimit()
{
    return cpu_state.idt_limit;
}
uint32_t CPU_ReadLdtSelector()
{
    return cpu_state.ldt_selector;
}
uint32_t CPU_ReadTaskRegister()
{
    return cpu_task_register.selector;
}

bool CPU_LoadLdt(uint32_t selector)
{
    if ((selector & 0xFFFC) == 0) {
        // A null selector is valid and leaves the guest without an LDT; the zero limit makes later
        // LDT lookups fail.
        cpu_state.ldt_selector = 0;
        cpu_state.ldt_base = 0;
        cpu_state.ldt_limit = 0;
        return false;
    }
    DescriptorEntry entry;
    if (!CPU_ReadDescriptorBySelector(selector, entry) || entry.Type() != DESCTYPE_LDT)
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, selector);
    if (!entry.Present())
        return CPU_SetPendingFault(EXC_NOT_PRESENT, selector);
    // Copies are kept, so later edits to the descriptor in the GDT take effect only when the LDT
    // is loaded again.
    cpu_state.ldt_base = entry.Base();
    cpu_state.ldt_limit = entry.Limit();
    cpu_state.ldt_selector = selector;
    return false;
}

bool CPU_LoadTaskRegister(uint32_t selector)
{
    TaskRegister& tr = cpu_task_register;
    if ((selector & 0xFFFC) == 0) {
        tr.valid = false;
        tr.selector = 0;
        tr.base = 0;
        tr.limit = 0;
        tr.is_32bit = true;
        return false;
    }
    DescriptorEntry entry;
    // Bit 2 is refused because a TSS descriptor must lie in the GDT.
    if ((selector & 4) || !CPU_ReadDescriptorBySelector(selector, entry))
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, selector);
    const uint32_t type = entry.Type();
    // Only a free TSS is accepted; one already marked busy, such as the one loaded now, raises
    // #GP.
    if (type != DESCTYPE_TSS16_FREE && type != DESCTYPE_TSS32_FREE)
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, selector);
    if (!entry.Present())
        return CPU_SetPendingFault(EXC_NOT_PRESENT, selector);
    tr.descriptor = entry;
    tr.selector = selector;
    tr.base = entry.Base();
    tr.limit = entry.Limit();
    // Bit 3 of the type separates the 32-bit TSS (9) from the 16-bit one (1).
    tr.is_32bit = (type & 8) != 0;
    tr.valid = true;
    // The busy bit is set in the cached descriptor and then written back, so that the guest's
    // table and the task register agree.
    tr.descriptor.high |= DESC_TSS_BUSY_BIT;
    CPU_WriteDescriptor(tr.descriptor, CPU_DescriptorAddress(selector));
    return false;
}

void CPU_AdjustRpl(uint16_t& destination, uint16_t source)
{
    // With destination 0x08 and source 0x1B the RPL rises from 0 to 3, giving 0x0B and ZF set.
    // When the RPL is already high enough, the destination stays and ZF is cleared.
    const bool raise = (destination & 3) < (source & 3);
    if (raise)
        destination = uint16_t((destination & 0xFFFC) | (source & 3));
    SetZeroFlag(raise);
}

namespace {
// LAR and LSL: the descriptor is visible when its lookup succeeds and its type
// is one of the system types in the mask (bit n for type n) or a data or
// non-conforming code segment the privilege rules allow; conforming code is
// always visible.
bool VisibleToLarLsl(uint32_t selector, uint32_t system_types, DescriptorEntry& entry)
{
    if (!LookupForTest(selector, entry))
        return false;
    const uint32_t type = entry.Type();
    // Types below 0x10 are system descriptors; each must be in the caller's mask and also pass the
    // privilege check.
    if (type < 0x10)
        return ((system_types >> type) & 1) && PrivilegeAllows(entry, selector);
    if (type <= 0x1B)
        return PrivilegeAllows(entry, selector);
    return true;
}
} // namespace

void CPU_LoadAccessRights(uint32_t selector, uint32_t& out)
{
    // TSS (free and busy, 16 and 32 bits), LDT, call gates and task gates.
    constexpr uint32_t SYSTEM_TYPES = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5)
        | (1u << 9) | (1u << 11) | (1u << 12);
    DescriptorEntry entry;
    const bool ok = VisibleToLarLsl(selector, SYSTEM_TYPES, entry);
    // On failure `out` is left untouched and only ZF tells the guest. The mask removes the base
    // bytes: a high dword of 0x12CF9A34 gives 0x00CF9A00.
    if (ok)
        out = entry.high & 0x00FFFF00u;
    SetZeroFlag(ok);
}

void CPU_LoadSegmentLimit(uint32_t selector, uint32_t& out)
{
    // Only the system types that have a limit: TSS (free and busy) and LDT.
    constexpr uint32_t SYSTEM_TYPES = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 9) | (1u << 11);
    DescriptorEntry entry;
    // Gates have no limit, so a selector LAR accepts can still be refused here, with ZF clear and
    // `out` unchanged.
    const bool ok = VisibleToLarLsl(selector, SYSTEM_TYPES, entry);
    if (ok)
        out = entry.Limit();
    SetZeroFlag(ok);
}

void CPU_VerifyRead(uint32_t selector)
{
    DescriptorEntry entry;
    bool ok = false;
    if (LookupForTest(selector, entry)) {
        const uint32_t type = entry.Type();
        // A refusal only clears ZF and never raises a fault. Whether the segment is present is not
        // part of the test.
        if (DESC_IsData(type) || IsReadableNonConformingCode(type))
            ok = PrivilegeAllows(entry, selector);
        else
            ok = IsReadableConformingCode(type);
    }
    SetZeroFlag(ok);
}

void CPU_VerifyWrite(uint32_t selector)
{
    DescriptorEntry entry;
    bool ok = false;
    if (LookupForTest(selector, entry))
        ok = DESC_IsWritableData(entry.Type()) && PrivilegeAllows(entry, selector);
    SetZeroFlag(ok);
}
