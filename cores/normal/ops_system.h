// cores/normal/ops_system.h -- ports, HLT, BOUND, ARPL, the protected-mode groups
// 0F 00 and 0F 01, LAR/LSL, CLTS, INVD/WBINVD, moves to and from the control,
// debug and test registers, RDTSC, CPUID and the x87 escapes. The CPU module does
// the work; the core decodes, applies the privilege and CPU-level gates and
// raises what the module reports.
#pragma once

#include "cores/normal/core_frame.h"
#include "cores/normal/ops_string.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/fpu.h"
#include "machine/cpu/lazyflags.h"
#include "machine/paging.h"
#include "machine/pic_events.h"

namespace core_ops {

inline bool InV86Mode()
{
    return (reg_flags & FLAGBIT_VM) != 0;
}
// Gate for the instructions that exist only in protected mode proper: ARPL, group 0F 00, LAR and
// LSL raise #UD when this is true.
inline bool RealOrV86()
{
    return !cpu_state.protected_mode || InV86Mode();
}
// In real mode the first test already fails, so a stale cpl cannot refuse anything. V86 code gets
// no exemption here and is judged by cpl like other protected-mode code.
inline bool NotRingZero()
{
    return cpu_state.protected_mode && cpu_state.cpl != 0;
}

inline int32_t GeneralProtection0()
{
    return CORE_Raise(EXC_GENERAL_PROTECTION, 0);
}

// IN accumulator. Immediate forms read the port number from the code stream.
template <class P, typename T, bool Immediate> CORE_HOT int32_t PortIn(P& p)
{
    // The immediate byte is zero-extended, so that form reaches ports 0 to FFh, while DX reaches
    // all 65536.
    const uint16_t port = Immediate ? p.FetchByte() : reg_dx;
    // The check gets the access width so that it can cover each byte port touched. It must come
    // before the read, because reading a port can change device state; on refusal the accumulator
    // keeps its value.
    if (CPU_CheckIoPermission(port, sizeof(T)))
        return CORE_RaisePending();
    *NumberedRegister<T>(0) = ReadPort<T>(port);
    return STEP_COMPLETE;
}

template <class P, typename T, bool Immediate> CORE_HOT int32_t PortOut(P& p)
{
    const uint16_t port = Immediate ? p.FetchByte() : reg_dx;
    // As in PortIn, the check precedes the access, so a refused OUT does not reach the device.
    if (CPU_CheckIoPermission(port, sizeof(T)))
        return CORE_RaisePending();
    WritePort<T>(port, *NumberedRegister<T>(0));
    return STEP_COMPLETE;
}

template <class P> CORE_HOT int32_t Halt(P& p)
{
    if (NotRingZero())
        return GeneralProtection0();
    LAZYFLAGS_Materialize();
    // The address handed over is that of the instruction after HLT, so execution resumes there and
    // does not halt again. The lazily held flags have been settled by then.
    CPU_EnterHaltState(NextEip<P>(p));
    return 0;
}

// The memory operand is a pair, lower bound first and upper bound right behind it, both inclusive
// and signed. With 16-bit words FFFEh and 0005h the range is -2 to 5: an index of 5 passes and 6
// raises the exception.
template <class P, typename T> CORE_HOT int32_t Bound(P& p)
{
    const uint8_t modrm = p.FetchByte();
    // A register operand cannot hold the pair of bounds, so mod 3 is an invalid opcode.
    if (modrm >= 0xC0)
        return CORE_InvalidOpcode();
    const LinearAddress address = EffectiveAddress<P>(p, modrm);
    const auto index = SignedOf<T>(*RegRegister<T>(modrm));
    const auto lower = SignedOf<T>(ReadMem<T>(address));
    const auto upper = SignedOf<T>(ReadMem<T>(address + sizeof(T)));
    if (index < lower || index > upper)
        return CORE_Raise(EXC_BOUND, 0);
    return STEP_COMPLETE;
}

template <class P> CORE_HOT int32_t AdjustRpl(P& p)
{
    if (RealOrV86())
        return CORE_InvalidOpcode();
    const uint8_t modrm = p.FetchByte();
    const RmOperand<uint16_t> dest = DecodeRm<P, uint16_t>(p, modrm);
    uint16_t selector = dest.Read();
    CPU_AdjustRpl(selector, *RegRegister<uint16_t>(modrm));
    dest.Write(selector);
    return STEP_COMPLETE;
}

// 0F 00: SLDT, STR, LLDT, LTR, VERR, VERW.
template <class P, typename T> CORE_HOT int32_t Group6(P& p)
{
    if (RealOrV86())
        return CORE_InvalidOpcode();
    const uint8_t modrm = p.FetchByte();
    const unsigned which = (modrm >> 3) & 7;
    // Values 6 and 7 are rejected before the operand is decoded, so no SIB or displacement bytes
    // are fetched for them.
    if (which > 5)
        return CORE_InvalidOpcode();
    const RmOperand<uint16_t> operand = DecodeRm<P, uint16_t>(p, modrm);
    switch (which) {
    case 0:
        operand.Write(uint16_t(CPU_ReadLdtSelector()));
        break;
    case 1:
        operand.Write(uint16_t(CPU_ReadTaskRegister()));
        break;
    case 2:
    case 3: {
        // Of this group only the two loads are privileged. The test precedes the operand read, so
        // #GP wins over a fault that the read would cause.
        if (cpu_state.cpl != 0)
            return GeneralProtection0();
        const uint16_t selector = operand.Read();
        if (which == 2 ? CPU_LoadLdt(selector) : CPU_LoadTaskRegister(selector))
            return CORE_RaisePending();
        break;
    }
    // VERR and VERW give their answer in ZF; a selector that fails the test is not an exception,
    // so no result is checked here.
    case 4:
        CPU_VerifyRead(operand.Read());
        break;
    default:
        CPU_VerifyWrite(operand.Read());
        break;
    }
    return STEP_COMPLETE;
}

// 0F 01: SGDT, SIDT, LGDT, LIDT, SMSW, LMSW, INVLPG.
template <class P, typename T> CORE_HOT int32_t Group7(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const unsigned which = (modrm >> 3) & 7;
    if (modrm >= 0xC0) {
        switch (which) {
        case 2:
        case 3:
            // Privilege is judged before the missing register form: outside ring 0 this gives #GP,
            // in ring 0 #UD.
            return NotRingZero() ? GeneralProtection0() : CORE_InvalidOpcode();
        case 4:
            *RmRegister<uint16_t>(modrm) = uint16_t(CPU_StoreMachineStatusWord());
            break;
        case 6:
            if (CPU_LoadMachineStatusWord(*RmRegister<uint16_t>(modrm)))
                return CORE_RaisePending();
            break;
        default:
            return CORE_InvalidOpcode();
        }
        return STEP_COMPLETE;
    }
    const LinearAddress address = EffectiveAddress<P>(p, modrm);
    switch (which) {
    case 0:
        // The memory image is 6 bytes, the limit at offset 0 and the base at offset 2; the loads
        // below read the same layout.
        MEM_WriteWord(address, uint16_t(CPU_GdtLimit()));
        MEM_WriteDword(address + 2, CPU_GdtBase());
        break;
    case 1:
        MEM_WriteWord(address, uint16_t(CPU_IdtLimit()));
        MEM_WriteDword(address + 2, CPU_IdtBase());
        break;
    case 2:
    case 3: {
        if (NotRingZero())
            return GeneralProtection0();
        // Limit and base are both fetched before the register is loaded, so a fault on the second
        // read cannot leave half of a new pair. In the 16-bit form a stored base of 12345678h
        // becomes 345678h.
        const uint16_t limit = MEM_ReadWord(address);
        uint32_t base = MEM_ReadDword(address + 2);
        if constexpr (sizeof(T) == 2)
            base &= 0xFFFFFF; // the 16-bit form loads a 24-bit base (Intel SDM vol. 2, LGDT)
        if (which == 2)
            CPU_LoadGdtRegister(limit, base);
        else
            CPU_LoadIdtRegister(limit, base);
        break;
    }
    case 4:
        MEM_WriteWord(address, uint16_t(CPU_StoreMachineStatusWord()));
        break;
    case 5:
        // Reserved on the 386, the 486 and the Pentium: #UD (Intel SDM vol. 2,
        // opcode map, group 7).
        return CORE_InvalidOpcode();
    case 6:
        if (CPU_LoadMachineStatusWord(MEM_ReadWord(address)))
            return CORE_RaisePending();
        break;
    default:
        // INVLPG drops the whole TLB, not just one page, which costs refills but leaves no stale
        // entry. The address was decoded above to consume its code bytes.
        if (NotRingZero())
            return GeneralProtection0();
        PAGING_FlushTlb();
        break;
    }
    return STEP_COMPLETE;
}

// 0F 02 LAR, 0F 03 LSL. The register keeps its value when the selector is refused.
template <class P, typename T, bool Limit> CORE_HOT int32_t LoadSegmentInfo(P& p)
{
    if (RealOrV86())
        return CORE_InvalidOpcode();
    const uint8_t modrm = p.FetchByte();
    const uint16_t selector = modrm >= 0xC0 ? *RmRegister<uint16_t>(modrm)
                                            : MEM_ReadWord(EffectiveAddress<P>(p, modrm));
    T* dest = RegRegister<T>(modrm);
    // Seeded with the destination's present value, so the unconditional store below changes
    // nothing if the module leaves it alone.
    uint32_t value = *dest;
    if constexpr (Limit)
        CPU_LoadSegmentLimit(selector, value);
    else
        CPU_LoadAccessRights(selector, value);
    *dest = T(value);
    return STEP_COMPLETE;
}

template <class P> CORE_HOT int32_t ClearTaskSwitched(P& p)
{
    if (NotRingZero())
        return GeneralProtection0();
    // Bit 3 is TS; a CR0 of 8000001Bh becomes 80000013h.
    cpu_state.cr0 &= ~0x8u;
    return STEP_COMPLETE;
}

template <class P> CORE_HOT int32_t CacheInvalidate(P& p)
{
    // The CPU level is tested first, so a CPU below the 486 gives #UD at any privilege level. Past
    // both gates there is nothing to do.
    if (cpu_kind < CPUKIND_486_EARLY)
        return CORE_InvalidOpcode();
    if (NotRingZero())
        return GeneralProtection0();
    return STEP_COMPLETE;
}

// 0F 20-26: the r/m field always names a 32-bit register, whatever the mod field.
enum class SpecialRegister { Control, Debug, Test };

// Kind and direction are template arguments, so each instance contains a single module call. No
// privilege test is made here; the call's result decides whether an exception is raised.
template <class P, SpecialRegister Kind, bool ToRegister> CORE_HOT int32_t MoveSpecial(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const unsigned number = (modrm >> 3) & 7;
    uint32_t& gpr = guest_registers.gpr[modrm & 7].dword;
    bool fault;
    if constexpr (ToRegister) {
        uint32_t value = 0;
        if constexpr (Kind == SpecialRegister::Control)
            fault = CPU_MoveFromControlRegister(number, value);
        else if constexpr (Kind == SpecialRegister::Debug)
            fault = CPU_MoveFromDebugRegister(number, value);
        else
            fault = CPU_MoveFromTestRegister(number, value);
        // On a fault the general register must stay as it was, so the value goes through a local
        // first.
        if (!fault)
            gpr = value;
    } else {
        if constexpr (Kind == SpecialRegister::Control)
            fault = CPU_MoveToControlRegister(number, gpr);
        else if constexpr (Kind == SpecialRegister::Debug)
            fault = CPU_MoveToDebugRegister(number, gpr);
        else
            fault = CPU_MoveToTestRegister(number, gpr);
    }
    return fault ? CORE_RaisePending() : STEP_COMPLETE;
}

// The time-stamp counter follows emulated time: 70000 per emulated millisecond
// in max mode, the cycle setting per millisecond otherwise.
template <class P> CORE_HOT int32_t ReadTimeStamp(P& p)
{
    if (cpu_kind < CPUKIND_PENTIUM_SLOW)
        return CORE_InvalidOpcode();
    // The part of the current tick already run: cycles still left and those of the open slice are
    // subtracted. With 3000 per tick, 1000 left and 500 in the slice it is 0.5; after 10 ticks the
    // stamp is 3000 * 10.5 = 31500, or 735000 in max mode.
    const float fraction = float(cpu_cycles_per_tick - cpu_tick_cycles_left - cpu_slice_cycles)
        / float(cpu_cycles_per_tick);
    const double ticks = double(pic_elapsed_ticks) + double(fraction);
    const double scale = cpu_max_mode ? 70000.0 : double(cpu_cycles_per_tick);
    const double product = scale * ticks;
    // Converting a negative double to an unsigned integer is undefined, so anything not above zero
    // becomes 0.
    const uint64_t stamp = product > 0 ? uint64_t(product) : 0;
    reg_eax = uint32_t(stamp);
    reg_edx = uint32_t(stamp >> 32);
    return STEP_COMPLETE;
}

template <class P> CORE_HOT int32_t Identify(P& p)
{
    return CPU_Identify() ? STEP_COMPLETE : CORE_InvalidOpcode();
}

using FpuMemoryFn = void (*)(uint8_t, LinearAddress);
using FpuRegisterFn = void (*)(uint8_t);

// The caller supplies the two handlers for its escape opcode. The address is computed just for
// memory forms, since doing so consumes their SIB and displacement bytes.
template <class P>
CORE_HOT int32_t FpuEscape(P& p, FpuMemoryFn memory_form, FpuRegisterFn register_form)
{
    const uint8_t modrm = p.FetchByte();
    if (modrm >= 0xC0)
        register_form(modrm);
    else
        memory_form(modrm, EffectiveAddress<P>(p, modrm));
    return STEP_COMPLETE;
}

} // namespace core_ops
