// Conversions between the guest's memory formats and the 80-bit register
// format: 16/32/64-bit integers, 32/64-bit reals and 18-digit packed BCD go
// through the host's load and store instruction of that format, under the
// guest's control word; 80-bit reals are copied raw. Memory operands are
// staged in the transfer slot, raw bytes first, as the x87 itself reads them
// (Intel SDM vol. 1, 4.2 and 8.2).
#include <cstring>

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
using StageFn = void (*)(LinearAddress);

// Push first: on a full stack the overflow response takes the place of the
// value and guest memory is not read.
void Load(LinearAddress address, StageFn stage, HostLoadFn convert)
{
    if (FPU_ReserveTop())
        return;
    stage(address);
    FPU_MergeStatus(
        convert(&fpu_state.regs[fpu_state.top], &TransferSlot(), fpu_state.control_word_masked),
        FPU_DEFINES_C1);
}

using HostStoreFn = uint16_t (*)(FpuRegister*, const FpuRegister*, uint16_t);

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
    Load(address, StageWord, HostX87_LoadInt16);
}
void FPU_LoadInt32(LinearAddress address)
{
    Load(address, StageDword, HostX87_LoadInt32);
}
void FPU_LoadInt64(LinearAddress address)
{
    Load(address, StageQword, HostX87_LoadInt64);
}
void FPU_LoadReal32(LinearAddress address)
{
    Load(address, StageDword, HostX87_LoadReal32);
}
void FPU_LoadReal64(LinearAddress address)
{
    Load(address, StageQword, HostX87_LoadReal64);
}
void FPU_LoadBcd(LinearAddress address)
{
    Load(address, StageTword, HostX87_LoadBcd);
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
    MEM_WriteWord(address, Low<uint16_t>(Convert(HostX87_StoreInt16)));
}

void FPU_StoreInt32(LinearAddress address)
{
    MEM_WriteDword(address, Low<uint32_t>(Convert(HostX87_StoreInt32)));
}

void FPU_StoreReal32(LinearAddress address)
{
    MEM_WriteDword(address, Low<uint32_t>(Convert(HostX87_StoreReal32)));
}

void FPU_StoreInt64(LinearAddress address)
{
    FPU_WriteQword(address, Convert(HostX87_StoreInt64).significand);
}

void FPU_StoreReal64(LinearAddress address)
{
    FPU_WriteQword(address, Convert(HostX87_StoreReal64).significand);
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
