// cores/normal/ops_alu.h -- the ALU group (ADD OR ADC SBB AND SUB XOR CMP) in
// its six operand forms and the immediate group, TEST, INC/DEC and group 3's
// TEST, NOT and NEG. Flags are recorded, not computed.
#pragma once

#include "cores/alu/arith.h"
#include "cores/normal/core_frame.h"

namespace core_ops {

// Op is the ALU operation number 0-7 (bits 3-5 of opcodes 00-3F).
template <class P, typename T, unsigned Op> CORE_HOT int32_t AluEG(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const T source = *RegRegister<T>(modrm);
    if (modrm >= 0xC0) {
        T* dest = RmRegister<T>(modrm);
        *dest = ALU_Group<T>(Op, *dest, source);
    } else {
        const LinearAddress address = EffectiveAddress<P>(p, modrm);
        const T value = ALU_Group<T>(Op, ReadMem<T>(address), source);
        if constexpr (Op != 7)
            WriteMem<T>(address, value);
    }
    return STEP_COMPLETE;
}

template <class P, typename T, unsigned Op> CORE_HOT int32_t AluGE(P& p)
{
    const uint8_t modrm = p.FetchByte();
    T* dest = RegRegister<T>(modrm);
    const T source
        = modrm >= 0xC0 ? *RmRegister<T>(modrm) : ReadMem<T>(EffectiveAddress<P>(p, modrm));
    *dest = ALU_Group<T>(Op, *dest, source);
    return STEP_COMPLETE;
}

template <class P, typename T, unsigned Op> CORE_HOT int32_t AluAccImm(P& p)
{
    T* acc = NumberedRegister<T>(0);
    *acc = ALU_Group<T>(Op, *acc, Fetch<P, T>(p));
    return STEP_COMPLETE;
}

// 80, 81, 82 (= 80) and 83: Imm is the immediate's width; 83 sign-extends a byte.
template <class P, typename T, typename Imm> CORE_HOT int32_t AluGroupImm(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const unsigned op = (modrm >> 3) & 7;
    if (modrm >= 0xC0) {
        T* dest = RmRegister<T>(modrm);
        const T imm = sizeof(Imm) == sizeof(T) ? Fetch<P, T>(p) : FetchSignedByte<P, T>(p);
        *dest = ALU_Group<T>(op, *dest, imm);
    } else {
        const LinearAddress address = EffectiveAddress<P>(p, modrm);
        const T imm = sizeof(Imm) == sizeof(T) ? Fetch<P, T>(p) : FetchSignedByte<P, T>(p);
        const T value = ALU_Group<T>(op, ReadMem<T>(address), imm);
        if (op != 7)
            WriteMem<T>(address, value);
    }
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t TestEG(P& p)
{
    const uint8_t modrm = p.FetchByte();
    const T value
        = modrm >= 0xC0 ? *RmRegister<T>(modrm) : ReadMem<T>(EffectiveAddress<P>(p, modrm));
    ALU_Test<T>(value, *RegRegister<T>(modrm));
    return STEP_COMPLETE;
}

template <class P, typename T> CORE_HOT int32_t TestAccImm(P& p)
{
    ALU_Test<T>(*NumberedRegister<T>(0), Fetch<P, T>(p));
    return STEP_COMPLETE;
}

// INC and DEC keep CF: ALU_Inc and ALU_Dec first copy the previous operation's
// carry into the flags word. When that operation was an INC or DEC itself, or
// the flags word is current, the carry is there already and the copy would
// change nothing, so the record is made directly (as ALU_Inc makes it).
template <typename T, bool Increment> CORE_HOT T IncDecValue(T value)
{
    const uint32_t op = lazy_flag_record.op;
    if (op != LF_NONE && (op < LF_INC8 || op > LF_DEC32))
        return Increment ? ALU_Inc<T>(value) : ALU_Dec<T>(value);
    const T result = Increment ? T(value + 1) : T(value - 1);
    LAZYFLAGS_Record(LAZYFLAGS_OpForWidth<T>(Increment ? LF_INC8 : LF_DEC8), value, 1, result);
    return result;
}

template <class P, typename T, bool Increment>
CORE_HOT int32_t IncDecRegister(P& p, unsigned number)
{
    T* reg = NumberedRegister<T>(number);
    *reg = IncDecValue<T, Increment>(*reg);
    return STEP_COMPLETE;
}

template <typename T, bool Increment> CORE_HOT void IncDecOperand(const RmOperand<T>& operand)
{
    const T value = operand.Read();
    operand.Write(IncDecValue<T, Increment>(value));
}

// Group 3 /0 /1 (TEST with an immediate), /2 NOT, /3 NEG.
template <class P, typename T>
CORE_HOT void TestNotNeg(P& p, unsigned op, const RmOperand<T>& operand)
{
    switch (op) {
    case 0:
    case 1:
        ALU_Test<T>(operand.Read(), Fetch<P, T>(p));
        break;
    case 2:
        operand.Write(ALU_Not<T>(operand.Read()));
        break;
    default:
        operand.Write(ALU_Neg<T>(operand.Read()));
        break;
    }
}

} // namespace core_ops
