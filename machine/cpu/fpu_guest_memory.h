// machine/cpu/fpu_guest_memory.h -- the guest memory accessors the FPU uses:
// words and dwords by linear address through the memory unit.
#pragma once

#include <cstdint>

#include "machine/cpu/fpu_state.h"
#include "machine/memory.h"
#include "machine/types.h"

// An 80-bit value as the x87 lays it out in memory: significand dwords at +0
// and +4, sign and exponent word at +8.
inline void FPU_ReadReal80(FpuRegister& reg, LinearAddress address)
{
    const uint64_t low = MEM_ReadDword(address);
    const uint64_t high = MEM_ReadDword(address + 4);
    reg.significand = low | (high << 32);
    reg.sign_exponent = MEM_ReadWord(address + 8);
}

inline void FPU_WriteReal80(const FpuRegister& reg, LinearAddress address)
{
    MEM_WriteDword(address, uint32_t(reg.significand));
    MEM_WriteDword(address + 4, uint32_t(reg.significand >> 32));
    MEM_WriteWord(address + 8, reg.sign_exponent);
}
