// Shared set-up of the FPU tests: a reset unit, a scratch area of guest memory,
// and helpers that reach the unit only through the escape decoders.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/fpu.h"
#include "machine/cpu/fpu_guest_memory.h"
#include "machine/cpu/fpu_state.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "machine/paging.h"

using EscapeMemoryFn = void (*)(uint8_t, LinearAddress);
using EscapeRegisterFn = void (*)(uint8_t);

inline constexpr EscapeMemoryFn FPU_MEMORY_FORMS[8]
    = {FPU_Escape0Memory, FPU_Escape1Memory, FPU_Escape2Memory, FPU_Escape3Memory,
        FPU_Escape4Memory, FPU_Escape5Memory, FPU_Escape6Memory, FPU_Escape7Memory};
inline constexpr EscapeRegisterFn FPU_REGISTER_FORMS[8]
    = {FPU_Escape0Register, FPU_Escape1Register, FPU_Escape2Register, FPU_Escape3Register,
        FPU_Escape4Register, FPU_Escape5Register, FPU_Escape6Register, FPU_Escape7Register};

constexpr uint16_t FPU_CC_MASK = FPU_SW_C0 | FPU_SW_C1 | FPU_SW_C2 | FPU_SW_C3;

class FpuTest : public ::testing::Test {
public:
    static constexpr LinearAddress SCRATCH = 0x3000; // 256 bytes the tests may use
    static constexpr LinearAddress STAGE = 0x3200;   // where Push stages its values

    void SetUp() override
    {
        MapScratchMemory();
        cpu_state.code_big = false;
        FPU_Startup(nullptr);
        Fill(SCRATCH, 256, 0xCC);
    }

    // The tests need 64 KB of plain memory at linear 0, nothing of the machine:
    // the first 16 pages point straight at a host buffer through the TLB, the
    // way the paging unit links a RAM page.
    static void MapScratchMemory()
    {
        alignas(4096) static uint8_t ram[16 * 4096];
        for (uint32_t page = 0; page < 16; ++page) {
            paging_tables.read_host[page] = reinterpret_cast<uintptr_t>(ram);
            paging_tables.write_host[page] = reinterpret_cast<uintptr_t>(ram);
        }
    }

    // One escape instruction: opcode D8h-DFh with a register ModRM byte.
    static void Exec(uint8_t opcode, uint8_t modrm) { FPU_REGISTER_FORMS[opcode - 0xD8](modrm); }
    // The memory form with the given reg field at `address`.
    static void ExecMemory(uint8_t opcode, uint8_t reg, LinearAddress address)
    {
        FPU_MEMORY_FORMS[opcode - 0xD8](uint8_t((reg << 3) | 0x06), address);
    }

    // FLD m80 of a host long double.
    static void Push(long double value)
    {
        PutBytes(STAGE, &value, 10);
        ExecMemory(0xDB, 5, STAGE);
    }
    static long double St(uint32_t i)
    {
        long double value = 0;
        std::memcpy(&value, &fpu_state.regs[FPU_Sti(i)], 10);
        return value;
    }
    static FpuTag Tag(uint32_t i) { return fpu_state.tags[FPU_Sti(i)]; }
    // FNSTSW AX.
    static uint16_t Status()
    {
        Exec(0xDF, 0xE0);
        return reg_ax;
    }
    static uint16_t Cc() { return Status() & FPU_CC_MASK; }
    // FLDCW.
    static void SetControlWord(uint16_t value)
    {
        MEM_WriteWord(STAGE + 16, value);
        ExecMemory(0xD9, 5, STAGE + 16);
    }

    static void Fill(LinearAddress address, uint32_t size, uint8_t value)
    {
        for (uint32_t i = 0; i < size; ++i)
            MEM_WriteByte(address + i, value);
    }
    static void PutBytes(LinearAddress address, const void* data, uint32_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < size; ++i)
            MEM_WriteByte(address + i, bytes[i]);
    }
    static std::vector<uint8_t> GetBytes(LinearAddress address, uint32_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = MEM_ReadByte(address + i);
        return bytes;
    }
};
