// cores/normal/ops_control.h -- conditions, near and far jumps, calls and
// returns, loops, software interrupts, IRET and the callback instruction.
//
// Near targets under 16-bit operand size: JMP, CALL and RET store the 16-bit
// target zero-extended; Jcc, LOOP and JCXZ replace only the low 16 bits of EIP.
#pragma once

#include <array>

#include "cores/alu/condition.h"
#include "cores/normal/core_frame.h"
#include "cores/normal/corenormal.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/far_transfers.h"
#include "machine/cpu/interrupts.h"
#include "machine/cpu/lazyflags.h"
#include "machine/pic.h"

namespace core_ops {

// Result masks of the recorded operations by LazyFlagOp; 0 for LF_NONE and the
// values never recorded.
inline constexpr std::array<uint32_t, 64> core_result_masks = [] {
    std::array<uint32_t, 64> masks {};
    for (uint32_t op = LF_ADD8; op <= LF_SHRD32; ++op) {
        if (op > LF_SAR32 && op < LF_NEG8)
            continue;
        const unsigned width = lazyflags_detail::WidthOf(op);
        masks[op] = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    }
    return masks;
}();

// ZF and SF read straight from the record. For every recorded operation ZF
// says that the result's low w bits are zero and SF is bit w-1 of the result
// (Intel SDM vol. 1, 3.4.3.1), so Z/NZ and S/NS need only the width; with the
// flags word current they read it, as the lazy-flag getters do.
inline bool RecordedZero()
{
    const LazyFlagRecord& r = lazy_flag_record;
    const uint32_t mask = r.op < core_result_masks.size() ? core_result_masks[r.op] : 0;
    if (mask == 0)
        return (reg_flags & FLAGBIT_ZF) != 0;
    return (r.result & mask) == 0;
}

inline bool RecordedSign()
{
    const LazyFlagRecord& r = lazy_flag_record;
    const uint32_t mask = r.op < core_result_masks.size() ? core_result_masks[r.op] : 0;
    if (mask == 0)
        return (reg_flags & FLAGBIT_SF) != 0;
    return (r.result & (mask ^ (mask >> 1))) != 0;
}

// Condition codes 0-15 of Jcc and SETcc.
template <unsigned CC> inline bool Condition()
{
    if constexpr (CC == COND_Z)
        return RecordedZero();
    else if constexpr (CC == COND_NZ)
        return !RecordedZero();
    else if constexpr (CC == COND_S)
        return RecordedSign();
    else if constexpr (CC == COND_NS)
        return !RecordedSign();
    else
        return ALU_ConditionOf<CC>();
}

// EIP for a taken branch that keeps bits 16-31 under 16-bit operand size.
template <typename T> inline uint32_t BranchKeepingHigh(uint32_t target)
{
    if constexpr (sizeof(T) == 2)
        return (reg_eip & 0xFFFF0000u) | uint16_t(target);
    else
        return target;
}

// EIP for JMP, CALL and RET: the 16-bit target zero-extended.
template <typename T> inline uint32_t BranchTarget(uint32_t target)
{
    return sizeof(T) == 2 ? uint16_t(target) : target;
}

// PUSH and POP as CPU_PushWord/Dword and CPU_PopWord/Dword do them, kept inline
// on the core's hot path: only the bits of stack_mask move, and a push writes
// before ESP changes, so a page fault in the write leaves ESP as it was.
template <typename T> inline void Push(T value)
{
    const uint32_t esp = reg_esp;
    const uint32_t mask = cpu_state.stack_mask;
    const uint32_t new_esp
        = (esp & cpu_state.stack_keep_mask) | ((esp - uint32_t(sizeof(T))) & mask);
    WriteMem<T>(segment_bases[SEG_SS] + (new_esp & mask), value);
    reg_esp = new_esp;
}

template <typename T> inline T Pop()
{
    const uint32_t esp = reg_esp;
    const uint32_t mask = cpu_state.stack_mask;
    const T value = ReadMem<T>(segment_bases[SEG_SS] + (esp & mask));
    reg_esp = (esp & cpu_state.stack_keep_mask) | ((esp + uint32_t(sizeof(T))) & mask);
    return value;
}

// A near transfer: CS does not change, so the run loop goes on at the new code
// pointer with the decoding record as it is, as after any completed instruction.
template <class P> CORE_HOT int32_t NearTransfer(P& p, uint32_t target)
{
    reg_eip = target;
    p.BeginInstruction();
    return STEP_COMPLETE;
}

// D: the displacement width (int8_t or the operand size).
template <class P, typename T, typename D, unsigned CC> CORE_HOT int32_t JumpIf(P& p)
{
    if (!Condition<CC>()) {
        p.Skip(sizeof(D));
        return STEP_COMPLETE;
    }
    const D disp = Fetch<P, std::make_unsigned_t<D>>(p);
    return NearTransfer(p, BranchKeepingHigh<T>(NextEip<P>(p) + uint32_t(int32_t(disp))));
}

template <class P, typename T, typename D> CORE_HOT int32_t JumpRelative(P& p)
{
    const D disp = Fetch<P, std::make_unsigned_t<D>>(p);
    return NearTransfer(p, BranchTarget<T>(NextEip<P>(p) + uint32_t(int32_t(disp))));
}

template <class P, typename T> CORE_HOT int32_t CallRelative(P& p)
{
    const SignedOf<T> disp = SignedOf<T>(Fetch<P, T>(p));
    const uint32_t next = NextEip<P>(p);
    Push<T>(T(next));
    return NearTransfer(p, BranchTarget<T>(next + uint32_t(int32_t(disp))));
}

template <class P, typename T> CORE_HOT int32_t ReturnNear(P& p, uint16_t release)
{
    const T target = Pop<T>();
    if (release)
        reg_esp
            = (reg_esp & cpu_state.stack_keep_mask) | ((reg_esp + release) & cpu_state.stack_mask);
    return NearTransfer(p, target);
}

template <class P, typename T> CORE_HOT int32_t ReturnNearImm(P& p)
{
    return ReturnNear<P, T>(p, p.FetchWord());
}

// E0 LOOPNZ, E1 LOOPZ, E2 LOOP, E3 JCXZ. The count register follows the address
// size, the target arithmetic the operand size.
template <class P, typename T, unsigned Op> CORE_HOT int32_t LoopForm(P& p)
{
    const int8_t disp = int8_t(p.FetchByte());
    bool jump;
    if (AddressIs32<P>(p)) {
        if constexpr (Op != 3)
            --reg_ecx;
        jump = Op == 3 ? reg_ecx == 0 : reg_ecx != 0;
    } else {
        if constexpr (Op != 3)
            --reg_cx;
        jump = Op == 3 ? reg_cx == 0 : reg_cx != 0;
    }
    if constexpr (Op == 0)
        jump = jump && !LAZYFLAGS_Zero();
    else if constexpr (Op == 1)
        jump = jump && LAZYFLAGS_Zero();
    if (!jump)
        return STEP_COMPLETE;
    return NearTransfer(p, BranchKeepingHigh<T>(NextEip<P>(p) + uint32_t(int32_t(disp))));
}

// After a far CALL or JMP: a set TF hands the next instruction to the
// single-step wrapper.
inline int32_t AfterFarTransfer()
{
    if (reg_flags & FLAGBIT_TF) {
        cpu_active_core = CORENORMAL_RunTrapStep;
        return 0;
    }
    return STEP_JUMPED;
}

template <class P, typename T, bool Call> CORE_HOT int32_t FarDirect(P& p)
{
    const T offset = Fetch<P, T>(p);
    const uint16_t selector = p.FetchWord();
    LAZYFLAGS_Materialize();
    if constexpr (Call)
        CPU_CallFar(sizeof(T) == 4, selector, offset, NextEip<P>(p));
    else
        CPU_JumpFar(sizeof(T) == 4, selector, offset, NextEip<P>(p));
    return AfterFarTransfer();
}

template <class P, typename T, bool Call> CORE_HOT int32_t FarIndirect(P& p, uint8_t modrm)
{
    if (modrm >= 0xC0)
        return CORE_InvalidOpcode();
    const LinearAddress address = EffectiveAddress<P>(p, modrm);
    const T offset = ReadMem<T>(address);
    const uint16_t selector = MEM_ReadWord(address + sizeof(T));
    LAZYFLAGS_Materialize();
    if constexpr (Call)
        CPU_CallFar(sizeof(T) == 4, selector, offset, NextEip<P>(p));
    else
        CPU_JumpFar(sizeof(T) == 4, selector, offset, NextEip<P>(p));
    return AfterFarTransfer();
}

template <class P, typename T> CORE_HOT int32_t ReturnFar(P& p, uint16_t release)
{
    LAZYFLAGS_Materialize();
    CPU_ReturnFar(sizeof(T) == 4, release);
    return STEP_JUMPED;
}

template <class P, typename T> CORE_HOT int32_t ReturnFarImm(P& p)
{
    return ReturnFar<P, T>(p, p.FetchWord());
}

template <class P, typename T> CORE_HOT int32_t InterruptReturn(P& p)
{
    CPU_ReturnFromInterrupt(sizeof(T) == 4, NextEip<P>(p));
    if (reg_flags & FLAGBIT_TF) {
        cpu_active_core = CORENORMAL_RunTrapStep;
        return 0;
    }
    if ((reg_flags & FLAGBIT_IF) && pic_irq_check_pending)
        return 0;
    return STEP_JUMPED;
}

template <class P> CORE_HOT int32_t SoftwareInterrupt(P& p, uint32_t vector, uint32_t kind)
{
    CPU_EnterInterrupt(vector, kind, NextEip<P>(p));
    cpu_state.trap_skip = true;
    return STEP_JUMPED;
}

template <class P> CORE_HOT int32_t IntImm(P& p)
{
    return SoftwareInterrupt<P>(p, p.FetchByte(), INTKIND_SOFTWARE);
}

template <class P> CORE_HOT int32_t IntOverflow(P& p)
{
    if (!LAZYFLAGS_Overflow())
        return STEP_COMPLETE;
    return SoftwareInterrupt<P>(p, EXC_OVERFLOW, INTKIND_SOFTWARE);
}

// FE /7 (FE 38 lo hi in the callback stubs): hands the 16-bit number to the main
// loop. No displacement is read whatever the mod field says.
template <class P> CORE_HOT int32_t CallbackInstruction(P& p)
{
    const uint16_t number = p.FetchWord();
    LAZYFLAGS_Materialize();
    reg_eip = NextEip<P>(p);
    return number;
}

} // namespace core_ops
