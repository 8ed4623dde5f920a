// tests/support/core_harness.h -- runs guest instructions on an interpreter core
// for tests: place bytes and registers in guest RAM, run a core for a number of
// cycles or until HLT, then look at registers, flags and memory.
//
// The machine behind it is the real memory unit (16 MB, A20 open, the ROM areas
// turned into RAM so tests may place code anywhere), the port registry with no
// devices, and the CPU in real mode with the register file cleared.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "machine/cpu/registers.h"
#include "machine/types.h"

namespace core_harness {

// Builds the machine on first use, then resets the CPU state (registers 0,
// flags 2, real mode, 16-bit code and stack, IVT at 0, lazy flags current,
// the prefetch core's queue empty).
// Guest RAM keeps what earlier tests wrote; tests place what they read.
void ResetCpu();

// Zeroes guest RAM from `address` for `count` bytes.
void ClearRam(LinearAddress address, uint32_t count);

void WriteBytes(LinearAddress address, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(LinearAddress address, uint32_t count);

// A real-mode segment register: value and base value * 16.
void SetRealSegment(SegmentIndex segment, uint16_t value);

// Places code at CS:IP (real-mode CS) and points CS:EIP at it.
void PlaceCode(uint16_t cs, uint32_t ip, const std::vector<uint8_t>& bytes);

// Flags word with the lazy flags materialised.
uint32_t Flags();

// Sets the whole flags word (bit 1 forced) and takes it as current.
void SetFlags(uint32_t flags);

// The recompiler's run function, with its code cache set up (a test fails
// when the host gives no executable memory).
CoreRunFunction DynamicCore();

// Every core, the recompiler included, for the tables that must hold on all
// of them; a core that joins the machine joins this list.
struct InterpreterCore {
    const char* name;
    CoreRunFunction run;
};
const std::vector<InterpreterCore>& InterpreterCores();

// The normal core and the recompiler, for the normal core's own tables: the
// recompiler must give every result the normal core gives.
const std::vector<InterpreterCore>& NormalCoreAndRecompiler();

// With the recompiler as `core`: every instruction of the run was translated
// except `interpreted` ones (by default the HLT that ends most test code),
// from the counters the harness resets with the CPU. Nothing for the others.
void ExpectTranslated(CoreRunFunction core, uint64_t interpreted = 1);

struct RunResult {
    int64_t returned = 0;    // the last core result (a callback number, or 0)
    int32_t cycles_left = 0; // cpu_slice_cycles after the last slice
    bool halted = false;     // the run ended at a HLT
    uint32_t halt_count = 0; // not used by one-slice runs
};

// One slice of `cycles` on `core` (installed as the active core first).
RunResult RunSlice(CoreRunFunction core, int32_t cycles);

// Slices on whatever core is active (starting with `core`) until a HLT executes,
// a callback number is returned or `cycles` are spent. After a HLT the halted
// decoder is taken out again and EIP is past the HLT.
RunResult RunUntilHalt(CoreRunFunction core, int32_t cycles = 10000);

// Guest vectors for exceptions: every vector of the real-mode IVT points at a HLT
// at F000:(0x100 + vector), so a test sees which vector was entered by where EIP
// stopped. Returns the vector entered, or -1 when EIP is elsewhere.
void InstallHaltingVectors();
int EnteredVector();

// What most instruction tests start from: ResetCpu, the halting vectors, the
// stack at 3000:FFF0 and the CPU kind "auto".
void ResetWithHaltingVectors();

// Protected mode without paging, built in guest RAM: a GDT at 800h with
//   08h 16-bit code, 10h flat 32-bit data (also the stack), 18h 32-bit code,
//   20h readable code (for write checks), 28h ring-3 32-bit code, 30h ring-3 data,
// all with base 0 and 4 GB limits, 38h a 32-bit TSS whose ring-0 stack is
// 10h:8FFF0h, 40h a 16-bit data segment (a 16-bit stack) at 90000h, and an IDT
// at 1000h whose 32-bit interrupt
// gates lead to a HLT at 18h:F0100h + vector. CPL 0, CS is 08h or 18h, the data
// segments and SS are 10h, ESP = 9FFF0h.
constexpr uint16_t PM_CODE16 = 0x08;
constexpr uint16_t PM_DATA = 0x10;
constexpr uint16_t PM_CODE32 = 0x18;
constexpr uint16_t PM_READABLE_CODE = 0x20;
constexpr uint16_t PM_USER_CODE = 0x2B;
constexpr uint16_t PM_USER_DATA = 0x33;
constexpr uint16_t PM_DATA16 = 0x40;
constexpr LinearAddress PM_DATA16_BASE = 0x90000;
void EnterProtectedMode(bool code32);

// Protected-mode code placed at linear `address` with CS:EIP pointing at it.
void PlaceProtectedCode(LinearAddress address, const std::vector<uint8_t>& bytes);

// The vector whose protected-mode halting handler ran, or -1.
int EnteredProtectedVector();

} // namespace core_harness
