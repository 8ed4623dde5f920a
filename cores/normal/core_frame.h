// cores/normal/core_frame.h -- what every instruction handler of the interpreter
// cores uses: the step results, exception raising, operand access through the
// ModRM byte and immediate fetches, all over a fetch policy P (cores/normal/fetch.h).
#pragma once

#include <cstdint>
#include <type_traits>

#include "cores/decode.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"

// A handler's result. STEP_COMPLETE: the frame stores EIP = the offset of the
// code pointer (after the bytes read, or where a near transfer set it).
// STEP_JUMPED: CS:EIP was set by the handler (a far transfer, or an exception
// entered with EIP still at the instruction). STEP_UNDEFINED: as STEP_JUMPED,
// for #UD entered because the encoding is undefined. 0 and above: leave the
// run loop with this value; the handler has stored EIP and materialised the flags.
constexpr int32_t STEP_COMPLETE = -1;
constexpr int32_t STEP_JUMPED = -2;
constexpr int32_t STEP_UNDEFINED = -3;

// Every handler is inlined into the run loop. A call and its register saves cost
// as much as the work of a register ALU instruction, an inlined handler's
// STEP_COMPLETE folds into the loop, and above all the run loop's fetch policy
// object (code pointer, code window, decoding record) never has its address
// taken, so it stays in registers across instructions.
#define CORE_HOT [[gnu::always_inline]] inline

inline int32_t CORE_Raise(uint32_t vector, uint32_t error = 0)
{
    CPU_RaiseException(vector, error);
    return STEP_JUMPED;
}

// Raises what a CPU-module operation left pending.
inline int32_t CORE_RaisePending()
{
    return CORE_Raise(cpu_state.exception_number, cpu_state.exception_error);
}

inline int32_t CORE_InvalidOpcode()
{
    CPU_RaiseException(EXC_INVALID_OPCODE, 0);
    return STEP_UNDEFINED;
}

// Operand widths --------------------------------------------------------------

template <typename T> CORE_HOT T* RmRegister(uint8_t modrm)
{
    if constexpr (sizeof(T) == 1)
        return core_rm_byte_regs[modrm];
    else if constexpr (sizeof(T) == 2)
        return core_rm_word_regs[modrm];
    else
        return core_rm_dword_regs[modrm];
}

template <typename T> CORE_HOT T* RegRegister(uint8_t modrm)
{
    if constexpr (sizeof(T) == 1)
        return core_reg_byte_regs[modrm];
    else if constexpr (sizeof(T) == 2)
        return core_reg_word_regs[modrm];
    else
        return core_reg_dword_regs[modrm];
}

// Register by number 0-7 (for opcodes that encode it in the low three bits).
template <typename T> CORE_HOT T* NumberedRegister(unsigned number)
{
    return RegRegister<T>(uint8_t((number & 7) << 3));
}

template <typename T> CORE_HOT T ReadMem(LinearAddress address)
{
    if constexpr (sizeof(T) == 1)
        return MEM_ReadByteInline(address);
    else if constexpr (sizeof(T) == 2)
        return MEM_ReadWordInline(address);
    else
        return MEM_ReadDwordInline(address);
}

template <typename T> CORE_HOT void WriteMem(LinearAddress address, T value)
{
    if constexpr (sizeof(T) == 1)
        MEM_WriteByteInline(address, value);
    else if constexpr (sizeof(T) == 2)
        MEM_WriteWordInline(address, value);
    else
        MEM_WriteDwordInline(address, value);
}

template <typename T> using SignedOf = std::make_signed_t<T>;

template <typename T> constexpr T TOP_BIT = T(T(1) << (sizeof(T) * 8 - 1));

// Code stream ---------------------------------------------------------------

template <class P, typename T> CORE_HOT T Fetch(P& p)
{
    if constexpr (sizeof(T) == 1)
        return p.FetchByte();
    else if constexpr (sizeof(T) == 2)
        return p.FetchWord();
    else
        return p.FetchDword();
}

// A signed byte immediate extended to the operand width.
template <class P, typename T> CORE_HOT T FetchSignedByte(P& p)
{
    return T(SignedOf<T>(int8_t(p.FetchByte())));
}

template <class P> CORE_HOT bool AddressIs32(P& p)
{
    return (p.decode.prefix_bits & PREFIX_ADDRESS_32) != 0;
}

template <class P> CORE_HOT LinearAddress EffectiveAddress(P& p, uint8_t modrm)
{
    auto& d = p.decode;
    const auto result = d.address_table[modrm](p.Position(), d.default_segment, d.stack_segment);
    p.SetPosition(result.next);
    return result.address;
}

// An r/m operand read once and, for read-modify-write instructions, written back
// to the same place.
template <typename T> struct RmOperand {
    T* reg = nullptr;
    LinearAddress address = 0;

    CORE_HOT T Read() const { return reg ? *reg : ReadMem<T>(address); }
    CORE_HOT void Write(T value) const
    {
        if (reg)
            *reg = value;
        else
            WriteMem<T>(address, value);
    }
};

template <class P, typename T> CORE_HOT RmOperand<T> DecodeRm(P& p, uint8_t modrm)
{
    RmOperand<T> operand;
    if (modrm >= 0xC0)
        operand.reg = RmRegister<T>(modrm);
    else
        operand.address = EffectiveAddress<P>(p, modrm);
    return operand;
}

// EIP after the instruction's bytes read so far.
template <class P> CORE_HOT uint32_t NextEip(P& p)
{
    return p.CodeOffset();
}
