// cores/normal/ops_stack.h -- pushes and pops, PUSHA/POPA, ENTER/LEAVE, the flag
// instructions and the segment-register loads.
#pragma once

#include "cores/alu/flag_write.h"
#include "cores/normal/core_frame.h"
#include "cores/normal/corenormal.h"
#include "cores/normal/ops_control.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/lazyflags.h"
#include "machine/pic.h"

namespace core_ops {

template <class P, typename T> CORE_HOT int32_t PushRegister(P& p, unsigned number)
{
    Push<T>(*NumberedRegister<T>(number)); // PUSH SP pushes the value before the push
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t PopRegister(P& p, unsigned number)
{
    const T value = Pop<T>();
    *NumberedRegister<T>(number) = value;
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t PushImm(P& p)
{
    Push<T>(Fetch<P, T>(p));
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t PushImmByte(P& p)
{
    Push<T>(FetchSignedByte<P, T>(p));
    return STEP_COMPLETE;
}

// 8F: the value is popped before the address is formed, so an ESP-based address
// sees the stack pointer after the pop (Intel SDM vol. 2, POP).
template <class P, typename T> CORE_HOT int32_t PopRm(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const T value = Pop<T>();
    if (modrm >= 0xC0)
        *RmRegister<T>(modrm) = value;
    else
        WriteMem<T>(EffectiveAddress<P>(p, modrm), value);
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t PushAll(P& p)
{
    const T old_sp = *NumberedRegister<T>(REG_ESP);
    for (unsigned number = 0; number < 8; ++number)
        Push<T>(number == REG_ESP ? old_sp : *NumberedRegister<T>(number));
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t PopAll(P& p)
{
    for (int number = 7; number >= 0; --number) {
        const T value = Pop<T>();
        if (number != REG_ESP)
            *NumberedRegister<T>(unsigned(number)) = value;
    }
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t PushSegment(P& p, SegmentIndex segment)
{
    Push<T>(T(segment_values[segment]));
    return STEP_COMPLETE;
}

inline void AfterSegmentLoad(SegmentIndex segment)
{
    if (segment == SEG_SS)
        CPU_HoldInterruptsAfterStackLoad();
}

template <class P, typename T> CORE_HOT int32_t PopSegment(P& p, SegmentIndex segment)
{
    if (CPU_PopSegmentRegister(segment, sizeof(T) == 4))
        return CORE_RaisePending();
    AfterSegmentLoad(segment);
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t Enter(P& p)
{
    const uint16_t bytes = p.FetchWord();
    const uint8_t level = p.FetchByte();
    CPU_BuildStackFrame(sizeof(T) == 4, bytes, level);
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t Leave(P& p)
{
    reg_esp = (reg_esp & cpu_state.stack_keep_mask) | (reg_ebp & cpu_state.stack_mask);
    *NumberedRegister<T>(REG_EBP) = Pop<T>();
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t PushFlags(P& p)
{
    if (CPU_PushFlags(sizeof(T) == 4))
        return CORE_RaisePending();
    return STEP_COMPLETE;
}

// Leaves the run loop after an instruction completed, so that a pending
// interrupt or the single-step wrapper takes over at the next slice.
template <class P> CORE_HOT int32_t CompleteAndLeave(P& p)
{
    reg_eip = NextEip<P>(p);
    LAZYFLAGS_Materialize();
    return 0;
}

template <class P, typename T> CORE_HOT int32_t PopFlags(P& p)
{
    if (CPU_PopFlags(sizeof(T) == 4))
        return CORE_RaisePending();
    if (reg_flags & FLAGBIT_TF) {
        cpu_active_core = CORENORMAL_RunTrapStep;
        return CompleteAndLeave<P>(p);
    }
    if ((reg_flags & FLAGBIT_IF) && pic_irq_check_pending)
        return CompleteAndLeave<P>(p);
    return STEP_COMPLETE;
}

template <class P> CORE_HOT int32_t ClearInterrupts(P& p)
{
    if (CPU_ClearInterruptFlag())
        return CORE_RaisePending();
    return STEP_COMPLETE;
}

template <class P> CORE_HOT int32_t SetInterrupts(P& p)
{
    if (CPU_SetInterruptFlag())
        return CORE_RaisePending();
    return STEP_COMPLETE;
}

// CLC, STC, CMC (Op 0, 1, 2).
template <class P, unsigned Op> CORE_HOT int32_t CarryFlag(P& p)
{
    if constexpr (Op == 0)
        ALU_ClearCarry();
    else if constexpr (Op == 1)
        ALU_SetCarry();
    else
        ALU_ComplementCarry();
    return STEP_COMPLETE;
}

template <class P, bool Set> CORE_HOT int32_t DirectionFlag(P& p)
{
    ALU_SetDirection(Set);
    return STEP_COMPLETE;
}

template <class P> CORE_HOT int32_t StoreFlagsToAh(P& p)
{
    reg_ah = uint8_t(LAZYFLAGS_Materialize());
    return STEP_COMPLETE;
}

template <class P> CORE_HOT int32_t LoadFlagsFromAh(P& p)
{
    ALU_LoadFlagsFromAh(reg_ah);
    return STEP_COMPLETE;
}

// 8E: MOV Sreg, Ew. CS and the numbers 6 and 7 are not loadable.
template <class P, typename T> CORE_HOT int32_t MovSregEw(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const unsigned sreg = (modrm >> 3) & 7;
    if (sreg == SEG_CS || sreg > 5)
        return CORE_InvalidOpcode();
    const uint16_t value = modrm >= 0xC0 ? *RmRegister<uint16_t>(modrm)
                                         : MEM_ReadWord(EffectiveAddress<P>(p, modrm));
    if (CPU_SetSegGeneral(SegmentIndex(sreg), value))
        return CORE_RaisePending();
    AfterSegmentLoad(SegmentIndex(sreg));
    return STEP_COMPLETE;
}

// LES, LDS, LSS, LFS, LGS: the selector (after the offset) is loaded first; the
// offset register changes only when that load succeeded.
template <class P, typename T> CORE_HOT int32_t LoadFarPointer(P& p, SegmentIndex segment)
{
    const uint8_t modrm = p.FetchByte();
    if (modrm >= 0xC0)
        return CORE_InvalidOpcode();
    const LinearAddress address = EffectiveAddress<P>(p, modrm);
    const uint16_t selector = MEM_ReadWord(address + sizeof(T));
    if (CPU_SetSegGeneral(segment, selector))
        return CORE_RaisePending();
    *RegRegister<T>(modrm) = ReadMem<T>(address);
    return STEP_COMPLETE;
}

} // namespace core_ops
