// The full core (and the prefetch core) against the normal core on blocks from
// a fuzzer with a fixed seed: the same random integer instructions, run from the
// same random state in real mode, must leave the same registers, flags, memory
// and cycle count. The prefetch core is held to this only for blocks that leave
// their own code alone (no block stores into its code in real mode). The
// forms cover every operand kind of the ModRM rows (register and memory forms,
// immediates of each width, operand-size and segment prefixes), the shifts and
// rotates, multiply and divide (a divide error enters the same halting vector
// on both), the bit instructions, the decimal adjustments and the string
// instructions with their repeat prefixes (cut at the slice end alike).
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cores/full/corefull.h"
#include "cores/normal/corenormal.h"
#include "cores/prefetch/coreprefetch.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/core_harness.h"

namespace {

// Where the programs' data lives: DS = ES = 2000h, SS = 3000h, so every 16-bit
// address lands in 20000h-40003h.
constexpr LinearAddress DATA_FIRST = 0x20000;
constexpr uint32_t DATA_COUNT = 0x20010;
constexpr uint16_t CODE_SEGMENT = 0x1000;

enum Immediate : uint8_t { NONE, IB, IV, IW };
enum Modrm : uint8_t { NO_MODRM, ANY, REGISTER_ONLY, MEMORY_ONLY };

struct Form {
    uint8_t opcode;
    bool page_0f;
    Modrm modrm;
    Immediate immediate;
    uint8_t reg_low = 0, reg_high = 7; // allowed ModRM.reg range (group members)
};

std::vector<Form> Forms()
{
    std::vector<Form> forms;
    for (uint8_t k = 0; k < 8; ++k) {
        for (uint8_t f = 0; f < 4; ++f)
            forms.push_back({uint8_t(8 * k + f), false, ANY, NONE});
        forms.push_back({uint8_t(8 * k + 4), false, NO_MODRM, IB});
        forms.push_back({uint8_t(8 * k + 5), false, NO_MODRM, IV});
    }
    for (uint8_t op : {0x27, 0x2F, 0x37, 0x3F, 0x98, 0x99, 0x9E, 0x9F, 0xD6, 0xF5, 0xF8, 0xF9})
        forms.push_back({op, false, NO_MODRM, NONE});
    for (uint8_t r = 0; r < 8; ++r) {
        if (r == 4)
            continue; // SP stays where the stack is
        for (uint8_t base : {0x40, 0x48, 0x50, 0x58, 0x90, 0xB8})
            if (!(base == 0x90 && r == 0))
                forms.push_back({uint8_t(base + r), false, NO_MODRM, base == 0xB8 ? IV : NONE});
    }
    for (uint8_t r = 0; r < 8; ++r)
        forms.push_back({uint8_t(0xB0 + r), false, NO_MODRM, IB});
    forms.push_back({0x69, false, ANY, IV});
    forms.push_back({0x6B, false, ANY, IB});
    forms.push_back({0x80, false, ANY, IB});
    forms.push_back({0x81, false, ANY, IV});
    forms.push_back({0x83, false, ANY, IB});
    for (uint8_t op = 0x84; op <= 0x8B; ++op)
        forms.push_back({op, false, ANY, NONE});
    forms.push_back({0x8D, false, MEMORY_ONLY, NONE});
    forms.push_back({0xA8, false, NO_MODRM, IB});
    forms.push_back({0xA9, false, NO_MODRM, IV});
    forms.push_back({0xC0, false, ANY, IB});
    forms.push_back({0xC1, false, ANY, IB});
    for (uint8_t op = 0xD0; op <= 0xD3; ++op)
        forms.push_back({op, false, ANY, NONE});
    forms.push_back({0xD4, false, NO_MODRM, IB});
    forms.push_back({0xD5, false, NO_MODRM, IB});
    forms.push_back({0xF6, false, ANY, IB, 0, 0}); // TEST Eb, Ib
    forms.push_back({0xF7, false, ANY, IV, 0, 0}); // TEST Ev, Iv
    forms.push_back({0xF6, false, ANY, NONE, 2, 7});
    forms.push_back({0xF7, false, ANY, NONE, 2, 7});
    forms.push_back({0xFE, false, ANY, NONE, 0, 1});
    forms.push_back({0xFF, false, ANY, NONE, 0, 1});
    // 0F page. The bit-offset forms move a memory address by the register's
    // value, which could leave the data area: register forms only.
    for (uint8_t op : {0xA3, 0xAB, 0xB3, 0xBB})
        forms.push_back({op, true, REGISTER_ONLY, NONE});
    // Left out: BSF and BSR, whose flags other than ZF are undefined (this core
    // takes them from the previous operation, the normal core from the flags
    // word), and SHLD and SHRD, undefined for 16-bit counts above 16; both come
    // from the shared ALU operations, which are tested on their own.
    for (uint8_t op : {0xAF, 0xB0, 0xB1, 0xB6, 0xB7, 0xBE, 0xBF, 0xC0, 0xC1})
        forms.push_back({op, true, ANY, NONE});
    forms.push_back({0xBA, true, ANY, IB, 4, 7});
    for (uint8_t r = 0; r < 8; ++r)
        if (r != 4)
            forms.push_back({uint8_t(0xC8 + r), true, NO_MODRM, NONE});
    // String instructions, with and without a repeat prefix (Emit adds it).
    for (uint8_t op : {0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF})
        forms.push_back({op, false, NO_MODRM, NONE});
    forms.push_back({0xFC, false, NO_MODRM, NONE}); // CLD
    forms.push_back({0xFD, false, NO_MODRM, NONE}); // STD
    return forms;
}

// 32-bit code: registers and absolute addresses start from here; the block
// itself lies at PM_CODE.
constexpr uint32_t PM_DATA = 0x100000;
constexpr LinearAddress PM_CODE = 0x40000;

// ES, SS, DS: all lead into the data area (CS would reach the code).
constexpr uint8_t SEGMENT_PREFIXES[] = {0x26, 0x36, 0x3E};

// One random instruction of `form`. In 32-bit code (`pm32`) memory operands use
// 32-bit addressing, SIB bytes included, with displacements that keep the
// address near the registers' values.
void Emit(std::mt19937& rng, const Form& form, std::vector<uint8_t>& code, bool pm32 = false)
{
    const bool size_prefix = (rng() & 3) == 0;
    const bool operand32 = pm32 != size_prefix;
    if (size_prefix)
        code.push_back(0x66);
    if ((rng() & 7) == 0)
        code.push_back(SEGMENT_PREFIXES[rng() % 3]);
    const bool string_form = !form.page_0f && form.opcode >= 0xA4 && form.opcode <= 0xAF;
    if (string_form && (rng() & 1))
        code.push_back((rng() & 1) ? 0xF3 : 0xF2);
    if (form.page_0f)
        code.push_back(0x0F);
    code.push_back(form.opcode);
    if (form.modrm != NO_MODRM) {
        uint8_t mod = uint8_t(rng() & 3);
        if (form.modrm == REGISTER_ONLY)
            mod = 3;
        else if (form.modrm == MEMORY_ONLY && mod == 3)
            mod = 2;
        const uint8_t reg = uint8_t(form.reg_low + rng() % (form.reg_high - form.reg_low + 1));
        uint8_t rm = uint8_t(rng() & 7);
        // Register forms never name SP (4) as a word or dword destination.
        if (mod == 3 && rm == 4)
            rm = 0;
        code.push_back(uint8_t((mod << 6) | (reg << 3) | rm));
        if (!pm32) {
            const int displacement = mod == 1 ? 1 : (mod == 2 || (mod == 0 && rm == 6)) ? 2 : 0;
            for (int i = 0; i < displacement; ++i)
                code.push_back(uint8_t(rng()));
        } else if (mod != 3) {
            bool absolute = mod == 0 && rm == 5;
            if (rm == 4) {
                // SIB: no index, or an index with scale 1, so the sum stays
                // within twice the registers' range.
                const uint8_t index = (rng() & 1) ? 4 : uint8_t(rng() & 7);
                const uint8_t base = uint8_t(rng() & 7);
                code.push_back(uint8_t((index << 3) | base));
                absolute = base == 5 && mod == 0;
            }
            auto dword = [&code](uint32_t v) {
                for (int i = 0; i < 4; ++i)
                    code.push_back(uint8_t(v >> (8 * i)));
            };
            if (absolute)
                dword(PM_DATA + rng() % 0x8000);
            else if (mod == 1)
                code.push_back(uint8_t(rng()));
            else if (mod == 2)
                dword(rng() % 0x1000);
        }
    }
    const int imm_bytes = form.immediate == IB ? 1
        : form.immediate == IW                 ? 2
        : form.immediate == IV                 ? (operand32 ? 4 : 2)
                                               : 0;
    for (int i = 0; i < imm_bytes; ++i)
        code.push_back(uint8_t(rng()));
}

struct Outcome {
    std::array<uint32_t, 8> gpr {};
    uint32_t eip = 0;
    uint32_t flags = 0;
    core_harness::RunResult run;
    std::vector<uint8_t> memory;
};

Outcome RunBlock(CoreRunFunction core, const std::vector<uint8_t>& code, uint32_t seed)
{
    core_harness::ResetCpu();
    core_harness::InstallHaltingVectors();
    cpu_kind = CPUKIND_AUTO;
    std::mt19937 rng(seed);
    std::vector<uint8_t> data(DATA_COUNT);
    for (uint8_t& b : data)
        b = uint8_t(rng());
    core_harness::WriteBytes(DATA_FIRST, data);
    for (unsigned r = 0; r < 8; ++r)
        guest_registers.gpr[r].dword = rng();
    reg_esp = 0xFFF0;
    core_harness::SetFlags(rng() & 0x8D5);
    core_harness::SetRealSegment(SEG_DS, 0x2000);
    core_harness::SetRealSegment(SEG_ES, 0x2000);
    core_harness::SetRealSegment(SEG_SS, 0x3000);
    core_harness::PlaceCode(CODE_SEGMENT, 0, code);

    Outcome out;
    out.run = core_harness::RunUntilHalt(core, 1000);
    for (unsigned r = 0; r < 8; ++r)
        out.gpr[r] = guest_registers.gpr[r].dword;
    out.eip = reg_eip;
    out.flags = core_harness::Flags();
    out.memory = core_harness::ReadBytes(DATA_FIRST, DATA_COUNT);
    return out;
}

std::string Hex(const std::vector<uint8_t>& code)
{
    std::string text;
    char byte[4];
    for (uint8_t b : code) {
        std::snprintf(byte, sizeof(byte), "%02X ", b);
        text += byte;
    }
    return text;
}

} // namespace

// Runs a 32-bit protected-mode block from a snapshot of the whole of guest RAM,
// so that stores a computed address sends anywhere are undone for the next run.
Outcome RunProtectedBlock(CoreRunFunction core, const std::vector<uint8_t>& code, uint32_t seed,
    const std::vector<uint8_t>& snapshot)
{
    std::memcpy(MEM_HostBase(), snapshot.data(), snapshot.size());
    core_harness::ResetCpu();
    core_harness::EnterProtectedMode(true);
    cpu_kind = CPUKIND_AUTO;
    std::mt19937 rng(seed);
    for (unsigned r = 0; r < 8; ++r)
        guest_registers.gpr[r].dword = PM_DATA + rng() % 0x4000;
    reg_esp = PM_DATA + 0x8000;
    core_harness::SetFlags(rng() & 0x8D5);
    core_harness::PlaceProtectedCode(PM_CODE, code);

    Outcome out;
    out.run = core_harness::RunUntilHalt(core, 1000);
    for (unsigned r = 0; r < 8; ++r)
        out.gpr[r] = guest_registers.gpr[r].dword;
    out.eip = reg_eip;
    out.flags = core_harness::Flags();
    return out; // guest RAM is compared in place by the caller
}

struct OtherCore {
    const char* name;
    CoreRunFunction core;
};
const OtherCore OTHER_CORES[] = {{"full core", COREFULL_Run}, {"prefetch core", COREPREFETCH_Run}};

TEST(FullCoreAgreement, RandomBlocksLeaveTheSameStateAsTheNormalCore)
{
    const std::vector<Form> forms = Forms();
    std::mt19937 rng(0x51F0A3u);
    int mismatches = 0;
    for (int block = 0; block < 400 && mismatches < 5; ++block) {
        std::vector<uint8_t> code;
        for (int i = 0; i < 6; ++i)
            Emit(rng, forms[rng() % forms.size()], code);
        code.push_back(0xF4); // HLT
        const uint32_t seed = rng();
        const Outcome normal = RunBlock(CORENORMAL_Run, code, seed);
        for (const OtherCore& other : OTHER_CORES) {
            const Outcome full = RunBlock(other.core, code, seed);
            SCOPED_TRACE(
                std::string(other.name) + ", block " + std::to_string(block) + ": " + Hex(code));
            const bool same = full.gpr == normal.gpr && full.eip == normal.eip
                && full.flags == normal.flags && full.run.cycles_left == normal.run.cycles_left
                && full.run.halted == normal.run.halted && full.memory == normal.memory;
            if (!same)
                ++mismatches;
            EXPECT_EQ(full.gpr, normal.gpr);
            EXPECT_EQ(full.eip, normal.eip);
            EXPECT_EQ(full.flags, normal.flags);
            EXPECT_EQ(full.run.cycles_left, normal.run.cycles_left);
            EXPECT_EQ(full.run.halted, normal.run.halted);
            EXPECT_TRUE(full.memory == normal.memory) << "guest memory differs";
        }
    }
}

TEST(FullCoreAgreement, RandomThirtyTwoBitBlocksLeaveTheSameState)
{
    const std::vector<Form> forms = Forms();
    core_harness::ResetCpu();
    std::mt19937 rng(0x32B17u);
    std::vector<uint8_t> snapshot(size_t(MEM_PageCount()) * MEM_PAGE_SIZE);
    for (size_t i = PM_DATA; i < PM_DATA + 0x10000; ++i)
        MEM_HostBase()[i] = uint8_t(rng());
    std::memcpy(snapshot.data(), MEM_HostBase(), snapshot.size());
    std::vector<uint8_t> after_normal(snapshot.size());
    int mismatches = 0;
    int self_modifying = 0;
    for (int block = 0; block < 150 && mismatches < 5; ++block) {
        std::vector<uint8_t> code;
        for (int i = 0; i < 6; ++i)
            Emit(rng, forms[rng() % forms.size()], code, true);
        code.push_back(0xF4); // HLT
        const uint32_t seed = rng();
        const Outcome normal = RunProtectedBlock(CORENORMAL_Run, code, seed, snapshot);
        std::memcpy(after_normal.data(), MEM_HostBase(), after_normal.size());
        // A computed address may land in the block itself, where the prefetch
        // core rightly runs the bytes it had queued.
        const bool stores_into_code
            = std::memcmp(after_normal.data() + PM_CODE, code.data(), code.size()) != 0;
        self_modifying += stores_into_code;
        for (const OtherCore& other : OTHER_CORES) {
            if (stores_into_code && other.core == COREPREFETCH_Run)
                continue;
            const Outcome full = RunProtectedBlock(other.core, code, seed, snapshot);
            const bool same_memory
                = std::memcmp(after_normal.data(), MEM_HostBase(), after_normal.size()) == 0;
            SCOPED_TRACE(
                std::string(other.name) + ", block " + std::to_string(block) + ": " + Hex(code));
            const bool same = full.gpr == normal.gpr && full.eip == normal.eip
                && full.flags == normal.flags && full.run.cycles_left == normal.run.cycles_left
                && same_memory;
            if (!same)
                ++mismatches;
            EXPECT_EQ(full.gpr, normal.gpr);
            EXPECT_EQ(full.eip, normal.eip);
            EXPECT_EQ(full.flags, normal.flags);
            EXPECT_EQ(full.run.cycles_left, normal.run.cycles_left);
            EXPECT_TRUE(same_memory) << "guest memory differs";
        }
    }
    EXPECT_LT(self_modifying, 5) << "most blocks leave their code alone";
    std::memcpy(MEM_HostBase(), snapshot.data(), snapshot.size());
}
