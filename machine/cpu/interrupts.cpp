// Interrupt and exception delivery and IRET (Intel SDM vol. 3, chapter 6;
// vol. 2, INT n/INTO/INT3 and IRET/IRETD). Real mode goes through the vector
// table at the IDT base; protected and virtual-8086 mode go through the IDT's
// interrupt, trap and task gates.
//
// Not emulated: the present bits of gates and handler code segments, the DPL
// and RPL of the new stack segment, and the double-fault vector (a fault that
// keeps recurring while it is being delivered ends the run instead, as a real
// processor would shut down).
#include "machine/cpu/interrupts.h"

#include "machine/cpu/descriptors.h"
#include "machine/cpu/far_transfers.h"
#include "machine/cpu/lazyflags.h"
#include "machine/memory.h"

namespace {

// Faults raised by delivery itself nest into another delivery. A guest whose
// IDT cannot deliver #GP would recurse for ever; a few levels deep the
// processor would have shut down, so the run ends there.
constexpr int DELIVERY_FAULT_LIMIT = 3;
int delivery_fault_depth = 0;

void DeliveryFault(uint32_t vector, uint32_t error)
{
    if (delivery_fault_depth >= DELIVERY_FAULT_LIMIT)
        CPU_FatalAtCsEip("Exception %X while delivering an exception: processor shutdown", vector);
    ++delivery_fault_depth;
    try {
        CPU_RaiseException(vector, error);
    } catch (...) {
        --delivery_fault_depth;
        throw;
    }
    --delivery_fault_depth;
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

// Switches to the stack of privilege level `dpl` named by the current TSS and
// pushes what the gate size and the mode call for.
void SwitchToInnerStack(uint32_t dpl, bool gate_32, bool from_v86)
{
    uint32_t new_esp = 0;
    uint32_t new_ss = 0;
    CPU_ReadTssStack(dpl, new_esp, new_ss);
    const DescriptorEntry stack = CPU_LookupDescriptorOrNull(new_ss);
    if (!DESC_IsWritableData(stack.Type()))
        CPU_FatalAtCsEip("INT:Inner level:Stack segment not writable.");
    if (!gate_32 && from_v86)
        CPU_FatalAtCsEip("V86 to 16-bit gate");

    const uint32_t old_ss = segment_values[SEG_SS];
    const uint32_t old_esp = reg_esp;
    CPU_LoadStackSegment(new_ss, stack);
    CPU_SetStackPointer(new_esp);
    cpu_state.cpl = dpl;

    if (from_v86) { // a 32-bit gate, checked above
        // The data segments of a virtual-8086 task mean nothing to a
        // protected-mode handler: saved on its stack, then nulled.
        for (SegmentIndex seg : {SEG_GS, SEG_FS, SEG_DS, SEG_ES}) {
            CPU_PushDword(segment_values[seg]);
            segment_values[seg] = 0;
            segment_bases[seg] = 0;
        }
    }
    CPU_PushSized(gate_32, old_ss);
    CPU_PushSized(gate_32, old_esp);
}

void EnterThroughGate(uint32_t kind, uint32_t return_eip, const DescriptorEntry& gate)
{
    const bool from_v86 = (reg_flags & FLAGBIT_VM) != 0;
    const uint32_t gate_selector = gate.GateSelector();
    const DescriptorEntry code = CPU_LookupDescriptorOrNull(gate_selector);
    const uint32_t code_type = code.Type();
    if (code_type < DESCTYPE_CODE_FIRST)
        CPU_FatalAtCsEip("INT:Gate Selector points to illegal descriptor with type %x", code_type);
    const uint32_t dpl = code.Dpl();
    const bool gate_32 = (gate.Type() & 8) != 0;

    if (code_type < DESCTYPE_CODE_CONFORMING_FIRST) {
        if (dpl < cpu_state.cpl)
            SwitchToInnerStack(dpl, gate_32, from_v86);
        else if (dpl > cpu_state.cpl)
            CPU_FatalAtCsEip("Non-conforming intra privilege INT with DPL!=CPL");
    } else if (from_v86 && dpl < cpu_state.cpl) {
        CPU_FatalAtCsEip("V86 interrupt doesn't change to pl0");
    }

    CPU_PushSized(gate_32, reg_flags);
    CPU_PushSized(gate_32, segment_values[SEG_CS]);
    CPU_PushSized(gate_32, return_eip);
    if (kind & INTKIND_ERRORCODE)
        CPU_PushSized(gate_32, cpu_state.exception_error);

    CPU_LoadCodeSegment((gate_selector & 0xFFFC) | cpu_state.cpl, code);
    reg_eip = gate.GateOffset();

    if ((gate.Type() & 1) == 0) // interrupt gate, not trap gate
        reg_flags &= ~FLAGBIT_IF;
    reg_flags &= ~(FLAGBIT_TF | FLAGBIT_NT | FLAGBIT_VM);
}

void EnterThroughTaskGate(uint32_t kind, uint32_t return_eip, const DescriptorEntry& gate)
{
    // Taken before the switch: segment loads inside it may record faults of
    // their own in the pending record.
    const uint32_t error = cpu_state.exception_error;
    CPU_PerformTaskSwitch(gate.GateSelector(), TASKSWITCH_CALL, return_eip);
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
    const uint32_t offset = (vector & 0xFF) * 8;
    if (offset >= cpu_state.idt_limit) {
        DeliveryFault(EXC_GENERAL_PROTECTION, offset + 2);
        return;
    }
    DescriptorEntry gate;
    CPU_ReadDescriptor(gate, cpu_state.idt_base + offset);
    if ((kind & INTKIND_SOFTWARE) && gate.Dpl() < cpu_state.cpl) {
        DeliveryFault(EXC_GENERAL_PROTECTION, offset + 2);
        return;
    }
    switch (gate.Type()) {
    case DESCTYPE_INTGATE16:
    case DESCTYPE_TRAPGATE16:
    case DESCTYPE_INTGATE32:
    case DESCTYPE_TRAPGATE32:
        EnterThroughGate(kind, return_eip, gate);
        break;
    case DESCTYPE_TASKGATE:
        EnterThroughTaskGate(kind, return_eip, gate);
        break;
    default:
        CPU_FatalAtCsEip("Illegal descriptor type %X for int %X", gate.Type(), vector);
    }
}

// Reads the w-byte item at stack offset `offset` above ESP without popping.
uint32_t PeekStack(bool operand_32, uint32_t offset)
{
    const LinearAddress address
        = segment_bases[SEG_SS] + ((reg_esp + offset) & cpu_state.stack_mask);
    return operand_32 ? MEM_ReadDword(address) : MEM_ReadWord(address);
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
        DeliveryFault(EXC_GENERAL_PROTECTION, 0);
        return;
    }
    const uint32_t w = operand_32 ? 4 : 2;
    const uint32_t eip = PeekStack(operand_32, 0);
    const uint32_t cs = PeekStack(operand_32, w) & 0xFFFF;
    const uint32_t flags = PeekStack(operand_32, 2 * w);
    ReleaseStack(3 * w);
    reg_eip = eip;
    CPU_LoadRealModeCodeSegment(cs);
    MergeFlagsDiscarding(flags, FLAGMASK_NO_IOPL);
}

void ReturnToV86(uint32_t eip, uint32_t cs, uint32_t flags)
{
    if (cpu_state.cpl != 0)
        CPU_FatalAtCsEip("IRET from pmode to v86 with CPL!=0");
    ReleaseStack(12);
    reg_eip = eip & 0xFFFF;
    const uint32_t new_esp = CPU_PopDword();
    const uint16_t new_ss = uint16_t(CPU_PopDword());
    const uint16_t new_es = uint16_t(CPU_PopDword());
    const uint16_t new_ds = uint16_t(CPU_PopDword());
    const uint16_t new_fs = uint16_t(CPU_PopDword());
    const uint16_t new_gs = uint16_t(CPU_PopDword());
    MergeFlagsDiscarding(flags, FLAGMASK_ALL_VM);
    cpu_state.cpl = 3;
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
    const uint32_t eip = PeekStack(operand_32, 0);
    const uint32_t cs = PeekStack(operand_32, w) & 0xFFFF;
    uint32_t flags = PeekStack(operand_32, 2 * w);
    if (!operand_32)
        flags = (reg_flags & 0xFFFF0000u) | flags;

    if (operand_32 && (flags & FLAGBIT_VM)) {
        ReturnToV86(eip, cs, flags);
        return;
    }

    const DescriptorEntry code = CPU_LookupDescriptorOrNull(cs);
    if (code.Type() < DESCTYPE_CODE_FIRST)
        CPU_FatalAtCsEip("IRET:Illegal descriptor type %X", code.Type());
    const uint32_t rpl = cs & 3;
    if (rpl < cpu_state.cpl) {
        // A return may not raise the privilege level (Intel SDM vol. 2, IRET:
        // "return code segment selector RPL < CPL" gives #GP(selector)).
        DeliveryFault(EXC_GENERAL_PROTECTION, cs & 0xFFFC);
        return;
    }
    const uint32_t flag_mask = CPU_ProtectedFlagMask();

    if (rpl == cpu_state.cpl) {
        ReleaseStack(3 * w);
        CPU_LoadCodeSegment(cs, code);
        reg_eip = eip;
        MergeFlagsDiscarding(flags, flag_mask);
        return;
    }

    const uint32_t new_esp = PeekStack(operand_32, 3 * w);
    const uint32_t new_ss = PeekStack(operand_32, 4 * w) & 0xFFFF;
    const DescriptorEntry stack = CPU_LookupDescriptorOrNull(new_ss);
    if (!DESC_IsWritableData(stack.Type()))
        CPU_FatalAtCsEip("IRET:Outer level:Stack segment not writable");
    CPU_LoadCodeSegment(cs, code);
    MergeFlagsDiscarding(flags, flag_mask);
    cpu_state.cpl = rpl;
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
    if (!cpu_state.protected_mode)
        EnterRealMode(vector & 0xFF, return_eip);
    else
        EnterProtectedMode(vector, kind, return_eip);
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
