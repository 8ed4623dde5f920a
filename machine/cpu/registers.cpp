#include "machine/cpu/registers.h"

#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/descriptors.h"
#include "machine/memory.h"

GuestRegisters guest_registers = {{}, 0, 0x2};
uint16_t segment_values[6] = {};
uint32_t segment_bases[6] = {};
CpuState cpu_state;

void CPU_MergeFlags(uint32_t value, uint32_t mask)
{
    const uint32_t m = mask | cpu_flag_mask;
    reg_flags = (reg_flags & ~m) | (value & m) | 0x2;
    cpu_state.direction = (reg_flags & FLAGBIT_DF) ? -1 : 1;
}

namespace {
// New ESP after moving the stack pointer by delta; only the bits of stack_mask change.
inline uint32_t MovedStackPointer(int32_t delta)
{
    return (reg_esp & cpu_state.stack_keep_mask)
        | ((reg_esp + uint32_t(delta)) & cpu_state.stack_mask);
}

inline LinearAddress StackAddress(uint32_t offset)
{
    return segment_bases[SEG_SS] + (offset & cpu_state.stack_mask);
}
} // namespace

// Each push writes before ESP moves, so a page fault inside the write leaves ESP as
// it was and the instruction can be restarted.
void CPU_PushWord(uint16_t value)
{
    const uint32_t new_esp = MovedStackPointer(-2);
    MEM_WriteWord(StackAddress(new_esp), value);
    reg_esp = new_esp;
}

void CPU_PushDword(uint32_t value)
{
    const uint32_t new_esp = MovedStackPointer(-4);
    MEM_WriteDword(StackAddress(new_esp), value);
    reg_esp = new_esp;
}

uint16_t CPU_PopWord()
{
    const uint16_t value = MEM_ReadWord(StackAddress(reg_esp));
    reg_esp = MovedStackPointer(2);
    return value;
}

uint32_t CPU_PopDword()
{
    const uint32_t value = MEM_ReadDword(StackAddress(reg_esp));
    reg_esp = MovedStackPointer(4);
    return value;
}

uint32_t CPU_PeekStack(bool big, uint32_t offset)
{
    const LinearAddress address = StackAddress(reg_esp + offset);
    return big ? MEM_ReadDword(address) : MEM_ReadWord(address);
}

// The stack pointer moves by the size of the stack the value was popped from:
// after POP SS that is the old stack, so a 32-bit POP SS from a 16-bit stack
// wraps SP and keeps the upper half of ESP (Intel SDM vol. 2, POP), whatever
// size the new stack segment has.
bool CPU_PopSegmentRegister(SegmentIndex segment, bool operand_32)
{
    const uint16_t selector = MEM_ReadWord(StackAddress(reg_esp));
    const uint32_t new_esp = MovedStackPointer(operand_32 ? 4 : 2);
    if (CPU_SetSegGeneral(segment, selector))
        return true;
    reg_esp = new_esp;
    return false;
}

// ENTER (Intel SDM vol. 2, ENTER): the saved frame pointer, then level - 1 frame
// pointers copied from the enclosing frame, then the new frame pointer, then the
// locals. The nesting level is taken modulo 32.
void CPU_BuildStackFrame(bool operand_32, uint32_t bytes, uint32_t level)
{
    level &= 31;
    const uint32_t w = operand_32 ? 4 : 2;
    const uint32_t mask = cpu_state.stack_mask;
    uint32_t s = reg_esp & mask;
    uint32_t b = reg_ebp & mask;

    s -= w;
    if (operand_32)
        MEM_WriteDword(StackAddress(s), reg_ebp);
    else
        MEM_WriteWord(StackAddress(s), reg_bp);

    const uint32_t frame = reg_esp - w;
    if (operand_32)
        reg_ebp = frame;
    else
        reg_bp = uint16_t(frame);

    if (level != 0) {
        for (uint32_t i = 1; i < level; ++i) {
            s -= w;
            b -= w;
            if (operand_32)
                MEM_WriteDword(StackAddress(s), MEM_ReadDword(StackAddress(b)));
            else
                MEM_WriteWord(StackAddress(s), MEM_ReadWord(StackAddress(b)));
        }
        s -= w;
        if (operand_32)
            MEM_WriteDword(StackAddress(s), frame);
        else
            MEM_WriteWord(StackAddress(s), uint16_t(frame));
    }
    s -= bytes;
    reg_esp = (reg_esp & cpu_state.stack_keep_mask) | (s & mask);
}
