// Far JMP, far CALL, far RET and the hardware task switch (Intel SDM vol. 3,
// 5.8 "Privilege level checking when transferring program control between code
// segments" and chapter 7 "Task management"; vol. 2, JMP, CALL and RET, whose
// pseudocode gives the order of the checks and the error codes).
//
// Every check completes before anything changes, so a fault returns to the
// transfer instruction with the machine as it was. Faults that strike after a
// task switch has committed are delivered in the new task, as the SDM says.
//
// Not emulated: limit checks on the new EIP and on the stacks, and the checks
// of the data segments a task switch loads (a refused one stays unloaded, its
// fault pending and not raised).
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

// A refused transfer: the fault left pending is delivered at once, returning
// to the transfer instruction.
void RaisePending()
{
    CPU_RaiseException(cpu_state.exception_number, cpu_state.exception_error);
}

// The error code of a selector: its index and table bit, RPL cleared.
bool Refuse(uint32_t vector, uint32_t selector)
{
    return CPU_SetPendingFault(vector, selector & 0xFFFC);
}

// The descriptor a JMP or CALL names: the null selector gives #GP(0), one
// beyond its table #GP(selector).
bool LookupTarget(uint32_t selector, DescriptorEntry& entry)
{
    if ((selector & 0xFFFC) == 0)
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, 0);
    if (!CPU_ReadDescriptorBySelector(selector, entry))
        return Refuse(EXC_GENERAL_PROTECTION, selector);
    return false;
}

// A code segment named directly: conforming code with DPL <= CPL, or
// non-conforming code with RPL <= CPL and DPL = CPL; present.
bool CheckDirectCode(uint32_t selector, const DescriptorEntry& code)
{
    const uint32_t cpl = cpu_state.cpl;
    if (DESC_IsConformingCode(code.Type())) {
        if (code.Dpl() > cpl)
            return Refuse(EXC_GENERAL_PROTECTION, selector);
    } else if ((selector & 3) > cpl || code.Dpl() != cpl) {
        return Refuse(EXC_GENERAL_PROTECTION, selector);
    }
    if (!code.Present())
        return Refuse(EXC_NOT_PRESENT, selector);
    return false;
}

// A call gate, task gate or TSS named by JMP or CALL: its DPL at least CPL and
// the selector's RPL.
bool CheckGatePrivilege(uint32_t selector, const DescriptorEntry& gate)
{
    if (gate.Dpl() < cpu_state.cpl || gate.Dpl() < (selector & 3))
        return Refuse(EXC_GENERAL_PROTECTION, selector);
    return false;
}

bool CheckGate(uint32_t selector, const DescriptorEntry& gate)
{
    if (CheckGatePrivilege(selector, gate))
        return true;
    if (!gate.Present())
        return Refuse(EXC_NOT_PRESENT, selector);
    return false;
}

// The code segment of a call gate: code with DPL <= CPL (for JMP a
// non-conforming one with DPL = CPL: a jump never changes the level); present.
bool CheckGateTarget(uint32_t selector, DescriptorEntry& code, bool jump)
{
    if (LookupTarget(selector, code))
        return true;
    const uint32_t type = code.Type();
    if (!DESC_IsCode(type) || code.Dpl() > cpu_state.cpl)
        return Refuse(EXC_GENERAL_PROTECTION, selector);
    if (jump && !DESC_IsConformingCode(type) && code.Dpl() != cpu_state.cpl)
        return Refuse(EXC_GENERAL_PROTECTION, selector);
    if (!code.Present())
        return Refuse(EXC_NOT_PRESENT, selector);
    return false;
}

uint32_t ReadSized(bool big, LinearAddress address)
{
    return big ? MEM_ReadDword(address) : MEM_ReadWord(address);
}

// The offset of a call, interrupt or trap gate: a 16-bit (286) gate holds only
// the low word (Intel SDM vol. 2, CALL and INT n: "tempEIP AND FFFFH").
uint32_t GateTargetOffset(const DescriptorEntry& gate)
{
    return (gate.Type() & 8) ? gate.GateOffset() : gate.GateOffset() & 0xFFFF;
}

void JumpThroughGate(uint32_t gate_selector, const DescriptorEntry& gate)
{
    DescriptorEntry code;
    const uint32_t code_selector = gate.GateSelector();
    if (CheckGate(gate_selector, gate) || CheckGateTarget(code_selector, code, true)) {
        RaisePending();
        return;
    }
    reg_eip = GateTargetOffset(gate);
    CPU_LoadCodeSegment((code_selector & 0xFFFC) | cpu_state.cpl, code);
}

void CallThroughGate(uint32_t gate_selector, const DescriptorEntry& gate, uint32_t return_eip)
{
    DescriptorEntry target;
    const uint32_t target_selector = gate.GateSelector();
    if (CheckGate(gate_selector, gate) || CheckGateTarget(target_selector, target, false)) {
        RaisePending();
        return;
    }
    const bool gate_32 = gate.Type() == DESCTYPE_CALLGATE32;
    const uint32_t g = gate_32 ? 4 : 2;
    const uint32_t new_eip = GateTargetOffset(gate);
    const uint32_t dpl = target.Dpl();
    const uint32_t old_cs = segment_values[SEG_CS];

    if (!DESC_IsConformingCode(target.Type()) && dpl < cpu_state.cpl) {
        // To an inner level: the stack of that level from the current TSS,
        // checked before anything changes.
        uint32_t new_esp = 0;
        uint32_t new_ss = 0;
        DescriptorEntry stack;
        if (CPU_ReadTssStack(dpl, new_esp, new_ss, 0)
            || CPU_CheckStackSegment(new_ss, dpl, EXC_INVALID_TSS, 0, stack)) {
            RaisePending();
            return;
        }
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
        CPU_SetCpl(dpl);
        CPU_LoadCodeSegment((target_selector & 0xFFFC) | cpu_state.cpl, target);
        reg_eip = new_eip;
        CPU_PushSized(gate_32, old_ss);
        CPU_PushSized(gate_32, old_esp);
        for (uint32_t i = params; i-- > 0;)
            CPU_PushSized(gate_32, ReadSized(gate_32, old_top + g * i));
        CPU_PushSized(gate_32, old_cs);
        CPU_PushSized(gate_32, return_eip);
        return;
    }
    CPU_PushSized(gate_32, old_cs);
    CPU_PushSized(gate_32, return_eip);
    CPU_LoadCodeSegment((target_selector & 0xFFFC) | cpu_state.cpl, target);
    reg_eip = new_eip;
}

// A task gate named by JMP or CALL: the gate's checks, then the switch to the
// TSS it names (whose own checks the switch makes).
void SwitchThroughTaskGate(
    uint32_t gate_selector, const DescriptorEntry& gate, TaskSwitchKind kind, uint32_t return_eip)
{
    if (CheckGate(gate_selector, gate)) {
        RaisePending();
        return;
    }
    CPU_PerformTaskSwitch(gate.GateSelector(), kind, return_eip);
}

// A TSS descriptor named by JMP or CALL.
void SwitchToNamedTss(
    uint32_t selector, const DescriptorEntry& tss, TaskSwitchKind kind, uint32_t return_eip)
{
    if (CheckGatePrivilege(selector, tss)) {
        RaisePending();
        return;
    }
    CPU_PerformTaskSwitch(selector, kind, return_eip);
}

// The TSS layouts (Intel SDM vol. 3, 7.2.1 and 7.6): what a task switch reads
// from the task it enters and writes into the task it leaves.
struct TssLayout {
    uint32_t eip, eflags, gpr, gpr_step, segment, segment_step, ldt;
    uint32_t min_limit; // the smallest limit that holds the TSS
};
constexpr TssLayout TSS32_LAYOUT
    = {TSS32_EIP, TSS32_EFLAGS, TSS32_EAX, 4, TSS32_ES, 4, TSS32_LDT, 0x67};
constexpr TssLayout TSS16_LAYOUT
    = {TSS16_IP, TSS16_FLAGS, TSS16_AX, 2, TSS16_ES, 2, TSS16_LDT, 0x2B};

const TssLayout& LayoutOf(bool is_32bit)
{
    return is_32bit ? TSS32_LAYOUT : TSS16_LAYOUT;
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

IncomingTask ReadIncomingTask(LinearAddress base, bool is_32bit)
{
    const TssLayout& l = LayoutOf(is_32bit);
    IncomingTask in;
    if (is_32bit) {
        in.cr3 = MEM_ReadDword(base + TSS32_CR3);
        in.eip = MEM_ReadDword(base + l.eip);
        in.eflags = MEM_ReadDword(base + l.eflags);
        for (uint32_t i = 0; i < 8; ++i)
            in.gpr[i] = MEM_ReadDword(base + l.gpr + 4 * i);
        for (uint32_t i = 0; i < 6; ++i)
            in.segments[i] = MEM_ReadWord(base + l.segment + 4 * i);
    } else {
        // A 286 TSS: IP, FLAGS, the low words of the general registers, and
        // ES, CS, SS, DS. The upper halves of the general registers keep their
        // values; FS and GS are not part of it and are not loaded.
        in.eip = MEM_ReadWord(base + l.eip);
        in.eflags = MEM_ReadWord(base + l.eflags);
        for (uint32_t i = 0; i < 8; ++i)
            in.gpr[i]
                = (guest_registers.gpr[i].dword & 0xFFFF0000u) | MEM_ReadWord(base + l.gpr + 2 * i);
        for (uint32_t i = 0; i < 4; ++i)
            in.segments[i] = MEM_ReadWord(base + l.segment + 2 * i);
    }
    in.ldt = MEM_ReadWord(base + l.ldt);
    return in;
}

void WriteOutgoingTask(LinearAddress base, bool is_32bit, uint32_t eflags, uint32_t eip)
{
    const TssLayout& l = LayoutOf(is_32bit);
    if (is_32bit) {
        MEM_WriteDword(base + l.eflags, eflags);
        MEM_WriteDword(base + l.eip, eip);
        for (uint32_t i = 0; i < 8; ++i)
            MEM_WriteDword(base + l.gpr + 4 * i, guest_registers.gpr[i].dword);
        for (uint32_t i = 0; i < 6; ++i)
            MEM_WriteDword(base + l.segment + 4 * i, segment_values[i]);
    } else {
        MEM_WriteWord(base + l.eflags, uint16_t(eflags));
        MEM_WriteWord(base + l.eip, uint16_t(eip));
        for (uint32_t i = 0; i < 8; ++i)
            MEM_WriteWord(base + l.gpr + 2 * i, guest_registers.gpr[i].word);
        for (uint32_t i = 0; i < 4; ++i)
            MEM_WriteWord(base + l.segment + 2 * i, segment_values[i]);
    }
}

// The checks of the incoming code segment, made after the switch (Intel SDM
// vol. 3, table 7-1): a fault here is the new task's, with #TS(selector) for a
// selector that names no usable code segment and #NP(selector) for one not
// present.
bool CheckIncomingCode(uint32_t selector, DescriptorEntry& code)
{
    if ((selector & 0xFFFC) == 0 || !CPU_ReadDescriptorBySelector(selector, code))
        return Refuse(EXC_INVALID_TSS, selector);
    const uint32_t type = code.Type();
    if (!DESC_IsCode(type))
        return Refuse(EXC_INVALID_TSS, selector);
    if (DESC_IsConformingCode(type) ? code.Dpl() > cpu_state.cpl : code.Dpl() != cpu_state.cpl)
        return Refuse(EXC_INVALID_TSS, selector);
    if (!code.Present())
        return Refuse(EXC_NOT_PRESENT, selector);
    return false;
}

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
    DescriptorEntry entry;
    if (LookupTarget(selector, entry)) {
        RaisePending();
        return;
    }
    const uint32_t type = entry.Type();
    if (DESC_IsCode(type)) {
        if (CheckDirectCode(selector, entry)) {
            RaisePending();
            return;
        }
        reg_eip = offset;
        CPU_LoadCodeSegment((selector & 0xFFFC) | cpu_state.cpl, entry);
        return;
    }
    switch (type) {
    case DESCTYPE_CALLGATE16:
    case DESCTYPE_CALLGATE32:
        JumpThroughGate(selector, entry);
        return;
    case DESCTYPE_TASKGATE:
        SwitchThroughTaskGate(selector, entry, TASKSWITCH_JMP, return_eip);
        return;
    case DESCTYPE_TSS16_FREE:
    case DESCTYPE_TSS32_FREE:
    case DESCTYPE_TSS16_BUSY:
    case DESCTYPE_TSS32_BUSY:
        SwitchToNamedTss(selector, entry, TASKSWITCH_JMP, return_eip);
        return;
    default:
        Refuse(EXC_GENERAL_PROTECTION, selector);
        RaisePending();
        return;
    }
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
    DescriptorEntry entry;
    if (LookupTarget(selector, entry)) {
        RaisePending();
        return;
    }
    const uint32_t type = entry.Type();
    if (DESC_IsCode(type)) {
        if (CheckDirectCode(selector, entry)) {
            RaisePending();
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
        CallThroughGate(selector, entry, return_eip);
        return;
    case DESCTYPE_TASKGATE:
        SwitchThroughTaskGate(selector, entry, TASKSWITCH_CALL, return_eip);
        return;
    case DESCTYPE_TSS16_FREE:
    case DESCTYPE_TSS32_FREE:
    case DESCTYPE_TSS16_BUSY:
    case DESCTYPE_TSS32_BUSY:
        SwitchToNamedTss(selector, entry, TASKSWITCH_CALL, return_eip);
        return;
    default:
        Refuse(EXC_GENERAL_PROTECTION, selector);
        RaisePending();
        return;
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
    // Everything is read and checked before the stack pointer moves.
    const uint32_t w = operand_32 ? 4 : 2;
    const uint32_t eip = CPU_PeekStack(operand_32, 0);
    const uint32_t cs = CPU_PeekStack(operand_32, w) & 0xFFFF;
    DescriptorEntry code;
    if (CPU_CheckReturnCode(cs, code)) {
        RaisePending();
        return;
    }
    const uint32_t rpl = cs & 3;
    if (rpl == cpu_state.cpl) {
        CPU_SetStackPointer(reg_esp + 2 * w + bytes);
        reg_eip = eip;
        CPU_LoadCodeSegment(cs, code);
        return;
    }

    // To an outer level: the caller's stack pointer and stack segment lie
    // above the parameters, which are released on both stacks.
    const uint32_t new_esp = CPU_PeekStack(operand_32, 2 * w + bytes);
    const uint32_t new_ss = CPU_PeekStack(operand_32, 3 * w + bytes) & 0xFFFF;
    DescriptorEntry stack;
    if (CPU_CheckStackSegment(new_ss, rpl, EXC_GENERAL_PROTECTION, 0, stack)) {
        RaisePending();
        return;
    }
    CPU_SetCpl(rpl);
    reg_eip = eip;
    CPU_LoadCodeSegment(cs, code);
    CPU_LoadStackSegment(new_ss, stack);
    CPU_SetStackPointer(new_esp + bytes);
    CPU_ClearInaccessibleSegments();
}

bool CPU_CheckTaskSwitchTarget(uint32_t selector, TaskSwitchKind kind, uint32_t ext)
{
    // IRET checks its back link with #TS, JMP, CALL and INT their target
    // with #GP (Intel SDM vol. 2, IRET "TASK-RETURN" and JMP/CALL/INT n).
    const uint32_t invalid = kind == TASKSWITCH_IRET ? EXC_INVALID_TSS : EXC_GENERAL_PROTECTION;
    const uint32_t error = (selector & 0xFFFC) | ext;
    DescriptorEntry tss;
    if ((selector & 4) || !CPU_ReadDescriptorBySelector(selector, tss)
        || !DESC_IsAnyTss(tss.Type()))
        return CPU_SetPendingFault(invalid, error);
    const bool busy = (tss.high & DESC_TSS_BUSY_BIT) != 0;
    if (busy != (kind == TASKSWITCH_IRET))
        return CPU_SetPendingFault(invalid, error);
    if (!tss.Present())
        return CPU_SetPendingFault(EXC_NOT_PRESENT, error);
    if (tss.Limit() < LayoutOf((tss.Type() & 8) != 0).min_limit)
        return CPU_SetPendingFault(EXC_INVALID_TSS, error);
    return false;
}

bool CPU_PerformTaskSwitch(uint32_t selector, TaskSwitchKind kind, uint32_t return_eip)
{
    // 1. The flags word is saved whole.
    LAZYFLAGS_Materialize();

    // 2. The new TSS; a refused one changes nothing.
    if (CPU_CheckTaskSwitchTarget(selector, kind, 0)) {
        RaisePending();
        return false;
    }
    DescriptorEntry new_desc;
    CPU_ReadDescriptorBySelector(selector, new_desc);
    const uint32_t new_base = new_desc.Base();
    const bool new_32bit = (new_desc.Type() & 8) != 0;

    // 3. Read the incoming state.
    IncomingTask in = ReadIncomingTask(new_base, new_32bit);

    TaskRegister& tr = cpu_task_register;
    const LinearAddress old_entry = cpu_state.gdt_base + (tr.selector & 0xFFF8);

    // 4. The task left by JMP or IRET is no longer busy.
    if (kind == TASKSWITCH_JMP || kind == TASKSWITCH_IRET) {
        tr.descriptor.high &= ~DESC_TSS_BUSY_BIT;
        CPU_WriteDescriptor(tr.descriptor, old_entry);
    }

    // 5. Save the outgoing state.
    uint32_t old_flags = reg_flags;
    if (kind == TASKSWITCH_IRET)
        old_flags &= ~FLAGBIT_NT;
    WriteOutgoingTask(tr.base, tr.is_32bit, old_flags, return_eip);

    // 6. Nesting and the busy bit of the task entered.
    if (kind == TASKSWITCH_CALL) {
        if (new_32bit)
            MEM_WriteDword(new_base + TSS32_BACK_LINK, tr.selector);
        else
            MEM_WriteWord(new_base + TSS32_BACK_LINK, uint16_t(tr.selector));
        in.eflags |= FLAGBIT_NT;
    }
    if (kind == TASKSWITCH_JMP || kind == TASKSWITCH_CALL) {
        new_desc.high |= DESC_TSS_BUSY_BIT;
        CPU_WriteDescriptor(new_desc, CPU_DescriptorAddress(selector));
    }

    // 7. Registers of the new task.
    uint16_t to_load[6];
    if (selector == tr.selector) {
        reg_eip = return_eip;
        for (uint32_t i = 0; i < 6; ++i)
            to_load[i] = segment_values[i];
    } else {
        if (new_32bit)
            PAGING_SetDirectory(in.cr3);
        reg_eip = in.eip;
        // A 286 task's FLAGS word has no upper half: VM, AC and ID clear.
        CPU_MergeFlags(in.eflags, FLAGMASK_ALL_VM);
        LAZYFLAGS_Discard();
        for (uint32_t i = 0; i < 8; ++i)
            guest_registers.gpr[i].dword = in.gpr[i];
        for (uint32_t i = 0; i < 6; ++i)
            to_load[i] = in.segments[i];
    }

    // 8. The task register follows the new task.
    tr.descriptor = new_desc;
    tr.selector = selector;
    tr.base = new_base;
    tr.limit = new_desc.Limit();
    tr.is_32bit = new_32bit;
    tr.valid = true;

    // 9. Code segment and LDT. From here on a fault is the new task's.
    const uint16_t new_cs = to_load[SEG_CS];
    bool refused = false;
    if (reg_flags & FLAGBIT_VM) {
        CPU_LoadRealModeCodeSegment(new_cs);
        CPU_SetCpl(3);
    } else {
        if (in.ldt != 0)
            (void)CPU_LoadLdt(in.ldt); // a failure stays pending, unraised
        CPU_SetCpl(new_cs & 3);
        DescriptorEntry code;
        refused = CheckIncomingCode(new_cs, code);
        if (refused)
            segment_values[SEG_CS] = new_cs;
        else
            CPU_LoadCodeSegment(new_cs, code);
    }
    const uint32_t fault = cpu_state.exception_number;
    const uint32_t fault_error = cpu_state.exception_error;

    // 10. Data and stack segments; a failure stays pending, unraised. A 286
    // task has no FS and GS: they keep their values.
    for (SegmentIndex seg : {SEG_ES, SEG_SS, SEG_DS, SEG_FS, SEG_GS}) {
        if (new_32bit || (seg != SEG_FS && seg != SEG_GS))
            (void)CPU_SetSegGeneral(seg, to_load[seg]);
    }

    if (refused) {
        CPU_RaiseException(fault, fault_error);
        return false;
    }
    return true;
}
