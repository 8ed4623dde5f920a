// The prefetch core's instruction queue as guest code sees it: a store into
// the bytes already queued is not executed until a branch-type instruction (or
// #UD) flushes the queue; which bytes are queued follows from the fills; the
// queue survives the end of a run, HLT, callbacks, interrupts and exceptions.
// Also the decoding and run-loop rules the core shares with the normal core,
// run here through the queue.
#include "cores/prefetch/queue.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "cores/prefetch/coreprefetch.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/interrupts.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/core_harness.h"

namespace {

using core_harness::PlaceCode;
using core_harness::RunSlice;
using core_harness::RunUntilHalt;

constexpr uint16_t CODE_SEG = 0x1000;
constexpr LinearAddress CODE_BASE = 0x10000;
constexpr LinearAddress STACK_BASE = 0x30000;

constexpr uint8_t INC_AX = 0x40;
constexpr uint8_t INC_BX = 0x43;
constexpr uint8_t NOP = 0x90;
constexpr uint8_t HLT = 0xF4;

// A core as these tests run it: the normal core, or the prefetch core with a
// queue of 16 or 32 bytes.
struct CoreCase {
    const char* name;
    CoreRunFunction core;
    uint32_t queue;
};
const CoreCase NORMAL {"normal core", CORENORMAL_Run, 0};
const CoreCase PREFETCH_16 {"16-byte queue", COREPREFETCH_Run, 16};
const CoreCase PREFETCH_32 {"32-byte queue", COREPREFETCH_Run, 32};

class PrefetchQueueTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(PREFETCH_16); }
    void TearDown() override
    {
        cpu_prefetch_size = 16;
        COREPREFETCH_Invalidate();
    }

    // A fresh CPU (which empties the queue) with DS at the code segment.
    static void Reset(const CoreCase& core)
    {
        core_harness::ResetWithHaltingVectors();
        core_harness::SetRealSegment(SEG_DS, CODE_SEG);
        if (core.queue)
            cpu_prefetch_size = core.queue;
    }
    static void SetVector(uint8_t vector, uint16_t segment, uint16_t offset)
    {
        MEM_WriteWord(vector * 4u, offset);
        MEM_WriteWord(vector * 4u + 2, segment);
    }
};

// MOV BYTE [imm16],imm8 (C6 06 lo hi value): five bytes.
std::vector<uint8_t> StoreByte(uint16_t offset, uint8_t value)
{
    return {0xC6, 0x06, uint8_t(offset), uint8_t(offset >> 8), value};
}

std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(PrefetchQueueTest, StoreJustAheadRunsTheQueuedByteUntilAJump)
{
    // 100: MOV BYTE [105],90h; 105: INC AX (patched to NOP); INC BX;
    // CMP BX,2; JNE 105; HLT. The second pass comes through the jump.
    const std::vector<uint8_t> code
        = Join({StoreByte(0x105, NOP), {INC_AX, INC_BX, 0x83, 0xFB, 0x02, 0x75, 0xF9, HLT}});
    for (const CoreCase& core : {NORMAL, PREFETCH_16, PREFETCH_32}) {
        SCOPED_TRACE(core.name);
        Reset(core);
        PlaceCode(CODE_SEG, 0x100, code);
        const auto run = RunUntilHalt(core.core, 100);
        EXPECT_TRUE(run.halted);
        EXPECT_EQ(reg_bx, 2);
        EXPECT_EQ(reg_ax, core.queue ? 1 : 0) << "INC AX runs in the first pass only";
        EXPECT_EQ(MEM_ReadByte(CODE_BASE + 0x105), NOP);
    }
}

TEST_F(PrefetchQueueTest, WhatAStoreAfterAJumpReachesFollowsTheFills)
{
    // 1FE: JMP SHORT 200; 200: MOV BYTE [200+k],INC BX; NOPs; 200+k: INC AX; HLT.
    // The jump reloads the queue at 200; the refill in its last four bytes
    // keeps them and reads the rest after the store.
    struct Case {
        const CoreCase& core;
        uint16_t ahead; // k
        bool old_byte;
    };
    const Case cases[] = {
        {PREFETCH_16, 15, true},
        {PREFETCH_16, 16, false},
        {PREFETCH_32, 31, true},
        {PREFETCH_32, 32, false},
        {NORMAL, 5, false},
        {NORMAL, 15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.core.name) + ", byte at +" + std::to_string(c.ahead));
        Reset(c.core);
        std::vector<uint8_t> code = Join({{0xEB, 0x00}, StoreByte(0x200 + c.ahead, INC_BX)});
        code.resize(2 + c.ahead, NOP);
        code.push_back(INC_AX);
        code.push_back(HLT);
        PlaceCode(CODE_SEG, 0x1FE, code);
        EXPECT_TRUE(RunUntilHalt(c.core.core, 100).halted);
        EXPECT_EQ(reg_ax, c.old_byte ? 1 : 0);
        EXPECT_EQ(reg_bx, c.old_byte ? 0 : 1);
    }
}

// How CS:EIP last moved decides between the queued bytes and memory: a byte
// is patched by the host between two runs and then executed.
TEST_F(PrefetchQueueTest, OnlyBranchTypeInstructionsFlushTheQueue)
{
    struct Case {
        const char* why;
        std::vector<uint8_t> code; // at 1000:0000
        int32_t first_cycles;      // the first run ends after these, at a HLT or a callback
        uint16_t patched;          // the offset patched to INC BX, and run next
        int interrupt = -1;        // entered between the runs (IVT 60h to `patched`)
        bool old_byte = true;
    };
    const Case cases[] = {
        {"a NOP that ends the slice", {NOP, INC_AX, HLT}, 1, 1},
        {"a jump that ends the slice reloads inside the old window", {0xEB, 0x00, INC_AX, HLT}, 1,
            2, -1, false},
        {"a conditional jump not taken flushes as well", {0x74, 0x00, INC_AX, HLT}, 1, 2, -1,
            false},
        {"INC through FF is branch-type", {0xFF, 0xC1, INC_AX, HLT}, 1, 2, -1, false},
        {"HLT", {HLT, INC_AX, HLT}, 10, 1},
        {"a callback instruction", {0xFE, 0x38, 0x34, 0x12, INC_AX, HLT}, 10, 4},
        {"an interrupt into the window", {NOP, NOP, NOP, NOP, NOP, NOP, NOP, NOP, INC_AX, HLT}, 1,
            8, 0x60},
        {"an interrupt elsewhere", std::vector<uint8_t>(0x40, NOP), 1, 0x40, 0x60, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Reset(PREFETCH_16);
        std::vector<uint8_t> code = c.code;
        if (code.size() <= c.patched)
            code.resize(c.patched + 2, NOP);
        code[c.patched] = INC_AX;
        code[c.patched + 1] = HLT;
        PlaceCode(CODE_SEG, 0, code);
        RunUntilHalt(COREPREFETCH_Run, c.first_cycles);
        MEM_WriteByte(CODE_BASE + c.patched, INC_BX);
        if (c.interrupt >= 0) {
            SetVector(uint8_t(c.interrupt), CODE_SEG, c.patched);
            CPU_EnterInterrupt(uint32_t(c.interrupt), 0, reg_eip);
        }
        EXPECT_EQ(reg_eip, c.patched) << "the second run starts at the patched byte";
        EXPECT_TRUE(RunUntilHalt(COREPREFETCH_Run, 10).halted);
        EXPECT_EQ(reg_ax, c.old_byte ? 1 : 0);
        EXPECT_EQ(reg_bx, c.old_byte ? 0 : 1);
    }
}

TEST_F(PrefetchQueueTest, ExceptionEntersItsHandlerThroughTheQueue)
{
    // MOV BYTE [9],INC BX; XOR BX,BX; DIV BX (#DE) with vector 0 at 1000:0009,
    // which the queue holds from before the store.
    const std::vector<uint8_t> code
        = Join({StoreByte(9, INC_BX), {0x31, 0xDB, 0xF7, 0xF3}, {INC_AX, HLT}});
    for (const CoreCase& core : {NORMAL, PREFETCH_16}) {
        SCOPED_TRACE(core.name);
        Reset(core);
        SetVector(0, CODE_SEG, 9);
        PlaceCode(CODE_SEG, 0, code);
        EXPECT_TRUE(RunUntilHalt(core.core, 20).halted);
        EXPECT_EQ(MEM_ReadWord(STACK_BASE + reg_sp), 7) << "the pushed IP is the DIV's";
        EXPECT_EQ(reg_ax, core.queue ? 1 : 0);
        EXPECT_EQ(reg_bx, core.queue ? 0 : 1);
    }
}

TEST_F(PrefetchQueueTest, InvalidOpcodeRaisesUdAndFlushesTheQueue)
{
    // MOV BYTE [0B],INC BX; the undefined encoding at 5; vector 6 at 1000:000B,
    // queued before the store: the handler's first instruction is read afresh.
    struct Case {
        const char* why;
        std::vector<uint8_t> encoding;
    };
    const Case cases[] = {
        {"FE /2", {0xFE, 0xD0}},
        {"BT group 0F BA /1", {0x0F, 0xBA, 0xC8, 0x01}},
        {"66 0F D0, beyond the dispatch range", {0x66, 0x0F, 0xD0}},
        {"0F FF", {0x0F, 0xFF}},
        {"MOV to a segment register above GS", {0x8E, 0xF0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Reset(PREFETCH_16);
        SetVector(6, CODE_SEG, 0x0B);
        std::vector<uint8_t> code = Join({StoreByte(0x0B, INC_BX), c.encoding});
        code.resize(0x0B, NOP);
        code.push_back(INC_AX);
        code.push_back(HLT);
        PlaceCode(CODE_SEG, 0, code);
        EXPECT_TRUE(RunUntilHalt(COREPREFETCH_Run, 20).halted);
        EXPECT_EQ(reg_ip, 0x0Du) << "the handler ran";
        EXPECT_EQ(MEM_ReadWord(STACK_BASE + reg_sp), 5) << "EIP on the first byte";
        EXPECT_EQ(reg_ax, 0);
        EXPECT_EQ(reg_bx, 1);
    }
}

TEST_F(PrefetchQueueTest, PrefixesAndLockDecodeAsOnTheNormalCore)
{
    struct Case {
        const char* why;
        std::vector<uint8_t> code;
        int32_t cycles;
        uint32_t eax;
        uint32_t eip;
    };
    const Case cases[] = {
        {"66 F0 is one instruction, the INC after it has no prefix", {0x66, 0xF0, INC_AX}, 1,
            0xFFFF, 2},
        {"and runs as INC AX", {0x66, 0xF0, INC_AX}, 2, 0x0000, 3},
        {"66 66 is one operand-size prefix", {0x66, 0x66, INC_AX}, 1, 0x10000, 3},
        {"67 67 is one address-size prefix", {0x67, 0x67, 0x8B, 0x07}, 1, 0x5678, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Reset(PREFETCH_16);
        reg_eax = 0xFFFF;
        reg_edi = 0x200; // [EDI] under 32-bit addressing
        MEM_WriteWord(CODE_BASE + 0x200, 0x5678);
        PlaceCode(CODE_SEG, 0, c.code);
        RunSlice(COREPREFETCH_Run, c.cycles);
        EXPECT_EQ(reg_eax, c.eax);
        EXPECT_EQ(reg_eip, c.eip);
    }
}

TEST_F(PrefetchQueueTest, CallbackInstructionReturnsItsNumber)
{
    for (const uint8_t modrm : {0x38, 0x78, 0xB8, 0xF8}) {
        SCOPED_TRACE(modrm);
        Reset(PREFETCH_16);
        PlaceCode(CODE_SEG, 0x10, {0xFE, modrm, 0x34, 0x12, NOP});
        const auto run = RunSlice(COREPREFETCH_Run, 10);
        EXPECT_EQ(run.returned, 0x1234);
        EXPECT_EQ(reg_eip, 0x14u) << "no displacement is read";
    }
}

TEST_F(PrefetchQueueTest, SingleStepHandsOverToTheNormalCore)
{
    // POPF loads TF; the next instruction runs in the single-step wrapper, then INT 1.
    MEM_WriteWord(STACK_BASE + 0xFFEE, 0x0102);
    reg_sp = 0xFFEE;
    PlaceCode(CODE_SEG, 0, {0x9D, NOP, NOP, NOP});
    const auto run = RunSlice(COREPREFETCH_Run, 10);
    EXPECT_EQ(run.returned, 0);
    EXPECT_EQ(reg_eip, 1u);
    EXPECT_EQ(cpu_active_core, CORENORMAL_RunTrapStep);
    RunSlice(cpu_active_core, 10);
    EXPECT_EQ(segment_values[SEG_CS], 0xF000) << "at the debug exception's handler";
    EXPECT_EQ(reg_ip, 0x101u);
    EXPECT_EQ(MEM_ReadWord(STACK_BASE + reg_sp), 2) << "INT 1 after the NOP";
    EXPECT_EQ(cpu_active_core, CORENORMAL_Run) << "the normal core goes on";
}

TEST_F(PrefetchQueueTest, ABudgetOfNRunsNInstructions)
{
    for (const int32_t n : {1, 16, 37}) {
        SCOPED_TRACE(n);
        Reset(PREFETCH_16);
        PlaceCode(CODE_SEG, 0, std::vector<uint8_t>(64, INC_AX));
        const auto run = RunSlice(COREPREFETCH_Run, n);
        EXPECT_EQ(reg_ax, n);
        EXPECT_EQ(reg_eip, uint32_t(n));
        EXPECT_EQ(run.cycles_left, -1);
    }
}

TEST_F(PrefetchQueueTest, RepeatedMoveIsCutAtTheSliceEnd)
{
    // REP MOVSB, CX = 1000, 100 cycles left after the instruction's own.
    for (const CoreCase& core : {NORMAL, PREFETCH_16}) {
        SCOPED_TRACE(core.name);
        Reset(core);
        core_harness::SetRealSegment(SEG_DS, 0x2000);
        core_harness::SetRealSegment(SEG_ES, 0x4000);
        std::vector<uint8_t> source(1000);
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = uint8_t(i * 7 + 1);
        core_harness::WriteBytes(0x20000, source);
        core_harness::ClearRam(0x40000, 1000);
        reg_cx = 1000;
        PlaceCode(CODE_SEG, 0x20, {0xF3, 0xA4, HLT});
        const auto run = RunSlice(core.core, 101);
        EXPECT_EQ(reg_cx, 899);
        EXPECT_EQ(reg_si, 101);
        EXPECT_EQ(reg_eip, 0x20u) << "EIP stays on the prefix";
        EXPECT_EQ(run.cycles_left, -1);
        EXPECT_EQ(MEM_ReadByte(0x40000 + 100), source[100]);
        EXPECT_EQ(MEM_ReadByte(0x40000 + 101), 0);
        EXPECT_TRUE(RunUntilHalt(core.core, 2000).halted);
        EXPECT_EQ(reg_cx, 0);
        EXPECT_EQ(core_harness::ReadBytes(0x40000, 1000), source);
    }
}

} // namespace
