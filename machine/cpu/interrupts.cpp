// Interrupt and exception delivery and IRET (Intel SDM vol. 3, chapter 6; vol.
// 2, INT n/INTO/INT3 and IRET/IRETD, whose pseudocode gives the order of the
// checks and their error codes). Real mode goes through the vector table at the
// IDT base; protected and virtual-8086 mode go through the IDT's interrupt,
// trap and task gates.
//
// Every check of a delivery completes before anything changes. A fault while
// delivering a contributory exception (#DE, #TS, #NP, #SS, #GP) or a page
// fault becomes a double fault; a fault while delivering the double fault
// shuts the processor down (SDM vol. 3, 6.15, interrupt 8) and the AT resets
// it: it starts again at F000:FFF0, where the BIOS's reset code runs.
//
// Not emulated: limit checks on the new EIP and the stacks, and RF.
#include "machine/cpu/interrupts.h"

#include "machine/cpu/cpu_module.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/far_transfers.h"
#include "machine/cpu/lazyflags.h"
#include "machine/memory.h"

namespace {

// The vector being delivered by each level of nested delivery, for the double
// fault rules; -1 outside any delivery.
int delivering_vector = -1;

// #DE, #TS, #NP, #SS and #GP are the contributory exceptions; a page fault
// counts with them as the first of two.
bool CountsForDoubleFault(uint32_t vector)
{
    return vector == EXC_DIVIDE || (vector >= EXC_INVALID_TSS && vector <= EXC_PAGE_FAULT);
}

// A fault raised by delivery itself (Intel SDM vol. 3, table 6-5): after a
// contributory exception or a page fault, a contributory fault or a page
// fault is a double fault; a fault while delivering the double fault is a
// shutdown, after which the board resets the processor. Anything else is
// delivered in turn.
void DeliveryFault(uint32_t vector, uint32_t error)
{
    if (delivering_vector == int(EXC_DOUBLE_FAULT)) {
        CPU_ResetAfterShutdown();
        return;
    }
    if (delivering_vector >= 0 && CountsForDoubleFault(uint32_t(delivering_vector))
        && CountsForDoubleFault(vector)) {
        vector = EXC_DOUBLE_FAULT;
        error = 0;
    }
    CPU_RaiseException(vector, error);
}

// The EXT bit of an error code: the event being delivered came from outside
// the program (a hardware interrupt or an exception), not from INT n.
uint32_t ExternalBit(uint32_t kind)
{
    return (kind & INTKIND_SOFTWARE) ? 0 : 1;
}

// An error code left pending by a check: delivered as a fault of the delivery.
void DeliverPending()
{
    DeliveryFault(cpu_state.exception_number, cpu_state.exception_error);
}

void EnterRealMode(uint32_t vector, uint32_t return_eip)
{
    CPU_PushWord(uint16_t(reg_flags));
    CPU_PushWord(segment_values[SEG_CS]);
    CPU_PushWord(uint16_t(return_eip));
    reg_flags &= ~(FLAGBIT_IF | FLAGBIT_TF);
    const LinearAddress entry = cpu_state.idt_base + vector * 4;
    reg_eip = MEM_ReadWord(entry);
    CPU_LoadRealModeCodeSegment(MEM_ReadWord(entry + 2));
}

// The gate's code segment (Intel SDM vol. 2, INT n "TRAP-OR-INTERRUPT-GATE"):
// code with DPL <= CPL, present. From virtual-8086 mode only a non-conforming
// segment of DPL 0 will do; otherwise a non-conforming segment of DPL > CPL,
// or any other level than CPL unless it is inner, is refused.
bool CheckHandlerCode(uint32_t selector, DescriptorEntry& code, bool from_v86, uint32_t ext)
{
    const uint32_t error = (selector & 0xFFFC) | ext;
    if ((selector & 0xFFFC) == 0)
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, ext);
    if (!CPU_ReadDescriptorBySelector(selector, code) || !DESC_IsCode(code.Type())
        || code.Dpl() > cpu_state.cpl)
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, error);
    if (!code.Present())
        return CPU_SetPendingFault(EXC_NOT_PRESENT, error);
    const bool inner = !DESC_IsConformingCode(code.Type()) && code.Dpl() < cpu_state.cpl;
    if (from_v86 && (!inner || code.Dpl() != 0))
        return CPU_SetPendingFault(EXC_GENERAL_PROTECTION, error);
    return false;
}

// Switches to the stack of privilege level `dpl` named by the current TSS and
// pushes what the gate size and the mode call for.
bool SwitchToInnerStack(uint32_t dpl, bool gate_32, bool from_v86, uint32_t ext)
{
    uint32_t new_esp = 0;
    uint32_t new_ss = 0;
    DescriptorEntry stack;
    if (CPU_ReadTssStack(dpl, new_esp, new_ss, ext)
        || CPU_CheckStackSegment(new_ss, dpl, EXC_INVALID_TSS, ext, stack)) {
        DeliverPending();
        return false;
    }
    const uint32_t old_ss = segment_values[SEG_SS];
    const uint32_t old_esp = reg_esp;
    CPU_LoadStackSegment(new_ss, stack);
    CPU_SetStackPointer(new_esp);
    CPU_SetCpl(dpl);

    if (from_v86) {
        // The data segments of a virtual-8086 task mean nothing to a
        // protected-mode handler: saved on its stack, then nulled.
        for (SegmentIndex seg : {SEG_GS, SEG_FS, SEG_DS, SEG_ES}) {
            CPU_PushSized(gate_32, segment_values[seg]);
            segment_values[seg] = 0;
            segment_bases[seg] = 0;
        }
    }
    CPU_PushSized(gate_32, old_ss);
    CPU_PushSized(gate_32, old_esp);
    return true;
}

void EnterThroughGate(uint32_t kind, uint32_t return_eip, const DescriptorEntry& gate)
{
    const bool from_v86 = (reg_flags & FLAGBIT_VM) != 0;
    const uint32_t ext = ExternalBit(kind);
    const uint32_t gate_selector = gate.GateSelector();
    DescriptorEntry code;
    if (CheckHandlerCode(gate_selector, code, from_v86, ext)) {
        DeliverPending();
        return;
    }
    const bool gate_32 = (gate.Type() & 8) != 0;
    const uint32_t old_cs = segment_values[SEG_CS];
    const uint32_t flags = reg_flags; // VM still set for an interrupt out of V86
    if (!DESC_IsConformingCode(code.Type()) && code.Dpl() < cpu_state.cpl) {
        if (!SwitchToInnerStack(code.Dpl(), gate_32, from_v86, ext))
            return;
    }

    CPU_PushSized(gate_32, flags);
    CPU_PushSized(gate_32, old_cs);
    CPU_PushSized(gate_32, return_eip);
    if (kind & INTKIND_ERRORCODE)
        CPU_PushSized(gate_32, cpu_state.exception_error);

    CPU_LoadCodeSegment((gate_selector & 0xFFFC) | cpu_state.cpl, code);
    // A 16-bit (286) gate holds only the low word of the offset.
    reg_eip = gate_32 ? gate.GateOffset() : gate.GateOffset() & 0xFFFF;

    if ((gate.Type() & 1) == 0) // interrupt gate, not trap gate
        reg_flags &= ~FLAGBIT_IF;
    reg_flags &= ~(FLAGBIT_TF | FLAGBIT_NT | FLAGBIT_VM);
}

void EnterThroughTaskGate(uint32_t kind, uint32_t return_eip, const DescriptorEntry& gate)
{
    // Taken before the switch: segment loads inside it may record faults of
    // their own in the pending record.
    const uint32_t error = cpu_state.exception_error;
    if (CPU_CheckTaskSwitchTarget(gate.GateSelector(), TASKSWITCH_CALL, ExternalBit(kind))) {
        DeliverPending();
        return;
    }
    if (!CPU_PerformTaskSwitch(gate.GateSelector(), TASKSWITCH_CALL, return_eip))
        return;
    if (kind & INTKIND_ERRORCODE)
        CPU_PushSized(cpu_task_register.is_32bit, error);
}

void EnterProtectedMode(uint32_t vector, uint32_t kind, uint32_t return_eip)
{
    if ((reg_flags & FLAGBIT_VM) && (kind & INTKIND_SOFTWARE) && !(kind & INTKIND_NO_IOPL_CHECK)
        && CPU_Iopl() != 3) {
        DeliveryFault(EXC_GENERAL_PROTECTION, 0);
        return;
    }
    // Error codes that name the IDT entry: its offset with the IDT bit (2).
    const uint32_t offset = (vector & 0xFF) * 8;
    const uint32_t idt_error = offset + 2 + ExternalBit(kind);
    if (offset + 7 > cpu_state.idt_limit) {
        DeliveryFault(EXC_GENERAL_PROTECTION, idt_error);
        return;
    }
    DescriptorEntry gate;
    CPU_ReadDescriptor(gate, cpu_state.idt_base + offset);
    const uint32_t type = gate.Type();
    const bool is_gate = type == DESCTYPE_INTGATE16 || type == DESCTYPE_TRAPGATE16
        || type == DESCTYPE_INTGATE32 || type == DESCTYPE_TRAPGATE32 || type == DESCTYPE_TASKGATE;
    if (!is_gate) {
        DeliveryFault(EXC_GENERAL_PROTECTION, idt_error);
        return;
    }
    if ((kind & INTKIND_SOFTWARE) && gate.Dpl() < cpu_state.cpl) {
        DeliveryFault(EXC_GENERAL_PROTECTION, offset + 2);
        return;
    }
    if (!gate.Present()) {
        DeliveryFault(EXC_NOT_PRESENT, idt_error);
        return;
    }
    if (type == DESCTYPE_TASKGATE)
        EnterThroughTaskGate(kind, return_eip, gate);
    else
        EnterThroughGate(kind, return_eip, gate);
}

void ReleaseStack(uint32_t bytes)
{
    reg_esp = (reg_esp & cpu_state.stack_keep_mask) | ((reg_esp + bytes) & cpu_state.stack_mask);
}

void MergeFlagsDiscarding(uint32_t value, uint32_t mask)
{
    CPU_MergeFlags(value, mask);
    LAZYFLAGS_Discard();
}

// A fault of the IRET instruction itself: delivered at once, returning to it.
void RefuseReturn()
{
    CPU_RaiseException(cpu_state.exception_number, cpu_state.exception_error);
}

void ReturnRealMode(bool operand_32)
{
    uint32_t eip, cs, flags;
    if (operand_32) {
        eip = CPU_PopDword();
        cs = CPU_PopDword() & 0xFFFF;
        flags = CPU_PopDword();
    } else {
        eip = CPU_PopWord();
        cs = CPU_PopWord();
        flags = CPU_PopWord();
    }
    reg_eip = eip;
    CPU_LoadRealModeCodeSegment(cs);
    MergeFlagsDiscarding(flags, FLAGMASK_ALL);
}

void ReturnV86(bool operand_32)
{
    if (CPU_Iopl() != 3) {
        CPU_RaiseException(EXC_GENERAL_PROTECTION, 0);
        return;
    }
    const uint32_t w = operand_32 ? 4 : 2;
    const uint32_t eip = CPU_PeekStack(operand_32, 0);
    const uint32_t cs = CPU_PeekStack(operand_32, w) & 0xFFFF;
    const uint32_t flags = CPU_PeekStack(operand_32, 2 * w);
    ReleaseStack(3 * w);
    reg_eip = eip;
    CPU_LoadRealModeCodeSegment(cs);
    MergeFlagsDiscarding(flags, FLAGMASK_NO_IOPL);
}

void ReturnToV86(uint32_t eip, uint32_t cs, uint32_t flags)
{
    ReleaseStack(12);
    reg_eip = eip & 0xFFFF;
    const uint32_t new_esp = CPU_PopDword();
    const uint16_t new_ss = uint16_t(CPU_PopDword());
    const uint16_t new_es = uint16_t(CPU_PopDword());
    const uint16_t new_ds = uint16_t(CPU_PopDword());
    const uint16_t new_fs = uint16_t(CPU_PopDword());
    const uint16_t new_gs = uint16_t(CPU_PopDword());
    MergeFlagsDiscarding(flags, FLAGMASK_ALL_VM);
    CPU_SetCpl(3);
    // VM is set now, so these are plain real-mode style loads that cannot fault.
    CPU_SetSegGeneral(SEG_SS, new_ss);
    CPU_SetSegGeneral(SEG_ES, new_es);
    CPU_SetSegGeneral(SEG_DS, new_ds);
    CPU_SetSegGeneral(SEG_FS, new_fs);
    CPU_SetSegGeneral(SEG_GS, new_gs);
    CPU_LoadRealModeCodeSegment(cs);
    reg_esp = new_esp;
}

void ReturnProtectedMode(bool operand_32, uint32_t return_eip)
{
    if (reg_flags & FLAGBIT_NT) {
        cpu_state.memory_privilege = 0;
        const uint32_t back_link = MEM_ReadWord(cpu_task_register.base + TSS32_BACK_LINK);
        cpu_state.memory_privilege = 3;
        CPU_PerformTaskSwitch(back_link, TASKSWITCH_IRET, return_eip);
        return;
    }
    const uint32_t w = operand_32 ? 4 : 2;
    const uint32_t eip = CPU_PeekStack(operand_32, 0);
    const uint32_t cs = CPU_PeekStack(operand_32, w) & 0xFFFF;
    uint32_t flags = CPU_PeekStack(operand_32, 2 * w);
    if (!operand_32)
        flags = (reg_flags & 0xFFFF0000u) | flags;

    // Only ring 0 may return to virtual-8086 mode; elsewhere the popped VM
    // bit is not taken, as none of the masks below holds it.
    if (operand_32 && (flags & FLAGBIT_VM) && cpu_state.cpl == 0) {
        ReturnToV86(eip, cs, flags);
        return;
    }

    DescriptorEntry code;
    if (CPU_CheckReturnCode(cs, code)) {
        RefuseReturn();
        return;
    }
    const uint32_t rpl = cs & 3;
    const uint32_t flag_mask = CPU_ProtectedFlagMask();

    if (rpl == cpu_state.cpl) {
        ReleaseStack(3 * w);
        CPU_LoadCodeSegment(cs, code);
        reg_eip = eip;
        MergeFlagsDiscarding(flags, flag_mask);
        return;
    }

    const uint32_t new_esp = CPU_PeekStack(operand_32, 3 * w);
    const uint32_t new_ss = CPU_PeekStack(operand_32, 4 * w) & 0xFFFF;
    DescriptorEntry stack;
    if (CPU_CheckStackSegment(new_ss, rpl, EXC_GENERAL_PROTECTION, 0, stack)) {
        RefuseReturn();
        return;
    }
    CPU_LoadCodeSegment(cs, code);
    MergeFlagsDiscarding(flags, flag_mask);
    CPU_SetCpl(rpl);
    reg_eip = eip;
    CPU_LoadStackSegment(new_ss, stack);
    CPU_SetStackPointer(new_esp);
    CPU_ClearInaccessibleSegments();
}

} // namespace

void CPU_RaiseException(uint32_t vector, uint32_t error)
{
    cpu_state.exception_error = error;
    uint32_t kind = INTKIND_EXCEPTION;
    if (vector >= 8)
        kind |= INTKIND_ERRORCODE;
    CPU_EnterInterrupt(vector, kind, reg_eip);
}

void CPU_EnterInterrupt(uint32_t vector, uint32_t kind, uint32_t return_eip)
{
    LAZYFLAGS_Materialize();
    if (!cpu_state.protected_mode) {
        EnterRealMode(vector & 0xFF, return_eip);
        return;
    }
    // Exceptions count for the double-fault rules; an INT n that names an
    // exception vector does not.
    const int outer = delivering_vector;
    delivering_vector = (kind & INTKIND_EXCEPTION) ? int(vector & 0xFF) : 256;
    try {
        EnterProtectedMode(vector, kind, return_eip);
    } catch (...) {
        delivering_vector = outer;
        throw;
    }
    delivering_vector = outer;
}

void CPU_ReturnFromInterrupt(bool operand_32, uint32_t return_eip)
{
    if (!cpu_state.protected_mode)
        ReturnRealMode(operand_32);
    else if (reg_flags & FLAGBIT_VM)
        ReturnV86(operand_32);
    else
        ReturnProtectedMode(operand_32, return_eip);
}
