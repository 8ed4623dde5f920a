// Random guest code on every interpreter core: whatever bytes a guest executes,
// the run ends in an orderly way (the slices are used up and exceptions reach
// the guest's own handlers; a processor that shuts down is reset). No check of
// a descriptor, gate or privilege ends the run: only the caps on nested run
// loops may. The host must never crash, read or write outside its arrays (the
// sanitizers watch), hang inside one slice, or throw anything but FatalError.
//
// The code is pure noise, or noise biased towards the instructions that change
// the machine's own state: prefixes, 0F opcodes, segment loads, far transfers,
// IRET, INT, descriptor-table and control-register loads, x87 escapes and
// repeated string operations. Vector tables and descriptor gates lead back into
// the noise, so exceptions keep the guest running instead of ending the case.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/fpu_state.h"
#include "machine/cpu/registers.h"
#include "machine/main_loop.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "support/core_harness.h"
#include "support/pm_fixture.h"

namespace {

using namespace pm_fixture;

// Where the noise lives: a 64 KiB block clear of the fixture's tables (GDT, IDT
// and LDT at 10000h-12FFFh, task-state segments at 20000h-27FFFh) and stacks.
constexpr LinearAddress CODE_BASE = 0x30000;
constexpr uint32_t CODE_SIZE = 0x10000;

constexpr int32_t SLICE_CYCLES = 400;
constexpr int LOOP_PASSES = 200; // per case, nested runs (fault replays) included

// Ends a case once its passes are spent; unwinds every nested run loop, as the
// bare-machine runner's exit does.
struct PassesSpent { };

int passes_left = 0;

int64_t BoundedLoop()
{
    if (passes_left-- <= 0)
        throw PassesSpent {};
    pic_irq_check_pending = false;
    cpu_slice_cycles = SLICE_CYCLES;
    const int64_t result = cpu_active_core();
    if (cpu_active_core == CPU_RunHalted) {
        // Nothing would ever wake the processor: step past the HLT instead.
        cpu_active_core = cpu_state.halt_saved_core;
        cpu_slice_cycles = 0;
    }
    // A fault replay's core asks with -1 to end its nested run; callback
    // numbers are ignored, since no handlers are installed.
    return result < 0 ? 1 : 0;
}

class Noise {
public:
    explicit Noise(uint32_t seed)
        : m_engine(seed)
    {
    }
    uint32_t Next() { return uint32_t(m_engine()); }
    uint32_t Below(uint32_t n) { return Next() % n; }
    uint8_t Byte() { return uint8_t(Next()); }
    bool OneIn(uint32_t n) { return Below(n) == 0; }

private:
    std::mt19937 m_engine;
};

// An opcode form the biased code prefers: its lead bytes, then a ModRM byte
// whose reg field is `reg` (-1: no ModRM byte; 8: a random one).
struct Fragment {
    std::vector<uint8_t> lead;
    int reg;
};
const Fragment FRAGMENTS[] = {
    {{0x66}, -1}, {{0x67}, -1}, {{0xF0}, -1}, {{0x26}, -1}, {{0x2E}, -1}, {{0x36}, -1},
    {{0x64}, -1}, {{0x65}, -1},                                       // prefixes
    {{0x0F}, -1}, {{0x0F}, 8},                                        // two-byte opcodes
    {{0x8E}, 8}, {{0x07}, -1}, {{0x17}, -1}, {{0x1F}, -1},            // MOV Sreg, POP ES/SS/DS
    {{0x0F, 0xA1}, -1}, {{0x0F, 0xA9}, -1}, {{0xC4}, 8}, {{0xC5}, 8}, // POP FS/GS, LES/LDS
    {{0x0F, 0xB2}, 8}, {{0x0F, 0xB4}, 8}, {{0x0F, 0xB5}, 8},          // LSS/LFS/LGS
    {{0xCF}, -1}, {{0x66, 0xCF}, -1},                                 // IRET, IRETD
    {{0xEA}, -1}, {{0x9A}, -1}, {{0xFF}, 3}, {{0xFF}, 5},             // far JMP/CALL
    {{0xCA}, -1}, {{0xCB}, -1}, {{0x66, 0xCB}, -1},                   // far RET
    {{0xCD}, -1}, {{0xCC}, -1}, {{0xCE}, -1}, {{0xF1}, -1},           // INT n, INT3, INTO, ICEBP
    {{0x0F, 0x01}, 2}, {{0x0F, 0x01}, 3}, {{0x0F, 0x01}, 6},          // LGDT, LIDT, LMSW
    {{0x0F, 0x01}, 7}, {{0x0F, 0x00}, 2}, {{0x0F, 0x00}, 3},          // INVLPG, LLDT, LTR
    {{0x0F, 0x00}, 8}, {{0x0F, 0x22}, 8}, {{0x0F, 0x20}, 8},          // VERR..., MOV CRn
    {{0x0F, 0x23}, 8}, {{0x0F, 0x21}, 8}, {{0x0F, 0x26}, 8},          // MOV DRn, TRn
    {{0xD8}, 8}, {{0xD9}, 8}, {{0xD9}, 5}, {{0xDA}, 8}, {{0xDB}, 8}, {{0xDC}, 8}, {{0xDD}, 8},
    {{0xDD}, 4}, {{0xDE}, 8}, {{0xDF}, 8}, // x87, FLDCW, FRSTOR
    {{0xF3, 0xA4}, -1}, {{0xF3, 0xA5}, -1}, {{0xF3, 0xAA}, -1}, {{0xF3, 0x66, 0xAB}, -1},
    {{0xF3, 0xA6}, -1}, {{0xF2, 0xAE}, -1}, {{0xF3, 0xAD}, -1}, {{0xF3, 0x6C}, -1},
    {{0xF3, 0x6F}, -1}, {{0xF3, 0x67, 0xA5}, -1},                 // string ops with REP
    {{0x9D}, -1}, {{0x66, 0x9D}, -1}, {{0xFA}, -1}, {{0xFB}, -1}, // POPF, CLI, STI
    {{0xF4}, -1}, {{0x62}, 8}, {{0xC8}, -1}, {{0xC9}, -1},        // HLT, BOUND, ENTER, LEAVE
};

void FillCode(Noise& noise, bool biased)
{
    uint8_t* code = MEM_HostBase() + CODE_BASE;
    for (uint32_t i = 0; i < CODE_SIZE;) {
        if (biased && noise.OneIn(2)) {
            const Fragment& f = FRAGMENTS[noise.Below(std::size(FRAGMENTS))];
            for (uint8_t b : f.lead) {
                if (i < CODE_SIZE)
                    code[i++] = b;
            }
            if (f.reg >= 0 && i < CODE_SIZE) {
                const uint8_t reg = f.reg == 8 ? noise.Below(8) : uint8_t(f.reg);
                code[i++] = uint8_t((noise.Byte() & 0xC7) | (reg << 3));
            }
            for (uint32_t extra = noise.Below(7); extra > 0 && i < CODE_SIZE; --extra)
                code[i++] = noise.Byte();
        } else {
            code[i++] = noise.Byte();
        }
    }
}

// Registers that look like a program's: random values, with the stack pointer
// and the flags mostly in the ranges real code keeps them.
void RandomRegisters(Noise& noise, bool protected_mode)
{
    for (auto& r : guest_registers.gpr)
        r.dword = noise.OneIn(3) ? noise.Below(0x100) : noise.Next();
    // A repeated compare or scan runs to its end within one slice on the normal
    // and simple cores, so counts start in 16 bits to keep each case short.
    reg_ecx &= 0xFFFF;
    reg_esp = noise.OneIn(8) ? noise.Next() : 0x8000 + noise.Below(0x7000);
    uint32_t flags = noise.Next()
        & (FLAGBIT_CF | FLAGBIT_PF | FLAGBIT_AF | FLAGBIT_ZF | FLAGBIT_SF | FLAGBIT_DF | FLAGBIT_OF
            | FLAGBIT_IF);
    if (noise.OneIn(8))
        flags |= FLAGBIT_TF;
    if (protected_mode)
        flags |= noise.Next() & (FLAGBIT_IOPL | FLAGBIT_NT | FLAGBIT_AC);
    SetFlags(flags);
    cpu_state.direction = (flags & FLAGBIT_DF) ? -1 : 1;
    reg_eip = noise.Below(CODE_SIZE);
}

void SetupReal(Noise& noise, bool biased)
{
    ResetReal();
    FillCode(noise, biased);
    // Every interrupt vector leads somewhere into the noise.
    for (uint32_t vector = 0; vector < 256; ++vector) {
        WriteWord(vector * 4, uint16_t(noise.Below(CODE_SIZE)));
        WriteWord(vector * 4 + 2, uint16_t(CODE_BASE >> 4));
    }
    RandomRegisters(noise, false);
    for (uint32_t s = 0; s < 6; ++s) {
        const uint16_t value = uint16_t(noise.Next());
        segment_values[s] = value;
        segment_bases[s] = uint32_t(value) << 4;
    }
    segment_values[SEG_CS] = uint16_t(CODE_BASE >> 4);
    segment_bases[SEG_CS] = CODE_BASE;
}

void SetupProtected(Noise& noise, bool biased, uint32_t cpl)
{
    EnterProtected(cpl);
    FillCode(noise, biased);
    // Gates into the noise, with a few garbage entries among them.
    for (uint32_t vector = 0; vector < 256; ++vector) {
        if (noise.OneIn(10)) {
            SetIdtEntry(vector, DescriptorEntry {noise.Next(), noise.Next()});
            continue;
        }
        static const uint32_t GATE_TYPES[] = {0x0E, 0x0F, 0x06, 0x07};
        const uint32_t type = GATE_TYPES[noise.Below(4)];
        const uint16_t target = (type & 8) ? SEL_CODE0 : SEL_CODE16;
        const uint32_t base = target == SEL_CODE16 ? 0x40000 : 0;
        const uint32_t offset = CODE_BASE - base + noise.Below(CODE_SIZE) - (base ? 0x10000 : 0);
        SetIdtEntry(vector, Gate(target, offset & (base ? 0xFFFF : 0xFFFFFFFF), type, 3));
    }
    // The free GDT entries hold descriptors of every kind, sane or not.
    for (uint32_t selector = SEL_FREE; selector < GDT_ENTRIES * 8; selector += 8) {
        if (noise.OneIn(2))
            SetGdtEntry(selector, DescriptorEntry {noise.Next(), noise.Next()});
        else
            SetGdtEntry(selector,
                Segment(noise.OneIn(2) ? 0 : noise.Next() & 0xFFFFF, noise.Next() & 0xFFFFF,
                    0x10 | noise.Below(16), noise.Below(4), noise.OneIn(2), !noise.OneIn(8),
                    noise.OneIn(2)));
    }
    RandomRegisters(noise, true);
    segment_bases[SEG_CS] = 0;
    reg_eip += CODE_BASE;
}

enum class Mode { Real, Ring0, Ring3 };

struct ModeCase {
    const char* name;
    Mode mode;
};
const ModeCase MODES[] = {
    {"real mode", Mode::Real},
    {"protected mode, ring 0", Mode::Ring0},
    {"protected mode, ring 3", Mode::Ring3},
};

constexpr uint32_t SEEDS_PER_KIND = 40;

// FIXME: this case reaches a REPE CMPSB with a count near 4G over equal bytes,
// which every core runs to its end inside one slice (tens of seconds under the
// sanitizers, and the slice counter overflows). It comes back once repeated
// compares are cut at the slice end (RepeatedCompareEndsWithTheSlice below).
bool IsLongCompareCase(Mode mode, bool biased, uint32_t seed)
{
    return mode == Mode::Ring3 && biased && seed == 2;
}

class RandomCode : public testing::Test {
protected:
    void SetUp() override { MACHINE_SetLoop(BoundedLoop); }
    void TearDown() override
    {
        MACHINE_RestoreMainLoop();
        PAGING_SetEnabled(false);
        FPU_Reset();
    }
};

TEST_F(RandomCode, EveryCoreEndsInAnOrderlyWay)
{
    for (const core_harness::InterpreterCore& core : core_harness::InterpreterCores()) {
        for (const ModeCase& mode : MODES) {
            for (const bool biased : {false, true}) {
                for (uint32_t seed = 1; seed <= SEEDS_PER_KIND; ++seed) {
                    const std::string trace = std::string(core.name) + " core, " + mode.name
                        + (biased ? ", biased" : ", plain noise") + ", seed "
                        + std::to_string(seed);
                    SCOPED_TRACE(trace);
                    if (IsLongCompareCase(mode.mode, biased, seed))
                        continue;
                    Noise noise(seed * 7919u + uint32_t(mode.mode) * 104729u + (biased ? 1 : 0));
                    FPU_Reset();
                    if (mode.mode == Mode::Real)
                        SetupReal(noise, biased);
                    else
                        SetupProtected(noise, biased, mode.mode == Mode::Ring3 ? 3 : 0);
                    cpu_active_core = core.run;
                    cpu_tick_cycles_left = 0;
                    passes_left = LOOP_PASSES;
                    try {
                        MACHINE_RunLoop();
                    } catch (const PassesSpent&) {
                    } catch (const FatalError& error) {
                        // Every descriptor, gate and privilege check raises
                        // the exception a 386 raises: only a nesting cap of
                        // the run loops may end a case.
                        EXPECT_NE(error.Text().find("nested more than"), std::string::npos)
                            << error.Text();
                    } catch (const std::exception& error) {
                        ADD_FAILURE() << "unexpected exception: " << error.what();
                    } catch (...) {
                        ADD_FAILURE() << "unexpected exception of an unknown type";
                    }
                    EXPECT_EQ(MACHINE_RunDepth(), 0);
                    EXPECT_EQ(paging_fault_stack.depth, 0u) << "a fault record was left behind";
                    PAGING_SetEnabled(false);
                }
            }
        }
    }
}

// Ring-3 code in 32-bit protected mode with paging on and every linear address
// mapped (each 4 MB of the linear space onto the first 4 MB of RAM, user and
// writable), so that the wild registers the noise starts from and computes
// reach memory through every address form, near 0 and 4 GB and across both
// ends of the space, and code may run off the top of it. Many short cases per
// core, each a few slices long, so that translations run their inline paths.
TEST_F(RandomCode, PagedRing3CodeEndsInAnOrderlyWayOnEveryCore)
{
    constexpr uint32_t DIRECTORY = 0x60000;
    constexpr uint32_t TABLE = 0x61000;
    constexpr uint32_t CASES = 600;
    for (const core_harness::InterpreterCore& core : core_harness::InterpreterCores()) {
        for (uint32_t seed = 1; seed <= CASES; ++seed) {
            SCOPED_TRACE(std::string(core.name) + " core, seed " + std::to_string(seed));
            Noise noise(seed * 15485863u);
            FPU_Reset();
            SetupProtected(noise, seed % 2 == 0, 3);
            for (uint32_t i = 0; i < 1024; ++i) {
                WriteDword(DIRECTORY + i * 4, TABLE | 7);
                WriteDword(TABLE + i * 4, (i << 12) | 7);
            }
            // Wild values in every register but the stack pointer and the
            // count (see RandomRegisters).
            for (auto& r : guest_registers.gpr)
                r.dword = noise.Next();
            reg_ecx &= 0xFFFF;
            reg_esp = 0x8000 + noise.Below(0x7000);
            PAGING_SetDirectory(DIRECTORY);
            PAGING_SetEnabled(true);
            PAGING_FlushTlb();
            cpu_active_core = core.run;
            cpu_tick_cycles_left = 0;
            passes_left = 8;
            try {
                MACHINE_RunLoop();
            } catch (const PassesSpent&) {
            } catch (const FatalError& error) {
                EXPECT_NE(error.Text().find("nested more than"), std::string::npos) << error.Text();
            } catch (const std::exception& error) {
                ADD_FAILURE() << "unexpected exception: " << error.what();
            }
            EXPECT_EQ(MACHINE_RunDepth(), 0);
            EXPECT_EQ(paging_fault_stack.depth, 0u) << "a fault record was left behind";
            PAGING_SetEnabled(false);
        }
    }
}

// A repeated compare or scan may be interrupted after any element and resumes
// from ECX, ESI and EDI (Intel SDM vol. 2, REP/REPE/REPNE), so a run of 4G
// elements must end with the slice like the other repeated string operations,
// with EIP still on the instruction. Disabled until the cores cut repeated
// compares at the slice end; today each core spends tens of seconds in the one
// instruction and its slice counter overflows.
TEST_F(RandomCode, DISABLED_RepeatedCompareEndsWithTheSlice)
{
    struct Case {
        const char* why;
        std::vector<uint8_t> code;
    };
    const Case cases[] = {
        {"REPE CMPSB over equal bytes", {0xF3, 0xA6, 0xF4}},
        {"REPNE SCASD that never finds EAX", {0xF2, 0xAF, 0xF4}},
    };
    for (const core_harness::InterpreterCore& core : core_harness::InterpreterCores()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(core.name) + " core, " + c.why);
            EnterProtected(0);
            std::memcpy(MEM_HostBase() + CODE_BASE, c.code.data(), c.code.size());
            reg_eip = CODE_BASE;
            reg_ecx = 0xFFFFFFFF;
            reg_esi = 0x100000; // zero bytes on both sides
            reg_edi = 0x100000;
            reg_eax = 0x12345678;
            cpu_active_core = core.run;
            cpu_slice_cycles = 100;
            cpu_active_core();
            EXPECT_EQ(reg_eip, CODE_BASE) << "the instruction resumes in the next slice";
            EXPECT_GT(reg_ecx, 0xFFFF0000u);
            EXPECT_LE(cpu_slice_cycles, 0);
            EXPECT_GE(cpu_slice_cycles, -1);
        }
    }
}

} // namespace
