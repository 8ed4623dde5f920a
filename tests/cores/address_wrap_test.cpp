// Effective addresses that wrap, on every core: the sum of base, scaled index
// and displacement is truncated to the address size (Intel SDM vol. 1, 3.7.5),
// 32 bits or, with 16-bit addressing, 16. Paging is on with every linear
// address mapped, so any address the sum gives is guest memory; the cases aim
// at addresses near 0, 7FFFFFFFh, 80000000h and FFFFFFFFh (some of them across
// a page end or the 4 GB end), through every ModRM and SIB form, with register
// values and displacements at and above 80000000h and scaled indexes that
// carry past 32 bits. Each instruction runs five times in a loop, so that a
// translation's first pass (its slow way) and its later ones (inline) are both
// checked. The expected memory and registers follow from the truncated sum;
// every core must also end as the normal core does.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "support/core_harness.h"

namespace {

// The first 4 MB identity-mapped; every other directory entry one shared table
// onto the frames from 4 MB up, so linear L (4 MB and above) is physical
// 400000h + (L AND 3FFFFFh).
constexpr uint32_t DIRECTORY = 0x20000;
constexpr uint32_t LOW_TABLE = 0x21000;
constexpr uint32_t HIGH_TABLE = 0x22000;
constexpr uint32_t HIGH_FRAMES = 0x400000;
constexpr LinearAddress CODE = 0x7000;
constexpr uint32_t PASSES = 5;

void MapEveryAddress()
{
    for (uint32_t i = 0; i < 1024; ++i) {
        MEM_WriteDword(DIRECTORY + i * 4, (i == 0 ? LOW_TABLE : HIGH_TABLE) | 3);
        MEM_WriteDword(LOW_TABLE + i * 4, (i << 12) | 3);
        MEM_WriteDword(HIGH_TABLE + i * 4, (HIGH_FRAMES + (i << 12)) | 3);
    }
    PAGING_SetDirectory(DIRECTORY);
    PAGING_SetEnabled(true);
    PAGING_FlushTlb();
}

uint8_t* Host(LinearAddress linear)
{
    const uint32_t physical = linear < 0x400000 ? linear : HIGH_FRAMES + (linear & 0x3FFFFF);
    return MEM_HostBase() + physical;
}

// The registers a form may name: EAX, ECX, EBX, EBP, ESI. EDX carries the
// operand, EDI counts the passes.
enum Reg : uint8_t { EAX = 0, ECX = 1, EBX = 3, EBP = 5, ESI = 6, NONE = 0xFF };

struct Form {
    const char* name;
    bool a16;
    Reg base;
    Reg index;
    unsigned scale;     // shift count
    unsigned disp_size; // 0, 1, 2 or 4 bytes
};

// mod/rm/SIB encodings of each form with reg = EDX (2).
std::vector<uint8_t> Encode(const Form& f, uint32_t disp)
{
    std::vector<uint8_t> bytes;
    const uint8_t reg = 2 << 3;
    auto put_disp = [&](unsigned size) {
        for (unsigned i = 0; i < size; ++i)
            bytes.push_back(uint8_t(disp >> (8 * i)));
    };
    if (f.a16) {
        // [bx+si+disp16] or [bp+si+disp8]
        const uint8_t rm = f.base == EBX ? 0 : 2;
        bytes.push_back(uint8_t((f.disp_size == 1 ? 0x40 : 0x80) | reg | rm));
        put_disp(f.disp_size);
        return bytes;
    }
    const uint8_t mod = f.disp_size == 0 ? 0x00 : f.disp_size == 1 ? 0x40 : 0x80;
    if (f.index == NONE && f.base == NONE) {
        bytes.push_back(reg | 5);
        put_disp(4);
    } else if (f.index == NONE) {
        bytes.push_back(uint8_t(mod | reg | f.base));
        put_disp(f.disp_size);
    } else if (f.base == NONE) {
        bytes.push_back(reg | 4);
        bytes.push_back(uint8_t((f.scale << 6) | (f.index << 3) | 5));
        put_disp(4);
    } else {
        bytes.push_back(uint8_t(mod | reg | 4));
        bytes.push_back(uint8_t((f.scale << 6) | (f.index << 3) | f.base));
        put_disp(f.disp_size);
    }
    return bytes;
}

const Form FORMS[] = {
    {"[disp32]", false, NONE, NONE, 0, 4},
    {"[ebx+disp32]", false, EBX, NONE, 0, 4},
    {"[ebp+disp8]", false, EBP, NONE, 0, 1},
    {"[esi*4+disp32]", false, NONE, ESI, 2, 4},
    {"[ecx*8+disp32]", false, NONE, ECX, 3, 4},
    {"[ebx*2+disp32]", false, NONE, EBX, 1, 4},
    {"[eax+ecx*2+disp32]", false, EAX, ECX, 1, 4},
    {"[ebp+esi*1+disp8]", false, EBP, ESI, 0, 1},
    {"[ebx+esi*8]", false, EBX, ESI, 3, 0},
    {"[bx+si+disp16]", true, EBX, ESI, 0, 2},
    {"[bp+si+disp8]", true, EBP, ESI, 0, 1},
};

// The operations, each with reg = EDX: a load that accumulates (so that every
// pass counts), a store, and read-modify-write forms.
struct Operation {
    const char* name;
    std::vector<uint8_t> opcode;
    unsigned size;
};
const Operation OPERATIONS[] = {
    {"add edx, dword", {0x03}, 4}, {"mov dword, edx", {0x89}, 4}, {"add word, dx", {0x66, 0x01}, 2},
    {"xor byte, 40h", {0x80}, 1}, // reg field 6 instead of EDX, below
};

// Register values and a displacement that make the form's sum `target`
// modulo 2^32 (2^16 with 16-bit addressing), from large starting values so
// that the sum wraps: the base and displacement near the top, the index with
// a high part that the scale shifts out.
struct Operands {
    uint32_t base = 0, index = 0, disp = 0;
};
Operands Aim(const Form& f, uint32_t target, uint32_t variant)
{
    Operands o;
    const uint32_t disp_mask = f.disp_size == 4 ? 0xFFFFFFFF
        : f.disp_size == 2                      ? 0xFFFF
        : f.disp_size == 1                      ? 0xFF
                                                : 0;
    o.disp = (variant ? 0xF8002004u : 0x80000010u) & disp_mask;
    const int32_t disp_value = f.disp_size == 1 ? int32_t(int8_t(o.disp))
        : f.disp_size == 2                      ? int32_t(uint16_t(o.disp))
                                                : int32_t(o.disp);
    if (f.base == NONE && f.index == NONE) {
        o.disp = target;
        return o;
    }
    uint32_t rest = target - uint32_t(disp_value);
    if (f.a16) {
        // BX or BP plus SI plus the displacement, modulo 64 KB.
        o.base = variant ? 0xFFF0 : 0x8001;
        o.index = (rest - o.base) & 0xFFFF;
        return o;
    }
    if (f.base != NONE) {
        o.base = variant ? 0x80000000u : 0xFFFFFFF0u;
        if (f.index == NONE) {
            o.base = rest;
            return o;
        }
        rest -= o.base;
    }
    if (f.index != NONE) {
        // The low `scale` bits of the rest go into the base or displacement.
        const uint32_t low = rest & ((1u << f.scale) - 1);
        if (f.base != NONE)
            o.base += low;
        else
            o.disp += low;
        o.index = ((rest - low) >> f.scale) | (f.scale ? (variant + 1) << (32 - f.scale) : 0);
    }
    return o;
}

uint32_t& Register(Reg r)
{
    return guest_registers.gpr[r].dword;
}

struct Outcome {
    uint32_t edx = 0;
    std::vector<uint8_t> memory; // the operand's bytes after the run
    bool halted = false;
};

Outcome RunCase(CoreRunFunction core, const std::vector<uint8_t>& instruction, const Form& f,
    const Operands& o, uint32_t target, unsigned size)
{
    core_harness::ResetCpu();
    core_harness::EnterProtectedMode(true);
    MapEveryAddress();
    const uint32_t mask = f.a16 ? 0xFFFF : 0xFFFFFFFF;
    for (unsigned i = 0; i < size; ++i)
        *Host((target + i) & mask) = uint8_t(0x11 * (i + 1));
    // mov edi, PASSES; the instruction; dec edi; jnz back to it; hlt. Made byte
    // by byte: GCC 12's optimiser warns falsely (array bounds) on a vector made
    // from an initialiser list and grown by insert.
    const uint8_t back = uint8_t(-int(instruction.size()) - 3);
    std::vector<uint8_t> code;
    for (const uint8_t byte : {uint8_t(0xBF), uint8_t(PASSES), uint8_t(0), uint8_t(0), uint8_t(0)})
        code.push_back(byte);
    for (const uint8_t byte : instruction)
        code.push_back(byte);
    for (const uint8_t byte : {uint8_t(0x4F), uint8_t(0x75), back, uint8_t(0xF4)})
        code.push_back(byte);
    core_harness::PlaceProtectedCode(CODE, code);
    for (const Reg r : {EAX, ECX, EBX, EBP, ESI})
        Register(r) = 0x5A5A5A5A;
    if (f.base != NONE)
        Register(f.base) = o.base;
    if (f.index != NONE)
        Register(f.index) = o.index;
    reg_edx = 0x01020304;
    Outcome outcome;
    outcome.halted = core_harness::RunUntilHalt(core, 10000).halted;
    outcome.edx = reg_edx;
    for (unsigned i = 0; i < size; ++i)
        outcome.memory.push_back(*Host((target + i) & mask));
    PAGING_SetEnabled(false);
    return outcome;
}

// What the SDM's truncated sum gives: the bytes at `target` after PASSES
// passes, and EDX.
Outcome Expected(const Operation& op, unsigned size)
{
    Outcome e;
    e.halted = true;
    uint32_t value = 0;
    for (unsigned i = 0; i < size; ++i)
        value |= uint32_t(0x11 * (i + 1)) << (8 * i);
    e.edx = 0x01020304;
    if (op.opcode.back() == 0x03)
        e.edx += PASSES * value;
    else if (op.opcode.back() == 0x89)
        value = e.edx;
    else if (op.opcode.back() == 0x01)
        value = (value + PASSES * 0x0304) & 0xFFFF;
    else
        value ^= (PASSES & 1) ? 0x40 : 0;
    for (unsigned i = 0; i < size; ++i)
        e.memory.push_back(uint8_t(value >> (8 * i)));
    return e;
}

TEST(AddressWrap, EveryFormOnEveryCoreGivesTheTruncatedSum)
{
    const uint32_t targets32[]
        = {0x00000010, 0x7FFFFFF0, 0x7FFFFFFE, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFE};
    const uint32_t targets16[] = {0x0010, 0x7FF0, 0xFFF0};
    for (const Form& f : FORMS) {
        for (const uint32_t target : f.a16
                ? std::vector<uint32_t>(std::begin(targets16), std::end(targets16))
                : std::vector<uint32_t>(std::begin(targets32), std::end(targets32))) {
            for (uint32_t variant = 0; variant < 2; ++variant) {
                const Operands o = Aim(f, target, variant);
                for (const Operation& op : OPERATIONS) {
                    std::vector<uint8_t> instruction;
                    if (f.a16)
                        instruction.push_back(0x67);
                    instruction.insert(instruction.end(), op.opcode.begin(), op.opcode.end());
                    std::vector<uint8_t> operand = Encode(f, o.disp);
                    if (op.opcode.back() == 0x80)
                        operand[0] = uint8_t((operand[0] & 0xC7) | (6 << 3));
                    instruction.insert(instruction.end(), operand.begin(), operand.end());
                    if (op.opcode.back() == 0x80)
                        instruction.push_back(0x40);
                    char where[96];
                    std::snprintf(where, sizeof where,
                        "%s %s at %08X, base %08X index %08X disp %08X", op.name, f.name, target,
                        o.base, o.index, o.disp);
                    SCOPED_TRACE(where);
                    const Outcome expected = Expected(op, op.size);
                    const Outcome normal = RunCase(core_harness::InterpreterCores()[0].run,
                        instruction, f, o, target, op.size);
                    for (const core_harness::InterpreterCore& core :
                        core_harness::InterpreterCores()) {
                        SCOPED_TRACE(core.name);
                        const Outcome got = RunCase(core.run, instruction, f, o, target, op.size);
                        EXPECT_TRUE(got.halted);
                        EXPECT_EQ(got.memory, expected.memory);
                        EXPECT_EQ(got.edx, expected.edx);
                        EXPECT_EQ(got.memory, normal.memory);
                        EXPECT_EQ(got.edx, normal.edx);
                    }
                }
            }
        }
    }
}

} // namespace
