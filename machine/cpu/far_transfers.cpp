// Far JMP, far CALL, far RET and the hardware task switch (Intel SDM vol. 3,
// 5.8 "Privilege level checking when transferring program control between code
// segments" and chapter 7 "Task management"; vol. 2, JMP, CALL and RET).
//
// Not emulated: 16-bit task switches (the 16-bit TSS serves only its inner
// stack pointers and back link), JMP through call gates and task gates, the
// present bits of call gates and their targets, limit checks on the new EIP,
// and the invalid-TSS exception. Those configurations end the run.
#include "machine/cpu/far_transfers.h"

#include "machine/cpu/descriptors.h"
#include "machine/cpu/interrupts.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "machine/paging.h"

namespace {

bool RealOrV86()
{
    return !cpu_state.protected_mode || (reg_flags & FLAGBIT_VM);
}

// Protection faults of a transfer are delivered at once, returning to the
// transfer instruction, with the selector's RPL bits cleared.
void Fault(uint32_t vector, uint32_t selector)
{
    CPU_RaiseException(vector, selector & 0xFFFC);
}

uint32_t ReadSized(bool big, LinearAddress address)
{
    return big ? MEM_ReadDword(address) : MEM_ReadWord(address);
}

void CallThroughGate(bool operand_32, const DescriptorEntry& gate, uint32_t return_eip)
{
    const bool gate_32 = gate.Type() == DESCTYPE_CALLGATE32;
    const uint32_t g = gate_32 ? 4 : 2;
    const uint32_t gate_selector = gate.GateSelector();
    const DescriptorEntry target = CPU_LookupDescriptorOrNull(gate_selector);
    if (target.Type() < DESCTYPE_CODE_FIRST)
        CPU_FatalAtCsEip("CALL:GATE:CS no executable segment");
    const uint32_t new_eip = operand_32 ? gate.GateOffset() : gate.GateOffset() & 0xFFFF;
    const uint32_t dpl = target.Dpl();
    const bool conforming = target.Type() >= DESCTYPE_CODE_CONFORMING_FIRST;
    const uint32_t old_cs = segment_values[SEG_CS];

    if (!conforming && dpl < cpu_state.cpl) {
        uint32_t new_esp = 0;
        uint32_t new_ss = 0;
        CPU_ReadTssStack(dpl, new_esp, new_ss);
        const DescriptorEntry stack = CPU_LookupDescriptorOrNull(new_ss);
        if (!DESC_IsWritableData(stack.Type()))
            CPU_FatalAtCsEip("Call:Gate:SS no writable data segment");
        const uint32_t old_ss = segment_values[SEG_SS];
        const uint32_t old_esp = reg_esp;
        const LinearAddress old_top = segment_bases[SEG_SS] + (reg_esp & cpu_state.stack_mask);
        const uint32_t params = gate.GateParamCount();
        // Touch the parameters first, so that a page fault strikes before
        // anything has changed.
        for (uint32_t i = params; i-- > 0;)
            (void)ReadSized(gate_32, old_top + g * i);

        CPU_LoadStackSegment(new_ss, stack);
        CPU_SetStackPointer(new_esp);
        cpu_state.cpl = dpl;
        CPU_LoadCodeSegment((gate_selector & 0xFFFC) | cpu_state.cpl, target);
        reg_eip = new_eip;
        CPU_PushSized(gate_32, old_ss);
        CPU_PushSized(gate_32, old_esp);
        for (uint32_t i = params; i-- > 0;)
            CPU_PushSized(gate_32, ReadSized(gate_32, old_top + g * i));
        CPU_PushSized(gate_32, old_cs);
        CPU_PushSized(gate_32, return_eip);
        return;
    }
    if (!conforming && dpl > cpu_state.cpl)
        CPU_FatalAtCsEip("CALL:GATE:CS DPL>CPL");
    CPU_PushSized(gate_32, old_cs);
    CPU_PushSized(gate_32, return_eip);
    CPU_LoadCodeSegment((gate_selector & 0xFFFC) | cpu_state.cpl, target);
    reg_eip = new_eip;
}

// What a task switch takes from the TSS it enters.
struct IncomingTask {
    uint32_t cr3 = 0;
    uint32_t eip = 0;
    uint32_t eflags = 0;
    uint32_t gpr[8] = {};
    uint16_t segments[6] = {}; // ES, CS, SS, DS, FS, GS
    uint16_t ldt = 0;
};

} // namespace

void CPU_JumpFar(bool operand_32, uint32_t selector, uint32_t offset, uint32_t return_eip)
{
    if (!operand_32)
        offset &= 0xFFFF;
    if (RealOrV86()) {
        CPU_LoadRealModeCodeSegment(selector);
        reg_eip = offset;
        return;
    }
    const DescriptorEntry entry = CPU_LookupDescriptorOrNull(selector);
    const uint32_t type = entry.Type();
    if (type == DESCTYPE_TSS32_FREE) {
        CPU_PerformTaskSwitch(selector, TASKSWITCH_JMP, return_eip);
        return;
    }
    if (!DESC_IsCode(type))
        CPU_FatalAtCsEip("JMP Illegal descriptor type %X", type);
    if (!entry.Present()) {
        Fault(EXC_NOT_PRESENT, selector);
        return;
    }
    reg_eip = offset;
    CPU_LoadCodeSegment((selector & 0xFFFC) | cpu_state.cpl, entry);
}

void CPU_CallFar(bool operand_32, uint32_t selector, uint32_t offset, uint32_t return_eip)
{
    if (!operand_32)
        offset &= 0xFFFF;
    if (RealOrV86()) {
        CPU_PushSized(operand_32, segment_values[SEG_CS]);
        CPU_PushSized(operand_32, return_eip);
        CPU_LoadRealModeCodeSegment(selector);
        reg_eip = offset;
        return;
    }
    const DescriptorEntry entry = CPU_LookupDescriptorOrNull(selector);
    const uint32_t type = entry.Type();
    if (type == 0 || type == 0x10 || type == 0x12) {
        Fault(EXC_GENERAL_PROTECTION, selector);
        return;
    }
    if (DESC_IsCode(type)) {
        if (!entry.Present()) {
            Fault(EXC_NOT_PRESENT, selector);
            return;
        }
        CPU_PushSized(operand_32, segment_values[SEG_CS]);
        CPU_PushSized(operand_32, return_eip);
        reg_eip = offset;
        CPU_LoadCodeSegment((selector & 0xFFFC) | cpu_state.cpl, entry);
        return;
    }
    switch (type) {
    case DESCTYPE_CALLGATE16:
    case DESCTYPE_CALLGATE32:
        CallThroughGate(operand_32, entry, return_eip);
        return;
    case DESCTYPE_TSS32_FREE:
        CPU_PerformTaskSwitch(selector, TASKSWITCH_CALL, return_eip);
        return;
    default:
        CPU_FatalAtCsEip("CALL:Descriptor type %x unsupported", type);
    }
}

void CPU_ReturnFar(bool operand_32, uint32_t bytes)
{
    if (RealOrV86()) {
        const uint32_t eip = CPU_PopSized(operand_32);
        const uint32_t cs = CPU_PopSized(operand_32) & 0xFFFF;
        reg_esp += bytes;
        reg_eip = eip;
        CPU_LoadRealModeCodeSegment(cs);
        return;
    }
    const uint32_t w = operand_32 ? 4 : 2;
    const uint32_t cs = MEM_ReadWord(segment_bases[SEG_SS] + (reg_esp & cpu_state.stack_mask) + w);
    const uint32_t rpl = cs & 3;
    if (rpl < cpu_state.cpl) {
        Fault(EXC_GENERAL_PROTECTION, cs);
        return;
    }
    const DescriptorEntry code = CPU_LookupDescriptorOrNull(cs);
    if (code.Type() < DESCTYPE_CODE_FIRST)
        CPU_FatalAtCsEip("RET from illegal descriptor type %X", code.Type());

    if (rpl == cpu_state.cpl) {
        if (!code.Present()) {
            Fault(EXC_NOT_PRESENT, cs);
            return;
        }
        const uint32_t eip = CPU_PopSized(operand_32);
        const uint32_t popped_cs = CPU_PopSized(operand_32) & 0xFFFF;
        reg_eip = eip;
        CPU_LoadCodeSegment(popped_cs, code);
        CPU_SetStackPointer(reg_esp + bytes);
        return;
    }

    // Return to an outer level: release the parameters on the inner stack,
    // take the outer stack, release them there too.
    const uint32_t eip = CPU_PopSized(operand_32);
    const uint32_t popped_cs = CPU_PopSized(operand_32) & 0xFFFF;
    reg_esp += bytes;
    const uint32_t new_esp = CPU_PopSized(operand_32);
    const uint32_t new_ss = CPU_PopSized(operand_32) & 0xFFFF;
    const DescriptorEntry stack = CPU_LookupDescriptorOrNull(new_ss);
    if (!DESC_IsWritableData(stack.Type()))
        CPU_FatalAtCsEip("RET:SS selector type no writable data segment");
    cpu_state.cpl = rpl;
    reg_eip = eip;
    CPU_LoadCodeSegment(popped_cs, code);
    CPU_LoadStackSegment(new_ss, stack);
    CPU_SetStackPointer(new_esp + bytes);
    CPU_ClearInaccessibleSegments();
}

bool CPU_PerformTaskSwitch(uint32_t selector, TaskSwitchKind kind, uint32_t return_eip)
{
    // 1. The flags word is saved whole.
    LAZYFLAGS_Materialize();

    // 2. The new TSS.
    DescriptorEntry new_desc;
    uint32_t new_base = 0;
    bool new_32bit = true;
    const bool null_selector = (selector & 0xFFFC) == 0;
    if (!null_selector) {
        if ((selector & 4) || !CPU_ReadDescriptorBySelector(selector, new_desc)
            || !DESC_IsAnyTss(new_desc.Type()) || !new_desc.Present())
            CPU_FatalAtCsEip(
                "Illegal TSS for switch, selector=%x, switchtype=%x", selector, unsigned(kind));
        new_base = new_desc.Base();
        new_32bit = (new_desc.Type() & 8) != 0;
    }

    // 3. Busy test.
    const bool new_busy = (new_desc.high & DESC_TSS_BUSY_BIT) != 0;
    if (kind == TASKSWITCH_IRET) {
        if (!new_busy)
            CPU_FatalAtCsEip("TSS not busy for IRET");
    } else if (new_busy) {
        CPU_FatalAtCsEip("TSS busy for JMP/CALL/INT");
    }

    // 4.
    if (!new_32bit)
        CPU_FatalAtCsEip("286 task switch");

    // 5. Read the incoming state.
    IncomingTask in;
    in.cr3 = MEM_ReadDword(new_base + TSS32_CR3);
    in.eip = MEM_ReadDword(new_base + TSS32_EIP);
    in.eflags = MEM_ReadDword(new_base + TSS32_EFLAGS);
    for (uint32_t i = 0; i < 8; ++i)
        in.gpr[i] = MEM_ReadDword(new_base + TSS32_EAX + 4 * i);
    for (uint32_t i = 0; i < 6; ++i)
        in.segments[i] = MEM_ReadWord(new_base + TSS32_ES + 4 * i);
    in.ldt = MEM_ReadWord(new_base + TSS32_LDT);

    TaskRegister& tr = cpu_task_register;
    const LinearAddress old_entry = cpu_state.gdt_base + (tr.selector & 0xFFF8);

    // 6. The task left by JMP or IRET is no longer busy.
    if (kind == TASKSWITCH_JMP || kind == TASKSWITCH_IRET) {
        tr.descriptor.high &= ~DESC_TSS_BUSY_BIT;
        CPU_WriteDescriptor(tr.descriptor, old_entry);
    }

    // 7. Save the outgoing state.
    if (!tr.is_32bit)
        CPU_FatalAtCsEip("286 task switch");
    uint32_t old_flags = reg_flags;
    if (kind == TASKSWITCH_IRET)
        old_flags &= ~FLAGBIT_NT;
    MEM_WriteDword(tr.base + TSS32_EFLAGS, old_flags);
    MEM_WriteDword(tr.base + TSS32_EIP, return_eip);
    for (uint32_t i = 0; i < 8; ++i)
        MEM_WriteDword(tr.base + TSS32_EAX + 4 * i, guest_registers.gpr[i].dword);
    for (uint32_t i = 0; i < 6; ++i)
        MEM_WriteDword(tr.base + TSS32_ES + 4 * i, segment_values[i]);

    // 8. Nesting and the busy bit of the task entered.
    if (kind == TASKSWITCH_CALL) {
        MEM_WriteDword(new_base + TSS32_BACK_LINK, tr.selector);
        in.eflags |= FLAGBIT_NT;
    }
    if (kind == TASKSWITCH_JMP || kind == TASKSWITCH_CALL) {
        new_desc.high |= DESC_TSS_BUSY_BIT;
        if (!null_selector)
            CPU_WriteDescriptor(new_desc, CPU_DescriptorAddress(selector));
    }

    // 9. Registers of the new task.
    uint16_t to_load[6];
    if (selector == tr.selector) {
        reg_eip = return_eip;
        for (uint32_t i = 0; i < 6; ++i)
            to_load[i] = segment_values[i];
    } else {
        PAGING_SetDirectory(in.cr3);
        reg_eip = in.eip;
        CPU_MergeFlags(in.eflags, FLAGMASK_ALL_VM);
        LAZYFLAGS_Discard();
        for (uint32_t i = 0; i < 8; ++i)
            guest_registers.gpr[i].dword = in.gpr[i];
        for (uint32_t i = 0; i < 6; ++i)
            to_load[i] = in.segments[i];
    }

    // 10. Code segment and LDT.
    const uint16_t new_cs = to_load[SEG_CS];
    if (reg_flags & FLAGBIT_VM) {
        CPU_LoadRealModeCodeSegment(new_cs);
        cpu_state.cpl = 3;
    } else {
        if (in.ldt != 0)
            (void)CPU_LoadLdt(in.ldt); // a failure stays pending, unraised
        cpu_state.cpl = new_cs & 3;
        DescriptorEntry code;
        if (!CPU_ReadDescriptorBySelector(new_cs, code))
            CPU_FatalAtCsEip("Task switch with CS beyond limits");
        if (!code.Present())
            CPU_FatalAtCsEip("Task switch with non present code-segment");
        if (!DESC_IsCode(code.Type()))
            CPU_FatalAtCsEip("Task switch CS Type %d", int(code.Type()));
        if (code.Type() < DESCTYPE_CODE_CONFORMING_FIRST) {
            if (code.Dpl() != cpu_state.cpl)
                CPU_FatalAtCsEip("Task CS RPL != DPL");
        } else if (code.Dpl() > cpu_state.cpl) {
            CPU_FatalAtCsEip("Task CS RPL < DPL");
        }
        CPU_LoadCodeSegment(new_cs, code);
    }

    // 11. Data and stack segments; a failure stays pending, unraised.
    for (SegmentIndex seg : {SEG_ES, SEG_SS, SEG_DS, SEG_FS, SEG_GS})
        (void)CPU_SetSegGeneral(seg, to_load[seg]);

    // 12. The task register follows the new task.
    tr.valid = false;
    if (null_selector) {
        tr.selector = 0;
        tr.base = 0;
        tr.limit = 0;
        tr.is_32bit = true;
    } else {
        DescriptorEntry entry;
        if (!(selector & 4) && CPU_ReadDescriptorBySelector(selector, entry)
            && DESC_IsAnyTss(entry.Type()) && entry.Present()) {
            tr.descriptor = entry;
            tr.selector = selector;
            tr.base = entry.Base();
            tr.limit = entry.Limit();
            tr.is_32bit = (entry.Type() & 8) != 0;
            tr.valid = true;
        }
    }
    return true;
}
