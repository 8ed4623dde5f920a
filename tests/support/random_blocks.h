// tests/support/random_blocks.h -- random integer instructions from a fixed-
// seed generator, and blocks of them run on a core from a random state, for
// the tests that hold one core to another's results (the full and prefetch
// cores, the recompiler, against the normal core).
//
// The forms cover every operand kind of the ModRM rows (register and memory
// forms, immediates of each width, operand-size and segment prefixes), the
// shifts and rotates, multiply and divide (a divide error enters a halting
// vector), the bit instructions, the decimal adjustments and the string
// instructions with their repeat prefixes.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "machine/cpu/registers.h"
#include "machine/types.h"
#include "support/core_harness.h"

namespace random_blocks {

enum Immediate : uint8_t { NONE, IB, IV, IW };
enum Modrm : uint8_t { NO_MODRM, ANY, REGISTER_ONLY, MEMORY_ONLY };

struct Form {
    uint8_t opcode;
    bool page_0f;
    Modrm modrm;
    Immediate immediate;
    uint8_t reg_low = 0, reg_high = 7; // allowed ModRM.reg range (group members)
};

std::vector<Form> Forms();

// Real mode: DS = ES = 2000h, SS = 3000h, so every 16-bit address lands in
// DATA_FIRST to DATA_FIRST + DATA_COUNT; the block runs at CODE_SEGMENT:0.
constexpr LinearAddress DATA_FIRST = 0x20000;
constexpr uint32_t DATA_COUNT = 0x20010;
constexpr uint16_t CODE_SEGMENT = 0x1000;
// 32-bit code: registers and absolute addresses start from PM_DATA; the block
// itself lies at PM_CODE.
constexpr uint32_t PM_DATA = 0x100000;
constexpr LinearAddress PM_CODE = 0x40000;

// One random instruction of `form`. In 32-bit code (`pm32`) memory operands use
// 32-bit addressing, SIB bytes included, with displacements that keep the
// address near the registers' values.
void Emit(std::mt19937& rng, const Form& form, std::vector<uint8_t>& code, bool pm32 = false);

struct Outcome {
    std::array<uint32_t, 8> gpr {};
    uint32_t eip = 0;
    uint32_t flags = 0;
    core_harness::RunResult run;
    std::vector<uint8_t> memory; // the real-mode data area
};

// A block (ending in HLT) in real mode from a random state made from `seed`,
// run for at most `cycles`.
Outcome RunRealBlock(
    CoreRunFunction core, const std::vector<uint8_t>& code, uint32_t seed, int32_t cycles = 1000);

// A 32-bit protected-mode block from a snapshot of the whole of guest RAM, so
// that stores a computed address sends anywhere are undone for the next run;
// guest RAM is left for the caller to compare.
Outcome RunProtectedBlock(CoreRunFunction core, const std::vector<uint8_t>& code, uint32_t seed,
    const std::vector<uint8_t>& snapshot, int32_t cycles = 1000);

std::string Hex(const std::vector<uint8_t>& code);

} // namespace random_blocks
