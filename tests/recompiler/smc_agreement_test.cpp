// Self-modifying code against the normal core: sequences from a fixed seed in
// which one instruction rewrites bytes ahead of itself and the rewritten bytes
// then run. Every way of writing memory a block may contain takes part (MOV
// of a byte, word or dword, REP STOS and REP MOVS of each size, FISTP, PUSHA,
// PUSH), at 0 to 64 bytes ahead, with the new bytes in the writer's own block,
// in a block after a jump, or on the next page; in real mode and in 32-bit
// protected mode with paging. The new bytes are INC BX (PUSHA: two of them and
// a jump over the rest of what it stored); each sequence loops three times,
// putting the old NOPs back from another block before each pass, so that
// later passes run translations made before. A processor without an
// instruction queue (the normal core) runs the new bytes on every pass; the
// recompiler must end with the same registers, flags and memory.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/fpu_state.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "support/core_harness.h"

namespace {

constexpr uint32_t PASSES = 3;
constexpr uint32_t SEQUENCES = 2500;
constexpr uint8_t INC_BX = 0x43;
constexpr uint8_t NOP = 0x90;

// Guest layout (offsets from the segment base in real mode, linear addresses
// with paging, identity-mapped): code pages from 30000h, the routine that puts
// the NOPs back, data (the string source, the x87 constants, the saved stack
// pointer).
constexpr uint32_t SEGMENT = 0x3000;
constexpr uint32_t BASE = SEGMENT << 4;
constexpr uint32_t RESTORE = 0xA000; // offset
constexpr uint32_t SOURCE = 0xB000;
constexpr uint32_t DWORD_4343 = 0xB010;
constexpr uint32_t WORD_4343 = 0xB014;
constexpr uint32_t SAVED_SP = 0xB018;
constexpr uint32_t DIRECTORY = 0x20000;
constexpr uint32_t TABLE = 0x21000;

enum class Writer {
    MovByte,
    MovWord,
    MovDword,
    RepStosb,
    RepStosw,
    RepStosd,
    RepMovsb,
    RepMovsd,
    FistpWord,
    FistpDword,
    Pusha,
    Push,
    Count
};
const char* const WRITER_NAMES[] = {"MOV byte", "MOV word", "MOV dword", "REP STOSB", "REP STOSW",
    "REP STOSD", "REP MOVSB", "REP MOVSD", "FISTP word", "FISTP dword", "PUSHA", "PUSH"};

enum class Placement { SameBlock, NextBlock, NextPage, Count };
const char* const PLACEMENT_NAMES[] = {"same block", "next block", "next page"};

// Code for one mode: 16-bit real mode or 32-bit protected mode.
class Code {
public:
    explicit Code(bool big)
        : m_big(big)
    {
    }
    std::vector<uint8_t> bytes;

    void Put(std::initializer_list<uint8_t> b) { bytes.insert(bytes.end(), b); }
    void Imm(uint32_t v) // an immediate or displacement of the mode's width
    {
        for (unsigned i = 0; i < (m_big ? 4u : 2u); ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void Imm32(uint32_t v)
    {
        for (unsigned i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void Dword() // 32-bit operand of a string or MOV in 16-bit code
    {
        if (!m_big)
            bytes.push_back(0x66);
    }
    void Word()
    {
        if (m_big)
            bytes.push_back(0x66);
    }
    // mov reg, imm (operand of the mode's width); ModRM forms [disp].
    void MovImm(uint8_t reg, uint32_t v)
    {
        bytes.push_back(uint8_t(0xB8 + reg));
        Imm(v);
    }
    void Memory(uint8_t opcode, uint8_t reg, uint32_t offset)
    {
        bytes.push_back(opcode);
        bytes.push_back(uint8_t((reg << 3) | (m_big ? 5 : 6)));
        Imm(offset);
    }
    uint32_t Size() const { return uint32_t(bytes.size()); }

private:
    bool m_big;
};

struct Sequence {
    bool big = false;
    Writer writer = Writer::MovByte;
    Placement placement = Placement::SameBlock;
    uint32_t distance = 0; // bytes between the writer's end and the rewritten ones
    uint32_t elements = 1; // of the string forms
    uint32_t start = 0;    // offset of the first instruction
    std::vector<uint8_t> code;
    std::string Name() const
    {
        return std::string(big ? "32-bit paged, " : "real mode, ") + WRITER_NAMES[int(writer)]
            + ", " + PLACEMENT_NAMES[int(placement)] + ", " + std::to_string(distance)
            + " bytes ahead, " + std::to_string(elements) + " elements, at "
            + std::to_string(start);
    }
};

// The bytes the writer rewrites, and the offset of the first one relative to
// the writer's end. PUSHA and PUSH write below the stack pointer the setup
// points at the end of the NOPs.
uint32_t RewrittenBytes(const Sequence& s)
{
    const uint32_t word = s.big ? 4 : 2;
    switch (s.writer) {
    case Writer::MovByte:
    case Writer::RepStosb:
    case Writer::RepMovsb:
        return s.writer == Writer::MovByte ? 1 : s.elements;
    case Writer::MovWord:
    case Writer::FistpWord:
        return 2;
    case Writer::MovDword:
    case Writer::FistpDword:
        return 4;
    case Writer::RepStosw:
        return 2 * s.elements;
    case Writer::RepStosd:
    case Writer::RepMovsd:
        return 4 * s.elements;
    case Writer::Pusha:
        return 8 * word;
    default:
        return word;
    }
}

// Where the offsets of the layout are in the code's own addresses: from the
// segment base in real mode, linear with paging.
uint32_t Origin(const Sequence& s)
{
    return s.big ? BASE : 0;
}

// The writer's setup (before the jump that starts its block) and the writer,
// for NOPs at `target` (an address of the code's own).
void EmitSetup(const Sequence& s, Code& c, uint32_t target)
{
    const uint32_t org = Origin(s);
    const uint32_t n = RewrittenBytes(s);
    switch (s.writer) {
    case Writer::RepStosb:
    case Writer::RepStosw:
    case Writer::RepStosd:
    case Writer::RepMovsb:
    case Writer::RepMovsd:
        c.Put({0xFC}); // cld
        c.MovImm(7, target);
        c.MovImm(1, s.elements);
        c.Dword();
        c.Put({0xB8});
        c.Imm32(0x43434343);
        c.MovImm(6, org + SOURCE);
        break;
    case Writer::FistpWord:
        c.Memory(0xDF, 0, org + WORD_4343); // fild word
        break;
    case Writer::FistpDword:
        c.Memory(0xDB, 0, org + DWORD_4343); // fild dword
        break;
    case Writer::Pusha:
    case Writer::Push:
        c.Memory(0x89, 4, org + SAVED_SP); // mov [saved], sp
        c.MovImm(4, target + n);
        if (s.writer == Writer::Pusha) {
            // DI lowest: INC BX, INC BX (and in 32-bit code JMP SHORT over
            // the rest); then SI: JMP SHORT to the end (16-bit code).
            c.MovImm(7, s.big ? 0x1CEB4343 : 0x4343);
            c.MovImm(6, 0x0CEB);
        }
        break;
    default:
        break;
    }
}

void EmitWriter(const Sequence& s, Code& c, uint32_t target)
{
    switch (s.writer) {
    case Writer::MovByte:
        c.Memory(0xC6, 0, target);
        c.Put({INC_BX});
        break;
    case Writer::MovWord:
        c.Word();
        c.Memory(0xC7, 0, target);
        c.Put({INC_BX, INC_BX});
        break;
    case Writer::MovDword:
        c.Dword();
        c.Memory(0xC7, 0, target);
        c.Imm32(0x43434343);
        break;
    case Writer::RepStosb:
        c.Put({0xF3, 0xAA});
        break;
    case Writer::RepStosw:
        c.Put({0xF3});
        c.Word();
        c.Put({0xAB});
        break;
    case Writer::RepStosd:
        c.Put({0xF3});
        c.Dword();
        c.Put({0xAB});
        break;
    case Writer::RepMovsb:
        c.Put({0xF3, 0xA4});
        break;
    case Writer::RepMovsd:
        c.Put({0xF3});
        c.Dword();
        c.Put({0xA5});
        break;
    case Writer::FistpWord:
        c.Memory(0xDF, 3, target);
        break;
    case Writer::FistpDword:
        c.Memory(0xDB, 3, target);
        break;
    case Writer::Pusha:
        c.Put({0x60});
        break;
    default:
        c.Put({0x68}); // push imm of the mode's width
        c.Imm(0x43434343);
        break;
    }
}

// Builds the sequence's code at offset s.start: the pass counter in BP, EBX
// cleared, then per pass the call of the routine that puts the NOPs back, the
// setup, a jump to the writer's block, NOPs before the writer (so that in the
// next-page placement the page ends between writer and target), the writer,
// the distance in NOPs (with a JMP SHORT $+2 in it for the next-block
// placement), the rewritten NOPs, the stack pointer put back, the loop and a
// HLT. The layout is built twice: the first time to learn where the target
// lies.
void Build(Sequence& s)
{
    const uint32_t org = Origin(s);
    uint32_t target = 0;
    for (int round = 0; round < 2; ++round) {
        Code c(s.big);
        c.MovImm(5, PASSES);
        c.Put({0x31, 0xDB}); // xor ebx, ebx
        const uint32_t loop = s.start + c.Size();
        c.Put({0xE8}); // call the restore routine
        c.Imm(RESTORE - (s.start + c.Size() + (s.big ? 4 : 2)));
        EmitSetup(s, c, org + target);
        c.Put({0xEB, 0x00}); // the writer's block starts here
        if (s.placement == Placement::NextPage) {
            // NOPs up to where the 4 KB boundary falls in the distance, or
            // right before the rewritten bytes.
            Code probe(s.big);
            EmitWriter(s, probe, org + target);
            const uint32_t writer_end = s.start + c.Size() + probe.Size();
            const uint32_t before = std::min<uint32_t>(s.distance, 7);
            const uint32_t page_end = (writer_end + before + 0xFFF) & ~0xFFFu;
            for (uint32_t at = writer_end; at + before < page_end; ++at)
                c.Put({NOP});
        }
        EmitWriter(s, c, org + target);
        for (uint32_t i = 0; i < s.distance; ++i) {
            if (s.placement == Placement::NextBlock && i + 2 == s.distance) {
                c.Put({0xEB, 0x00});
                ++i;
            } else {
                c.Put({NOP});
            }
        }
        target = s.start + c.Size();
        for (uint32_t i = 0; i < RewrittenBytes(s); ++i)
            c.Put({NOP});
        if (s.writer == Writer::Pusha || s.writer == Writer::Push)
            c.Memory(0x8B, 4, org + SAVED_SP); // mov sp, [saved]
        c.Put({0x4D, 0x0F, 0x85});             // dec bp; jnz loop
        c.Imm(loop - (s.start + c.Size() + (s.big ? 4 : 2)));
        c.Put({0xF4});
        s.code = c.bytes;
    }
    // The routine: DI, CX, AX saved; NOPs over the target; back.
    Code r(s.big);
    r.Put({0x50, 0x51, 0x57});
    r.MovImm(7, org + target);
    r.MovImm(1, RewrittenBytes(s));
    r.Put({0xB0, NOP, 0xFC, 0xF3, 0xAA, 0x5F, 0x59, 0x58, 0xC3});
    s.code.resize(RESTORE - s.start, 0xCC);
    s.code.insert(s.code.end(), r.bytes.begin(), r.bytes.end());
}

Sequence Generate(std::mt19937& random)
{
    Sequence s;
    s.big = random() % 2 != 0;
    s.writer = Writer(random() % uint32_t(Writer::Count));
    s.placement = Placement(random() % uint32_t(Placement::Count));
    s.distance = random() % 65;
    if (s.placement == Placement::NextBlock && s.distance < 2)
        s.distance = 2;
    s.elements = 1 + random() % 4;
    s.start = 0x1000 + (random() % 0x40) * 0x40 + random() % 16;
    Build(s);
    return s;
}

struct State {
    GuestRegisters registers;
    uint32_t flags;
    std::vector<uint8_t> memory;
    bool halted;
};

State RunSequence(CoreRunFunction core, const Sequence& s)
{
    core_harness::ResetCpu();
    FPU_Reset();
    core_harness::ClearRam(BASE, 0x10000);
    std::memset(MEM_HostBase() + BASE + SOURCE, INC_BX, 16);
    const uint32_t dword_4343 = 0x43434343;
    std::memcpy(MEM_HostBase() + BASE + DWORD_4343, &dword_4343, 4);
    std::memcpy(MEM_HostBase() + BASE + WORD_4343, &dword_4343, 2);
    if (s.big) {
        core_harness::EnterProtectedMode(true);
        for (uint32_t i = 0; i < 1024; ++i)
            MEM_WriteDword(TABLE + i * 4, (i << 12) | 3);
        std::memset(MEM_HostBase() + DIRECTORY, 0, 0x1000);
        MEM_WriteDword(DIRECTORY, TABLE | 3);
        PAGING_SetDirectory(DIRECTORY);
        PAGING_SetEnabled(true);
        PAGING_FlushTlb();
        core_harness::PlaceProtectedCode(BASE + s.start, s.code);
    } else {
        core_harness::ResetWithHaltingVectors();
        for (const SegmentIndex seg : {SEG_DS, SEG_ES, SEG_SS})
            core_harness::SetRealSegment(seg, SEGMENT);
        reg_esp = 0xFFF0;
        core_harness::PlaceCode(SEGMENT, s.start, s.code);
    }
    State state;
    state.halted = core_harness::RunUntilHalt(core, 200000).halted;
    state.registers = guest_registers;
    state.flags = core_harness::Flags() & 0x8D5; // OF SF ZF AF PF CF
    state.memory.assign(MEM_HostBase() + BASE, MEM_HostBase() + BASE + 0x10000);
    PAGING_SetEnabled(false);
    return state;
}

TEST(SelfModifyingCode, GeneratedSequencesEndAsOnTheNormalCore)
{
    const CoreRunFunction dynamic = core_harness::DynamicCore();
    std::mt19937 random(20261228);
    for (uint32_t i = 0; i < SEQUENCES; ++i) {
        Sequence s = Generate(random);
        SCOPED_TRACE(s.Name());
        const State normal = RunSequence(core_harness::InterpreterCores()[0].run, s);
        ASSERT_TRUE(normal.halted);
        // The new bytes ran on every pass: the generator's own check.
        const uint32_t incs = s.writer == Writer::Pusha ? 2 : RewrittenBytes(s);
        ASSERT_EQ(normal.registers.gpr[REG_EBX].dword, PASSES * incs);
        const State translated = RunSequence(dynamic, s);
        EXPECT_TRUE(translated.halted);
        EXPECT_EQ(translated.registers.gpr[REG_EBX].dword, normal.registers.gpr[REG_EBX].dword);
        for (unsigned r = 0; r < 8; ++r)
            EXPECT_EQ(translated.registers.gpr[r].dword, normal.registers.gpr[r].dword)
                << "register " << r;
        EXPECT_EQ(translated.registers.eip, normal.registers.eip);
        EXPECT_EQ(translated.flags, normal.flags);
        EXPECT_TRUE(translated.memory == normal.memory) << "guest memory differs";
        if (testing::Test::HasFailure())
            break;
    }
}

} // namespace
