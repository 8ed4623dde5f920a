// String instructions of the normal core: repeat prefixes, the cut at the end of
// the slice, stopping rules of scans and compares, index wrap and masking, and
// the segments used. The recompiler runs the same cases; where its cycle
// accounting differs by design (a block charges one cycle per instruction, a
// REP run that fits in the slice costs nothing more), the case says so.
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/core_harness.h"

namespace {

using core_harness::InterpreterCore;
using core_harness::PlaceCode;
using core_harness::ReadBytes;
using core_harness::RunSlice;
using core_harness::SetRealSegment;
using core_harness::WriteBytes;

constexpr uint16_t CODE_SEG = 0x1000;
constexpr LinearAddress DS_BASE = 0x40000;
constexpr LinearAddress ES_BASE = 0x50000;

class NormalCoreStrings : public ::testing::Test {
protected:
    void SetUp() override
    {
        core_harness::ResetCpu();
        SetRealSegment(SEG_DS, 0x4000);
        SetRealSegment(SEG_ES, 0x5000);
        SetRealSegment(SEG_SS, 0x3000);
        reg_esp = 0xFFF0;
        core_harness::ClearRam(DS_BASE, 0x20000);
    }
};

const std::vector<InterpreterCore>& Cores()
{
    return core_harness::NormalCoreAndRecompiler();
}

bool IsNormal(const InterpreterCore& core)
{
    return core.run == CORENORMAL_Run;
}

TEST_F(NormalCoreStrings, RepeatedMoveIsCutAtTheSliceEnd)
{
    for (const InterpreterCore& core : Cores()) {
        SCOPED_TRACE(core.name);
        SetUp();
        WriteBytes(DS_BASE + 0x100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        reg_si = 0x100;
        reg_di = 0x200;
        reg_cx = 10;
        PlaceCode(CODE_SEG, 0x20, {0x2E, 0xF3, 0x3E, 0xA4, 0xF4}); // CS: REP DS: MOVSB
        auto run = RunSlice(core.run, 3);
        EXPECT_EQ(ReadBytes(ES_BASE + 0x200, 4), (std::vector<uint8_t> {1, 2, 3, 0}));
        EXPECT_EQ(reg_cx, 7);
        EXPECT_EQ(reg_si, 0x103);
        EXPECT_EQ(reg_di, 0x203);
        EXPECT_EQ(reg_eip, 0x20u) << "EIP stays on the first prefix";
        // The recompiler's string break leaves the slice at 0.
        EXPECT_EQ(run.cycles_left, IsNormal(core) ? -1 : 0);

        ASSERT_TRUE(core_harness::RunUntilHalt(core.run).halted);
        EXPECT_EQ(reg_cx, 0);
        EXPECT_EQ(
            ReadBytes(ES_BASE + 0x200, 10), (std::vector<uint8_t> {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        EXPECT_EQ(reg_eip, 0x25u);
        core_harness::ExpectTranslated(core.run);
    }
}

TEST_F(NormalCoreStrings, CountAndCycles)
{
    for (const InterpreterCore& core : Cores()) {
        SCOPED_TRACE(core.name);
        // REP STOSW with CX = 0 transfers nothing; the normal core gives back
        // the charged cycle, the recompiler charges the instruction. The
        // callback instruction after it shows the counter.
        SetUp();
        reg_cx = 0;
        reg_di = 0x10;
        reg_ax = 0xFFFF;
        PlaceCode(CODE_SEG, 0, {0xF3, 0xAB, 0xFE, 0x38, 0x01, 0x00});
        auto run = RunSlice(core.run, 5);
        EXPECT_EQ(run.returned, 1);
        EXPECT_EQ(ReadBytes(ES_BASE + 0x10, 2), (std::vector<uint8_t> {0, 0}));
        EXPECT_EQ(reg_di, 0x10);
        EXPECT_EQ(run.cycles_left, IsNormal(core) ? 4 : 3);
        core_harness::ExpectTranslated(core.run, 0);

        // REP LODSB over 4 elements with 10 cycles left: one per element on
        // the normal core, nothing beyond the instructions on the recompiler.
        SetUp();
        reg_cx = 4;
        PlaceCode(CODE_SEG, 0, {0xF3, 0xAC, 0xFE, 0x38, 0x01, 0x00});
        run = RunSlice(core.run, 10);
        EXPECT_EQ(run.cycles_left, IsNormal(core) ? 5 : 8);
        EXPECT_EQ(reg_cx, 0);
        EXPECT_EQ(reg_si, 4);
    }
}

TEST_F(NormalCoreStrings, ScansAndComparesStopOnTheirCondition)
{
    struct Case {
        std::vector<uint8_t> code;
        std::vector<uint8_t> source, dest;
        uint16_t cx_before, cx_after;
        uint8_t al;
        bool zf;
        const char* why;
    };
    const Case cases[] = {
        {{0xF3, 0xA6}, {0x41, 0x42, 0x43}, {0x41, 0x42, 0x44}, 5, 2, 0, false,
            "REPE CMPSB stops after the first difference"},
        {{0xF2, 0xAE}, {}, {0x41, 0x42}, 6, 5, 0x41, true,
            "REPNE SCASB finding AL at the first element"},
        {{0xF3, 0xAE}, {}, {0x41, 0x41, 0x41}, 3, 0, 0x41, true, "REPE SCASB running out"},
        {{0xA6}, {0x10}, {0x20}, 9, 9, 0, false, "CMPSB without a prefix keeps CX"},
    };
    for (const InterpreterCore& core : Cores()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << core.name << ": " << c.why);
            SetUp();
            WriteBytes(DS_BASE + 0x100, c.source);
            WriteBytes(ES_BASE + 0x200, c.dest);
            reg_si = 0x100;
            reg_di = 0x200;
            reg_cx = c.cx_before;
            reg_al = c.al;
            PlaceCode(CODE_SEG, 0, c.code);
            RunSlice(core.run, 1);
            EXPECT_EQ(reg_cx, c.cx_after);
            EXPECT_EQ(bool(LAZYFLAGS_Zero()), c.zf);
            EXPECT_EQ(reg_eip, c.code.size());
        }
        // The flags are those of the last comparison: CMP 43h, 44h sets CF
        // and SF.
        SetUp();
        WriteBytes(DS_BASE, {0x43});
        WriteBytes(ES_BASE, {0x44});
        reg_cx = 1;
        PlaceCode(CODE_SEG, 0, {0xF3, 0xA6});
        RunSlice(core.run, 1);
        EXPECT_EQ(core_harness::Flags() & 0x8D5, FLAGBIT_CF | FLAGBIT_SF | FLAGBIT_AF | FLAGBIT_PF);
    }
}

TEST_F(NormalCoreStrings, IndicesSegmentsAndAddressSize)
{
    for (const InterpreterCore& core : Cores()) {
        SCOPED_TRACE(core.name);
        // A 16-bit run wraps DI within the segment and keeps bits 16-31 of EDI.
        SetUp();
        reg_edi = 0x1234FFFF;
        reg_cx = 2;
        reg_al = 0x77;
        PlaceCode(CODE_SEG, 0, {0xF3, 0xAA, 0xF4});
        ASSERT_TRUE(core_harness::RunUntilHalt(core.run).halted);
        EXPECT_EQ(reg_edi, 0x12340001u);
        EXPECT_EQ(ReadBytes(ES_BASE + 0xFFFF, 1)[0], 0x77);
        EXPECT_EQ(ReadBytes(ES_BASE, 1)[0], 0x77);

        // An ES: override moves the source only; the destination stays ES:DI.
        // Once without a repeat prefix, once with one.
        for (const bool repeated : {false, true}) {
            SetUp();
            SetRealSegment(SEG_ES, 0x6000);
            WriteBytes(0x60000 + 0x10, {0xAB});
            WriteBytes(0x60000 + 0x20, {0x00});
            reg_si = 0x10;
            reg_di = 0x20;
            reg_cx = 1;
            PlaceCode(CODE_SEG, 0,
                repeated ? std::vector<uint8_t> {0x26, 0xF3, 0xA4, 0xF4}
                         : std::vector<uint8_t> {0x26, 0xA4, 0xF4});
            ASSERT_TRUE(core_harness::RunUntilHalt(core.run).halted);
            EXPECT_EQ(ReadBytes(0x60000 + 0x20, 1)[0], 0xAB);
            EXPECT_EQ(reg_si, 0x11);
            EXPECT_EQ(reg_di, 0x21);
            core_harness::ExpectTranslated(core.run);
        }

        // With 67 in 16-bit code ESI, EDI and ECX are used whole; DF counts
        // down.
        SetUp();
        WriteBytes(DS_BASE + 0x10000, {0x11, 0x22});
        reg_esi = 0x10001;
        reg_edi = 0x10001;
        reg_ecx = 2;
        core_harness::SetFlags(FLAGBIT_DF);
        PlaceCode(CODE_SEG, 0, {0x67, 0xF3, 0xA4, 0xF4});
        ASSERT_TRUE(core_harness::RunUntilHalt(core.run).halted);
        EXPECT_EQ(reg_esi, 0xFFFFu);
        EXPECT_EQ(reg_edi, 0xFFFFu);
        EXPECT_EQ(reg_ecx, 0u);
        EXPECT_EQ(ReadBytes(ES_BASE + 0x10000, 2), (std::vector<uint8_t> {0x11, 0x22}));

        // Single elements with DF set: LODSW, STOSD and MOVSB step down by
        // their size, and 16-bit SI and DI wrap below 0.
        SetUp();
        WriteBytes(DS_BASE + 0x0000, {0x34, 0x12});
        WriteBytes(DS_BASE + 0x0100, {0x5A});
        reg_esi = 0xABCD0000;
        reg_edi = 0x00000008;
        reg_ecx = 0x00000101; // SI for the MOVSB after the LODSW
        core_harness::SetFlags(FLAGBIT_DF);
        PlaceCode(CODE_SEG, 0,
            {0xAD,          // LODSW: AX = 1234h, SI = FFFEh
                0x66, 0xAB, // STOSD at ES:8, DI = 4
                0x89, 0xCE, // MOV SI,CX
                0x4E, 0xA4, // DEC SI; MOVSB from DS:100h to ES:4, both down by 1
                0xF4});
        ASSERT_TRUE(core_harness::RunUntilHalt(core.run).halted);
        EXPECT_EQ(reg_ax, 0x1234);
        EXPECT_EQ(ReadBytes(ES_BASE + 8, 4), (std::vector<uint8_t> {0x34, 0x12, 0, 0}));
        EXPECT_EQ(ReadBytes(ES_BASE + 4, 1)[0], 0x5A);
        EXPECT_EQ(reg_esi, 0xABCD00FFu);
        EXPECT_EQ(reg_edi, 0x00000003u);
        core_harness::ExpectTranslated(core.run);
    }
}

TEST_F(NormalCoreStrings, SingleStepMovesOneElementPerStep)
{
    WriteBytes(DS_BASE, {5, 6, 7});
    reg_cx = 3;
    PlaceCode(CODE_SEG, 0, {0xF3, 0xA4});
    core_harness::InstallHaltingVectors();
    // TF set: each trap step moves one byte and enters vector 1 at the REP again.
    core_harness::SetFlags(FLAGBIT_TF);
    cpu_slice_cycles = 10;
    CORENORMAL_RunTrapStep();
    EXPECT_EQ(reg_cx, 2);
    EXPECT_EQ(ReadBytes(ES_BASE, 2), (std::vector<uint8_t> {5, 0}));
    EXPECT_EQ(segment_values[SEG_CS], 0xF000);
    EXPECT_EQ(reg_eip, 0x101u) << "at the entry of the vector 1 handler";
    EXPECT_EQ(MEM_ReadWord(0x30000 + 0xFFEA), 0) << "vector 1 returns to the REP";
    EXPECT_EQ(cpu_slice_cycles, 9);
}

} // namespace
