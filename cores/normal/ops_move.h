// cores/normal/ops_move.h -- moves, exchanges, conversions, LEA, XLAT and SALC.
// None of them changes a flag.
#pragma once

#include "cores/normal/core_frame.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/lazyflags.h"

namespace core_ops {

template <class P, typename T> CORE_HOT int32_t MovEG(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const T value = *RegRegister<T>(modrm);
    if (modrm >= 0xC0)
        *RmRegister<T>(modrm) = value;
    else
        WriteMem<T>(EffectiveAddress<P>(p, modrm), value);
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t MovGE(P& p)
{
    const uint8_t modrm = p.FetchByte();
    T* dest = RegRegister<T>(modrm);
    *dest = modrm >= 0xC0 ? *RmRegister<T>(modrm) : ReadMem<T>(EffectiveAddress<P>(p, modrm));
    return STEP_COMPLETE;
}

// 88 with ModRM 05 ([DI], AL) in 16-bit protected-mode code refuses to write
// through a segment register that holds a readable, non-conforming code segment,
// raising #GP with the selector. Some protected-mode programs probe for this;
// every other form writes unchecked, as segment rights are not kept. Segment
// values in virtual-8086 mode are not selectors, so the check is not made there.
template <class P> CORE_HOT int32_t MovEbGb(P& p)
{
    const uint8_t modrm = p.FetchByte();
    if (modrm == 0x05 && cpu_state.protected_mode && !cpu_state.code_big
        && !(reg_flags & FLAGBIT_VM)) {
        const uint16_t selector = segment_values[p.decode.default_segment];
        DescriptorEntry descriptor;
        if (CPU_ReadDescriptorBySelector(selector, descriptor)
            && (descriptor.Type() == 0x1A || descriptor.Type() == 0x1B))
            return CORE_Raise(EXC_GENERAL_PROTECTION, selector & 0xFFFC);
    }
    const uint8_t value = *RegRegister<uint8_t>(modrm);
    if (modrm >= 0xC0)
        *RmRegister<uint8_t>(modrm) = value;
    else
        WriteMem<uint8_t>(EffectiveAddress<P>(p, modrm), value);
    return STEP_COMPLETE;
}

// C6, C7: the reg field is not looked at.
template <class P, typename T> CORE_HOT int32_t MovEI(P& p)
{
    const uint8_t modrm = p.FetchByte();
    if (modrm >= 0xC0) {
        *RmRegister<T>(modrm) = Fetch<P, T>(p);
    } else {
        const LinearAddress address = EffectiveAddress<P>(p, modrm);
        WriteMem<T>(address, Fetch<P, T>(p));
    }
    return STEP_COMPLETE;
}

// B0-B7 byte registers, B8-BF word or dword registers.
template <class P, typename T> CORE_HOT int32_t MovRegImm(P& p, unsigned number)
{
    *NumberedRegister<T>(number) = Fetch<P, T>(p);
    return STEP_COMPLETE;
}

// A0-A3: the offset is as wide as the address size, relative to the data segment.
template <class P> CORE_HOT LinearAddress MoffsAddress(P& p)
{
    const uint32_t offset = AddressIs32<P>(p) ? p.FetchDword() : p.FetchWord();
    return segment_bases[p.decode.default_segment] + offset;
}

template <class P, typename T> CORE_HOT int32_t MovAccMoffs(P& p)
{
    *NumberedRegister<T>(0) = ReadMem<T>(MoffsAddress<P>(p));
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t MovMoffsAcc(P& p)
{
    WriteMem<T>(MoffsAddress<P>(p), *NumberedRegister<T>(0));
    return STEP_COMPLETE;
}

// MOVZX / MOVSX: Dest is the operand size, Src the source width.
template <class P, typename Dest, typename Src, bool Signed> CORE_HOT int32_t MovExtend(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const Src value
        = modrm >= 0xC0 ? *RmRegister<Src>(modrm) : ReadMem<Src>(EffectiveAddress<P>(p, modrm));
    if constexpr (Signed)
        *RegRegister<Dest>(modrm) = Dest(SignedOf<Dest>(SignedOf<Src>(value)));
    else
        *RegRegister<Dest>(modrm) = Dest(value);
    return STEP_COMPLETE;
}

// XCHG Eb,Gb / Ev,Gv. The memory operand is read, then written with the register.
template <class P, typename T> CORE_HOT int32_t XchgEG(P& p)
{
    const uint8_t modrm = p.FetchByte();
    T* reg = RegRegister<T>(modrm);
    const RmOperand<T> rm = DecodeRm<P, T>(p, modrm);
    const T old = rm.Read();
    rm.Write(*reg);
    *reg = old;
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t XchgAcc(P& p, unsigned number)
{
    T* acc = NumberedRegister<T>(0);
    T* other = NumberedRegister<T>(number);
    const T old = *acc;
    *acc = *other;
    *other = old;
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t ConvertAcc(P& p) // CBW, CWDE
{
    if constexpr (sizeof(T) == 2)
        reg_ax = uint16_t(int16_t(int8_t(reg_al)));
    else
        reg_eax = uint32_t(int32_t(int16_t(reg_ax)));
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t ConvertAccWide(P& p) // CWD, CDQ
{
    if constexpr (sizeof(T) == 2)
        reg_dx = (reg_ax & 0x8000) ? 0xFFFF : 0;
    else
        reg_edx = (reg_eax & 0x80000000u) ? 0xFFFFFFFFu : 0;
    return STEP_COMPLETE;
}

template <class P> CORE_HOT int32_t Xlat(P& p)
{
    const uint32_t offset = AddressIs32<P>(p) ? reg_ebx + reg_al : uint16_t(reg_bx + reg_al);
    reg_al = MEM_ReadByte(segment_bases[p.decode.default_segment] + offset);
    return STEP_COMPLETE;
}

template <class P> CORE_HOT int32_t Salc(P& p)
{
    reg_al = LAZYFLAGS_Carry() ? 0xFF : 0x00;
    return STEP_COMPLETE;
}

// LEA: the offset alone. Both operand segments are made DS, so whichever the
// form uses, the offset is the address less DS's base (modulo 2^32, and 2^16
// for 16-bit forms as the store truncates).
template <class P, typename T> CORE_HOT int32_t Lea(P& p)
{
    const uint8_t modrm = p.FetchByte();
    if (modrm >= 0xC0)
        return CORE_InvalidOpcode();
    auto& d = p.decode;
    d.default_segment = SEG_DS;
    d.stack_segment = SEG_DS;
    d.changed = true;
    *RegRegister<T>(modrm) = T(EffectiveAddress<P>(p, modrm) - segment_bases[SEG_DS]);
    return STEP_COMPLETE;
}

// 8C: MOV Ev, Sreg. A register destination takes the selector zero-extended at
// the operand size; a memory destination always takes 16 bits.
template <class P, typename T> CORE_HOT int32_t MovEwSreg(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const unsigned sreg = (modrm >> 3) & 7;
    if (sreg > 5)
        return CORE_InvalidOpcode();
    const uint16_t value = segment_values[sreg];
    if (modrm >= 0xC0)
        *RmRegister<T>(modrm) = value;
    else
        MEM_WriteWord(EffectiveAddress<P>(p, modrm), value);
    return STEP_COMPLETE;
}

} // namespace core_ops
