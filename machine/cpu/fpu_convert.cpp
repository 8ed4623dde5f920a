// Conversions between the guest's memory formats and the 80-bit register
// format: 16/32/64-bit integers, 32/64-bit reals and 18-digit packed BCD go
// through the host's load and store instruction of that format; 80-bit reals
// are copied raw. Memory operands are staged in the transfer slot, raw bytes
// first, as the x87 itself reads them (Intel SDM vol. 1, 4.2 and 8.2).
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

using HostLoadFn = uint16_t (*)(FpuRegister*);
using StageFn = void (*)(LinearAddress);

void Fetch(LinearAddress address, StageFn stage, HostLoadFn convert)
{
    stage(address);
    FPU_MergeStatus(convert(&TransferSlot()));
}

// Push first: on a full stack the overflow response takes the place of the
// value and guest memory is not read.
void Load(LinearAddress address, StageFn stage, HostLoadFn convert)
{
    if (FPU_ReserveTop())
        return;
    Fetch(address, stage, convert);
    fpu_state.regs[fpu_state.top] = TransferSlot();
}

using HostStoreFn = uint16_t (*)(FpuRegister*, const FpuRegister*, uint16_t);

// ST(0) converted into the transfer slot under the guest's rounding control.
const FpuRegister& Convert(HostStoreFn convert)
{
    FpuRegister& slot = TransferSlot();
    FPU_MergeStatus(convert(&slot, &fpu_state.regs[fpu_state.top], fpu_state.control_word_masked));
    return slot;
}
} // namespace

void FPU_FetchInt16(LinearAddress address)
{
    Fetch(address, StageWord, HostX87_LoadInt16);
}
void FPU_FetchInt32(LinearAddress address)
{
    Fetch(address, StageDword, HostX87_LoadInt32);
}
void FPU_FetchReal32(LinearAddress address)
{
    Fetch(address, StageDword, HostX87_LoadReal32);
}
void FPU_FetchReal64(LinearAddress address)
{
    Fetch(address, StageQword, HostX87_LoadReal64);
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
    MEM_WriteWord(address, uint16_t(Convert(HostX87_StoreInt16).significand));
}

void FPU_StoreInt32(LinearAddress address)
{
    MEM_WriteDword(address, uint32_t(Convert(HostX87_StoreInt32).significand));
}

void FPU_StoreReal32(LinearAddress address)
{
    MEM_WriteDword(address, uint32_t(Convert(HostX87_StoreReal32).significand));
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
    FPU_WriteReal80(fpu_state.regs[fpu_state.top], address);
    FPU_ClearC1();
}
