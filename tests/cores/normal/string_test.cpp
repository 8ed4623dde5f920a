// String instructions of the normal core: repeat prefixes, the cut at the end of
// the slice, stopping rules of scans and compares, index wrap and masking, and
// the segments used.
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/core_harness.h"

namespace {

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

TEST_F(NormalCoreStrings, RepeatedMoveIsCutAtTheSliceEnd)
{
    WriteBytes(DS_BASE + 0x100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    reg_si = 0x100;
    reg_di = 0x200;
    reg_cx = 10;
    PlaceCode(CODE_SEG, 0x20, {0x2E, 0xF3, 0x3E, 0xA4, 0x90}); // CS: REP DS: MOVSB
    auto run = RunSlice(CORENORMAL_Run, 3);
    EXPECT_EQ(ReadBytes(ES_BASE + 0x200, 4), (std::vector<uint8_t> {1, 2, 3, 0}));
    EXPECT_EQ(reg_cx, 7);
    EXPECT_EQ(reg_si, 0x103);
    EXPECT_EQ(reg_di, 0x203);
    EXPECT_EQ(reg_eip, 0x20u) << "EIP stays on the first prefix";
    EXPECT_EQ(run.cycles_left, -1);

    run = RunSlice(CORENORMAL_Run, 100);
    EXPECT_EQ(reg_cx, 0);
    EXPECT_EQ(
        ReadBytes(ES_BASE + 0x200, 10), (std::vector<uint8_t> {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_GT(reg_eip, 0x24u);
}

TEST_F(NormalCoreStrings, CountAndCycles)
{
    // REP STOSW with CX = 0 transfers nothing and gives back the charged cycle;
    // the callback instruction after it shows the counter.
    reg_cx = 0;
    reg_di = 0x10;
    reg_ax = 0xFFFF;
    PlaceCode(CODE_SEG, 0, {0xF3, 0xAB, 0xFE, 0x38, 0x01, 0x00});
    const auto run = RunSlice(CORENORMAL_Run, 5);
    EXPECT_EQ(run.returned, 1);
    EXPECT_EQ(ReadBytes(ES_BASE + 0x10, 2), (std::vector<uint8_t> {0, 0}));
    EXPECT_EQ(reg_di, 0x10);
    EXPECT_EQ(run.cycles_left, 4) << "only the callback instruction was charged";

    // REP LODSB over 4 elements with 10 cycles left charges one per element.
    SetUp();
    reg_cx = 4;
    PlaceCode(CODE_SEG, 0, {0xF3, 0xAC, 0xFE, 0x38, 0x01, 0x00});
    EXPECT_EQ(RunSlice(CORENORMAL_Run, 10).cycles_left, 5);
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        WriteBytes(DS_BASE + 0x100, c.source);
        WriteBytes(ES_BASE + 0x200, c.dest);
        reg_si = 0x100;
        reg_di = 0x200;
        reg_cx = c.cx_before;
        reg_al = c.al;
        PlaceCode(CODE_SEG, 0, c.code);
        RunSlice(CORENORMAL_Run, 1);
        EXPECT_EQ(reg_cx, c.cx_after);
        EXPECT_EQ(bool(LAZYFLAGS_Zero()), c.zf);
        EXPECT_EQ(reg_eip, c.code.size());
    }
    // The flags are those of the last comparison: CMP 43h, 44h sets CF and SF.
    SetUp();
    WriteBytes(DS_BASE, {0x43});
    WriteBytes(ES_BASE, {0x44});
    reg_cx = 1;
    PlaceCode(CODE_SEG, 0, {0xF3, 0xA6});
    RunSlice(CORENORMAL_Run, 1);
    EXPECT_EQ(core_harness::Flags() & 0x8D5, FLAGBIT_CF | FLAGBIT_SF | FLAGBIT_AF | FLAGBIT_PF);
}

TEST_F(NormalCoreStrings, IndicesSegmentsAndAddressSize)
{
    // A 16-bit run wraps DI within the segment and keeps bits 16-31 of EDI.
    reg_edi = 0x1234FFFF;
    reg_cx = 2;
    reg_al = 0x77;
    PlaceCode(CODE_SEG, 0, {0xF3, 0xAA});
    RunSlice(CORENORMAL_Run, 10);
    EXPECT_EQ(reg_edi, 0x12340001u);
    EXPECT_EQ(ReadBytes(ES_BASE + 0xFFFF, 1)[0], 0x77);
    EXPECT_EQ(ReadBytes(ES_BASE, 1)[0], 0x77);

    // An ES: override moves the source only; the destination stays ES:DI.
    SetUp();
    SetRealSegment(SEG_ES, 0x6000);
    WriteBytes(0x60000 + 0x10, {0xAB});
    reg_si = 0x10;
    reg_di = 0x20;
    PlaceCode(CODE_SEG, 0, {0x26, 0xA4});
    RunSlice(CORENORMAL_Run, 1);
    EXPECT_EQ(ReadBytes(0x60000 + 0x20, 1)[0], 0xAB);

    // With 67 in 16-bit code ESI, EDI and ECX are used whole; DF counts down.
    SetUp();
    WriteBytes(DS_BASE + 0x10000, {0x11, 0x22});
    reg_esi = 0x10001;
    reg_edi = 0x10001;
    reg_ecx = 0x10002;
    reg_ecx = 2;
    core_harness::SetFlags(FLAGBIT_DF);
    PlaceCode(CODE_SEG, 0, {0x67, 0xF3, 0xA4});
    RunSlice(CORENORMAL_Run, 10);
    EXPECT_EQ(reg_esi, 0xFFFFu);
    EXPECT_EQ(reg_edi, 0xFFFFu);
    EXPECT_EQ(reg_ecx, 0u);
    EXPECT_EQ(ReadBytes(ES_BASE + 0x10000, 2), (std::vector<uint8_t> {0x11, 0x22}));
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
