// The normal core reads code through a window onto the host memory of the
// current code page. A port write that moves where that page points must be
// seen by the very next instruction in the page, as the core has no prefetch
// queue: the window may not outlive the link it was taken from.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "cores/normal/corenormal.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "support/core_harness.h"

namespace {

constexpr uint32_t REMAP_PORT = 0xE0;
constexpr uint32_t CODE_PAGE = 0x20;  // linear 20000h, where the remapping code runs
constexpr uint32_t OTHER_PAGE = 0x30; // where the port points that page

void RemapCodePage(uint32_t /*port*/, uint32_t /*value*/, uint32_t /*width*/)
{
    PAGING_MapLowPage(CODE_PAGE, OTHER_PAGE);
}

struct WindowCase {
    const char* name;
    uint16_t cs;
    uint32_t ip;
    uint8_t port;         // OUT imm8,AL that changes the mapping
    LinearAddress shadow; // where the bytes after the OUT come from afterwards
};

class CodeWindow : public ::testing::TestWithParam<WindowCase> {
protected:
    void SetUp() override
    {
        core_harness::ResetCpu();
        port92.Attach(0x92, MEM_WritePort92, IO_WIDTH_BYTE);
        remap.Attach(REMAP_PORT, RemapCodePage, IO_WIDTH_BYTE);
    }
    void TearDown() override
    {
        MEM_SetA20(true);
        PAGING_MapLowPage(CODE_PAGE, CODE_PAGE);
    }

    IO_writeHandler port92;
    IO_writeHandler remap;
};

// MOV AL,0; OUT port,AL; then MOV BL,1; HLT where the code was placed, and
// MOV BL,2; HLT at the same offset of the memory the page points at afterwards.
TEST_P(CodeWindow, NextInstructionComesFromTheNewMapping)
{
    const WindowCase& c = GetParam();
    core_harness::PlaceCode(c.cs, c.ip, {0xB0, 0x00, 0xE6, c.port, 0xB3, 0x01, 0xF4});
    core_harness::WriteBytes(c.shadow + 4, {0xB3, 0x02, 0xF4});
    reg_ebx = 0;
    const core_harness::RunResult run = core_harness::RunUntilHalt(CORENORMAL_Run);
    ASSERT_TRUE(run.halted);
    EXPECT_EQ(reg_bl, 2) << "the instruction after the OUT ran from the old mapping";
}

INSTANTIATE_TEST_SUITE_P(Normal, CodeWindow,
    ::testing::Values(
        // Closing A20 under code at FFFF:0010 (linear 100000h): it wraps to 0.
        WindowCase {"A20", 0xFFFF, 0x10, 0x92, 0x0},
        // A port that points the code's own page elsewhere, as EMS boards do.
        WindowCase {"RemappedPage", CODE_PAGE << 8, 0, REMAP_PORT, OTHER_PAGE << 12}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.name; });

// An instruction running off the end of its page continues in the next linear
// page, wherever that points: here not at the host memory that follows. Its
// last bytes are an immediate or a memory operand's displacement.
TEST(CodeWindowEdge, InstructionAcrossPagesReadsTheNextLinearPage)
{
    struct AcrossCase {
        const char* what;
        uint32_t offset;            // where the instruction starts in CS 2000h
        std::vector<uint8_t> first; // its bytes up to the page's end
        std::vector<uint8_t> rest;  // at the start of the page the next one points at
    };
    const AcrossCase cases[] = {
        {"MOV EBX,12345678h", 0x0FFC, {0x66, 0xBB, 0x78, 0x56}, {0x34, 0x12, 0xF4}},
        {"MOV AL,[BX+1234h]", 0x0FFD, {0x8A, 0x87, 0x34}, {0x12, 0xF4}},
        {"MOV AL,[EBX+1234h] (67)", 0x0FFC, {0x67, 0x8A, 0x83, 0x34}, {0x12, 0x00, 0x00, 0xF4}},
    };
    constexpr uint32_t next_page = CODE_PAGE + 1;
    constexpr LinearAddress operand = 0x40000 + 0x0100 + 0x1234;
    for (const AcrossCase& c : cases) {
        SCOPED_TRACE(c.what);
        core_harness::ResetCpu();
        PAGING_MapLowPage(next_page, OTHER_PAGE);
        core_harness::ClearRam(next_page << 12, 8);
        core_harness::SetRealSegment(SEG_DS, 0x4000);
        reg_ebx = 0x0100;
        MEM_WriteByte(operand, 0xA5);
        core_harness::PlaceCode(0x2000, c.offset, c.first);
        core_harness::WriteBytes(OTHER_PAGE << 12, c.rest);
        const core_harness::RunResult run = core_harness::RunUntilHalt(CORENORMAL_Run);
        PAGING_MapLowPage(next_page, next_page);
        MEM_WriteByte(operand, 0);
        ASSERT_TRUE(run.halted);
        if (c.first[0] == 0x66)
            EXPECT_EQ(reg_ebx, 0x12345678u);
        else
            EXPECT_EQ(reg_al, 0xA5);
        EXPECT_EQ(reg_eip, 0x1000u + uint32_t(c.rest.size()));
    }
}

} // namespace
