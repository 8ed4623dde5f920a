// machine/cpu/fpu_guest_memory.h -- the guest memory accessors the FPU uses:
// words and dwords by linear address through the memory unit.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/cpu/fpu_state.h"
#include "machine/memory.h"
#include "machine/types.h"

// A 64-bit operand (integer, real, significand): in one host access when it
// lies within one page of RAM the paging unit maps directly, else as two
// dwords, low first, through the memory unit.
inline uint64_t FPU_ReadQword(LinearAddress address)
{
    if ((address & 0xFFF) <= 0xFF8) {
        if (const uintptr_t bias = paging_tables.read_host[address >> 12]) {
            uint64_t value;
            std::memcpy(&value, reinterpret_cast<const void*>(bias + address), sizeof value);
            return value;
        }
    }
    const uint64_t low = MEM_ReadDword(address);
    const uint64_t high = MEM_ReadDword(address + 4);
    return low | (high << 32);
}

inline void FPU_WriteQword(LinearAddress address, uint64_t value)
{
    if ((address & 0xFFF) <= 0xFF8) {
        if (const uintptr_t bias = paging_tables.write_host[address >> 12]) {
            std::memcpy(reinterpret_cast<void*>(bias + address), &value, sizeof value);
            return;
        }
    }
    MEM_WriteDword(address, uint32_t(value));
    MEM_WriteDword(address + 4, uint32_t(value >> 32));
}

// An 80-bit value as the x87 lays it out in memory: significand dwords at +0
// and +4, sign and exponent word at +8.
inline void FPU_ReadReal80(FpuRegister& reg, LinearAddress address)
{
    reg.significand = FPU_ReadQword(address);
    reg.sign_exponent = MEM_ReadWord(address + 8);
}

inline void FPU_WriteReal80(const FpuRegister& reg, LinearAddress address)
{
    FPU_WriteQword(address, reg.significand);
    MEM_WriteWord(address + 8, reg.sign_exponent);
}
