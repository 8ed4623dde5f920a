// Conversions between the guest's memory formats and the 80-bit register
// format: 16/32/64-bit integers, 32/64-bit reals and 18-digit packed BCD go
// through the host's load and store instruction of that format, under the
// guest's control word; 80-bit reals are copied raw. Memory operands are
// staged in the transfer slot, raw bytes first, as the x87 itself reads them
// (Intel SDM vol. 1, 4.2 and 8.2).
#include <cstring>

#include "machine/cpu/fpu_exact.h"
#include "machine/cpu/fpu_guest_memory.h"
#include "machine/cpu/fpu_state.h"
#include "machine/cpu/host_x87.h"

namespace {
FpuRegister& TransferSlot()
{
    return fpu_state.regs[FPU_TRANSFER_SLOT];
}

// Raw little-endian bytes at the start of the transfer slot.
void StageWord(LinearAddress address)
{
    TransferSlot() = FpuRegister {};
    TransferSlot().significand = MEM_ReadWord(address);
}

void StageDword(LinearAddress address)
{
    TransferSlot() = FpuRegister {};
    TransferSlot().significand = MEM_ReadDword(address);
}

void StageQword(LinearAddress address)
{
    TransferSlot() = FpuRegister {};
    TransferSlot().significand = FPU_ReadQword(address);
}

void StageTword(LinearAddress address)
{
    StageQword(address);
    TransferSlot().sign_exponent = MEM_ReadWord(address + 8);
}

using HostLoadFn = uint16_t (*)(FpuRegister*, const FpuRegister*, uint16_t);
using ExactLoadFn = void (*)(FpuRegister*, const FpuRegister*);
using StageFn = void (*)(LinearAddress);
using StagedTestFn = bool (*)(const FpuRegister& staged);

bool AnyInteger(const FpuRegister&)
{
    return true; // every integer converts exactly, with no exception
}
bool OrdinaryReal32(const FpuRegister& staged)
{
    return FPU_IsOrdinaryReal32(uint32_t(staged.significand));
}
bool OrdinaryReal64(const FpuRegister& staged)
{
    return FPU_IsOrdinaryReal64(staged.significand);
}

// Push first: on a full stack the overflow response takes the place of the
// value and guest memory is not read. An operand that converts with nothing
// to report takes the quiet form, where the format has one.
template <StageFn stage, HostLoadFn convert, StagedTestFn ordinary = nullptr,
    ExactLoadFn exact = nullptr>
void Load(LinearAddress address)
{
    if (FPU_ReserveTop())
        return;
    stage(address);
    FpuRegister* const result = &fpu_state.regs[fpu_state.top];
    if constexpr (ordinary != nullptr) {
        if (ordinary(TransferSlot())) {
            exact(result, &TransferSlot());
            FPU_ClearC1();
            return;
        }
    }
    FPU_MergeStatus(
        convert(result, &TransferSlot(), fpu_state.control_word_masked), FPU_DEFINES_C1);
}

using HostStoreFn = uint16_t (*)(FpuRegister*, const FpuRegister*, uint16_t);
using ExactStoreFn = void (*)(FpuRegister*, const FpuRegister*);
using ValueTestFn = bool (*)(const FpuRegister& value);

// ST(0) converted into the transfer slot under the guest's rounding control.
// An empty ST(0) is a stack underflow: the real indefinite is stored instead,
// in the format's own indefinite encoding (Intel SDM vol. 1, 8.5.1.2).
const FpuRegister& Convert(HostStoreFn convert)
{
    FpuRegister& slot = TransferSlot();
    const bool empty = FPU_IsEmpty(fpu_state.top);
    const FpuRegister& value = empty ? FPU_REAL_INDEFINITE : fpu_state.regs[fpu_state.top];
    FPU_MergeStatus(convert(&slot, &value, fpu_state.control_word_masked), FPU_DEFINES_C1);
    if (empty)
        FPU_StackUnderflow();
    return slot;
}

// The same, with the quiet form for a value the format holds exactly.
template <HostStoreFn convert, ValueTestFn fits, ExactStoreFn exact> const FpuRegister& Convert()
{
    const FpuRegister& value = fpu_state.regs[fpu_state.top];
    if (FPU_IsEmpty(fpu_state.top) || !fits(value))
        return Convert(convert);
    exact(&TransferSlot(), &value);
    FPU_ClearC1();
    return TransferSlot();
}

bool FitsReal32(const FpuRegister& value)
{
    return FPU_FitsReal(value, FPU_REAL32_FORMAT);
}
bool FitsReal64(const FpuRegister& value)
{
    return FPU_FitsReal(value, FPU_REAL64_FORMAT);
}
template <uint32_t bits> bool FitsInteger(const FpuRegister& value)
{
    return FPU_FitsInteger(value, bits);
}

// The first bytes of a converted value, read at the width the host stored
// them (a wider read would miss store forwarding).
template <typename T> T Low(const FpuRegister& slot)
{
    T value;
    std::memcpy(&value, &slot, sizeof value);
    return value;
}
} // namespace

void FPU_FetchInt16(LinearAddress address)
{
    StageWord(address);
}
void FPU_FetchInt32(LinearAddress address)
{
    StageDword(address);
}
void FPU_FetchReal32(LinearAddress address)
{
    StageDword(address);
}
void FPU_FetchReal64(LinearAddress address)
{
    StageQword(address);
}

void FPU_LoadInt16(LinearAddress address)
{
    Load<StageWord, HostX87_LoadInt16, AnyInteger, HostX87_ExactLoadInt16>(address);
}
void FPU_LoadInt32(LinearAddress address)
{
    Load<StageDword, HostX87_LoadInt32, AnyInteger, HostX87_ExactLoadInt32>(address);
}
void FPU_LoadInt64(LinearAddress address)
{
    Load<StageQword, HostX87_LoadInt64, AnyInteger, HostX87_ExactLoadInt64>(address);
}
void FPU_LoadReal32(LinearAddress address)
{
    Load<StageDword, HostX87_LoadReal32, OrdinaryReal32, HostX87_ExactLoadReal32>(address);
}
void FPU_LoadReal64(LinearAddress address)
{
    Load<StageQword, HostX87_LoadReal64, OrdinaryReal64, HostX87_ExactLoadReal64>(address);
}
void FPU_LoadBcd(LinearAddress address)
{
    Load<StageTword, HostX87_LoadBcd>(address);
}

void FPU_LoadReal80(LinearAddress address)
{
    if (FPU_ReserveTop())
        return;
    FPU_ReadReal80(fpu_state.regs[fpu_state.top], address);
    FPU_ClearC1();
}

void FPU_StoreInt16(LinearAddress address)
{
    MEM_WriteWord(address,
        Low<uint16_t>(Convert<HostX87_StoreInt16, FitsInteger<16>, HostX87_ExactStoreInt16>()));
}

void FPU_StoreInt32(LinearAddress address)
{
    MEM_WriteDword(address,
        Low<uint32_t>(Convert<HostX87_StoreInt32, FitsInteger<32>, HostX87_ExactStoreInt32>()));
}

void FPU_StoreReal32(LinearAddress address)
{
    MEM_WriteDword(address,
        Low<uint32_t>(Convert<HostX87_StoreReal32, FitsReal32, HostX87_ExactStoreReal32>()));
}

void FPU_StoreInt64(LinearAddress address)
{
    FPU_WriteQword(address,
        Convert<HostX87_StoreInt64, FitsInteger<64>, HostX87_ExactStoreInt64>().significand);
}

void FPU_StoreReal64(LinearAddress address)
{
    FPU_WriteQword(
        address, Convert<HostX87_StoreReal64, FitsReal64, HostX87_ExactStoreReal64>().significand);
}

void FPU_StoreBcd(LinearAddress address)
{
    FPU_WriteReal80(Convert(HostX87_StoreBcd), address);
}

void FPU_StoreReal80(LinearAddress address)
{
    if (FPU_IsEmpty(fpu_state.top)) {
        FPU_WriteReal80(FPU_REAL_INDEFINITE, address);
        FPU_StackUnderflow();
        return;
    }
    FPU_WriteReal80(fpu_state.regs[fpu_state.top], address);
    FPU_ClearC1();
}
