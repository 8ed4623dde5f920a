// The Hercules, CGA, Tandy and PCjr registers through the port registry, as
// a guest programs them: which mode type a value selects, the colour tables it
// fills, the Tandy and PCjr pages and row banks, the PCjr's index/data
// flip-flop, the 6845 read-back, the Hercules status port and the light pen on
// the emulated clock, and the display hot keys with their log lines.
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "machine/memory.h"
#include "machine/page_handler.h"
#include "machine/pic_events.h"
#include "support/vga_machine.h"
#include "video/prevga.h"
#include "video/vga_state.h"
#include "video/vga_tables.h"

namespace {

using M = VgaMachine;

// Colours of the four 2-bit pixels of the CGA 4-colour table.
std::array<uint8_t, 4> Cga4Colors()
{
    const uint32_t word = vga_cga4_table[0x1B]; // pixels 0, 1, 2, 3
    return {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
}

void Write6845(uint32_t index_port, uint8_t index, uint8_t value)
{
    M::Out(index_port, index);
    M::Out(index_port + 1, value);
}

uint8_t Read6845(uint32_t index_port, uint8_t index)
{
    M::Out(index_port, index);
    return M::In(index_port + 1);
}

// The mode 7 registers of the IBM monochrome adapter (80 x 25, 14-line cells).
void ProgramMonochromeTiming()
{
    const uint8_t regs[] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D};
    for (uint8_t i = 0; i < sizeof(regs); ++i)
        Write6845(0x3B4, i, regs[i]);
}

// Runs the clock to `into` ms after the start of a frame.
void RunToFramePoint(double into)
{
    M::RunFor(40); // the re-setup and a first frame
    const VgaDrawState& draw = vga_state.draw;
    double now = PIC_Now() - draw.frame_start_ms;
    double delta = into - now;
    while (delta <= 0.0)
        delta += draw.frame_period_ms;
    M::RunFor(delta);
}

// Stands for a RAM page that holds translated code: host writes into it must
// be reported, or the translations would run stale code.
struct CodeWriteLog {
    static inline std::vector<std::pair<uint32_t, uint32_t>> writes; // offset, length
    static void Hook(PageHandler* /*handler*/, uint32_t offset, uint32_t length)
    {
        writes.emplace_back(offset, length);
    }
};

class CachedCodePage final : public PageHandler {
public:
    CachedCodePage()
        : PageHandler(PAGE_HOST_READ | PAGE_HOST_WRITE | PAGE_CODE_CACHED)
    {
    }
    uint8_t* HostReadPointer(uint32_t phys_page) override
    {
        return MEM_HostBase() + phys_page * 4096;
    }
    uint8_t* HostWritePointer(uint32_t phys_page) override { return HostReadPointer(phys_page); }
};

// Writes of every width through B8000h land in the processor's RAM page and
// reach the code-write hook of the page they change, also across a page end.
void ExpectWindowWritesReachRam()
{
    uint8_t* const ram = MEM_HostBase();
    const uint8_t* const cpu = vga_state.cga.cpu_base;
    ASSERT_GE(cpu, ram);
    const uint32_t first_page = uint32_t((cpu - ram) >> 12);
    CachedCodePage cached;
    MEM_AssignPageHandler(first_page, 2, &cached);
    const MemCodeWriteHook saved = mem_code_write_hook;
    mem_code_write_hook = CodeWriteLog::Hook;
    CodeWriteLog::writes.clear();
    MEM_WriteByte(0xB8010, 0x5A);
    MEM_WriteWord(0xB8020, 0x1234);
    MEM_WriteDword(0xB8FFE, 0xA1B2C3D4); // two bytes on each page
    mem_code_write_hook = saved;
    EXPECT_EQ(cpu[0x10], 0x5A);
    EXPECT_EQ(cpu[0x21], 0x12);
    EXPECT_EQ(cpu[0xFFE], 0xD4);
    EXPECT_EQ(cpu[0x1001], 0xA1);
    const std::vector<std::pair<uint32_t, uint32_t>> expected
        = {{0x10, 1}, {0x20, 2}, {0xFFE, 1}, {0xFFF, 1}, {0x000, 1}, {0x001, 1}};
    EXPECT_EQ(CodeWriteLog::writes, expected);
    MEM_RestoreRamHandler(first_page, 2);
}

TEST(PreVgaRegisters, HerculesGraphicsAndPageNeedTheConfigSwitch)
{
    VgaMachine machine(MACHINE_HERCULES);
    EXPECT_EQ(vga_state.herc.herc_mode_control, 0x0A);
    M::Out(0x3B8, 0x28); // text, as the BIOS leaves it
    EXPECT_EQ(vga_state.mode, VMODE_HERC_TEXT);
    M::Out(0x3B8, 0x0A); // bit 1 set, graphics not allowed yet
    EXPECT_EQ(vga_state.mode, VMODE_HERC_TEXT);
    EXPECT_EQ(vga_state.herc.herc_mode_control, 0x08) << "bit 1 stays clear";
    M::Out(0x3BF, 0x01);
    M::Out(0x3B8, 0x0A);
    EXPECT_EQ(vga_state.mode, VMODE_HERC_GRAPHICS);
    EXPECT_EQ(vga_state.herc.herc_mode_control, 0x0A);

    M::Out(0x3B8, 0x8A); // page 1 is not allowed with 3BFh bit 1 clear
    EXPECT_EQ(vga_state.cga.draw_base, vga_state.vmem.video_memory);
    EXPECT_EQ(vga_state.herc.herc_mode_control, 0x0A);
    M::Out(0x3BF, 0x03);
    M::Out(0x3B8, 0x8A);
    EXPECT_EQ(vga_state.cga.draw_base, vga_state.vmem.video_memory + 0x8000);
    EXPECT_EQ(vga_state.herc.herc_mode_control, 0x8A);
    M::Out(0x3B8, 0x28); // text, page 0, blinking
    EXPECT_EQ(vga_state.mode, VMODE_HERC_TEXT);
    EXPECT_EQ(vga_state.cga.draw_base, vga_state.vmem.video_memory);
    EXPECT_EQ(vga_state.blink_enabled, 1u);
    EXPECT_EQ(vga_state.herc.herc_mode_control, 0x28);
}

TEST(PreVgaRegisters, HerculesStatusFollowsTheBeam)
{
    VgaMachine machine(MACHINE_HERCULES);
    M::Out(0x3B8, 0x28);
    ProgramMonochromeTiming();
    M::RunFor(40);
    const VgaDrawState& draw = vga_state.draw;
    ASSERT_GT(draw.line_period_ms, 0.0);
    ASSERT_GT(draw.hretrace_end_ms, draw.hretrace_start_ms);
    const double line = draw.line_period_ms;
    const double in_hretrace = (draw.hretrace_start_ms + draw.hretrace_end_ms) / 2;
    const double visible = draw.hdisplay_end_ms / 2;
    struct Case {
        const char* name;
        double into; // ms after the frame start
        uint8_t status;
    };
    const Case cases[] = {
        {"mid-line, visible", 10 * line + visible, 0xFA},
        {"horizontal retrace", 10 * line + in_hretrace, 0xF3},
        {"vertical retrace, visible part of the line",
            std::floor(draw.vretrace_start_ms / line + 1) * line + visible, 0x72},
        {"vertical retrace, horizontal retrace",
            std::floor(draw.vretrace_start_ms / line + 1) * line + in_hretrace, 0x73},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunToFramePoint(c.into);
        EXPECT_EQ(M::In(0x3BA), c.status);
    }
}

TEST(PreVgaRegisters, SixFortyFiveReadBack)
{
    struct Case {
        MachineKind kind;
        uint32_t port;
        uint8_t r3_read; // after writing 5Ah to R3
    };
    const Case cases[] = {
        {MACHINE_HERCULES, 0x3B4, 0x0A},
        {MACHINE_CGA, 0x3D4, 0x0A},
        {MACHINE_TANDY, 0x3D4, 0x5A},
        {MACHINE_PCJR, 0x3D4, 0x0A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        VgaMachine machine(c.kind);
        for (uint32_t port : {c.port - 4, c.port - 2, c.port, c.port + 2}) {
            Write6845(port, 0x00, 0x71); // every index/data pair reaches the same chip
            EXPECT_EQ(Read6845(c.port, 0x00), 0x71) << port;
        }
        Write6845(c.port, 0x03, 0x5A);
        EXPECT_EQ(Read6845(c.port, 0x03), c.r3_read);
        Write6845(c.port, 0x09, 0xE7);
        EXPECT_EQ(Read6845(c.port, 0x09), 0x07);
        Write6845(c.port, 0x0A, 0x26); // bits 5-6 = 01b: no cursor
        EXPECT_EQ(Read6845(c.port, 0x0A), 0x26);
        EXPECT_EQ(vga_state.text_cursor.visible, 0);
        Write6845(c.port, 0x0A, 0x06);
        EXPECT_EQ(vga_state.text_cursor.visible, 1);
        EXPECT_EQ(vga_state.text_cursor.first_line, 6);
        Write6845(c.port, 0x0C, 0xFF);
        Write6845(c.port, 0x0D, 0x34);
        EXPECT_EQ(vga_state.config.display_start, 0x3F34u);
        EXPECT_EQ(Read6845(c.port, 0x0C), 0x3F);
        Write6845(c.port, 0x0E, 0x07);
        Write6845(c.port, 0x0F, 0xD0);
        EXPECT_EQ(vga_state.config.cursor_address, 0x07D0u);
        EXPECT_EQ(Read6845(c.port, 0x0F), 0xD0);
        Write6845(c.port, 0x08, 0x55);
        EXPECT_EQ(Read6845(c.port, 0x08), 0xFF) << "no R8";
        Write6845(c.port, 0x12, 0x55);
        EXPECT_EQ(Read6845(c.port, 0x12), 0xFF) << "nothing above R17";
        EXPECT_EQ(M::In(c.port), 0x12) << "the index reads back";
    }
}

TEST(PreVgaRegisters, FrameRegistersDeferOneResetup)
{
    VgaMachine machine(MACHINE_CGA);
    M::RunFor(10);
    M::TakePendingSetups();
    Write6845(0x3D4, 0x02, 0x5A); // sync position: no re-setup
    EXPECT_EQ(M::TakePendingSetups(), 0);
    Write6845(0x3D4, 0x00, 0x38);
    Write6845(0x3D4, 0x01, 0x28);
    EXPECT_EQ(M::TakePendingSetups(), 1) << "a burst causes one";
    Write6845(0x3D4, 0x00, 0x38);
    EXPECT_EQ(M::TakePendingSetups(), 0) << "an unchanged value causes none";
}

TEST(PreVgaRegisters, LightPenLatchesOnceUntilCleared)
{
    VgaMachine machine(MACHINE_CGA);
    const uint8_t regs[] = {0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07};
    for (uint8_t i = 0; i < sizeof(regs); ++i)
        Write6845(0x3D4, i, regs[i]);
    M::Out(0x3D8, 0x29);
    M::RunFor(40);
    const VgaDrawState& draw = vga_state.draw;
    ASSERT_GT(draw.hdisplay_end_ms, 0.0);
    RunToFramePoint(20 * draw.line_period_ms + draw.hdisplay_end_ms / 2);
    M::Out(0x3DC, 0);
    const uint16_t h = uint16_t(draw.row_stride / 2);
    const uint16_t expected = uint16_t(10 * h + h / 2);
    const uint16_t latched = uint16_t(Read6845(0x3D4, 0x10) << 8 | Read6845(0x3D4, 0x11));
    EXPECT_NEAR(latched, expected, 1);
    M::RunFor(3);
    M::Out(0x3DC, 0);
    EXPECT_EQ(vga_state.crtc6845.light_pen, latched) << "latched until 3DBh";
    M::Out(0x3DB, 0);
    M::Out(0x3DC, 0);
    EXPECT_NE(vga_state.crtc6845.light_pen, latched);

    // No display time in a line (R1 = 0; the display set-up keeps the last
    // good picture, so the drawing record is set as such a frame has it): the
    // latch has no horizontal part and does not fault.
    vga_state.draw.hdisplay_end_ms = 0.0;
    M::RunFor(0.5);
    M::Out(0x3DB, 0);
    M::Out(0x3DC, 0);
    EXPECT_EQ(vga_state.crtc6845.light_pen % h, 0);
}

TEST(PreVgaRegisters, CgaModeControlPicksTheModeType)
{
    struct Case {
        uint8_t mode_control;
        uint8_t composite;
        VgaModeType type;
    };
    const Case cases[] = {
        {0x29, COMPOSITE_AUTO, VMODE_TANDY_TEXT},
        {0x1E, COMPOSITE_AUTO, VMODE_TANDY2}, // colour burst off
        {0x1E, COMPOSITE_ON, VMODE_CGA_COMPOSITE},
        {0x1A, COMPOSITE_AUTO, VMODE_CGA_COMPOSITE},
        {0x1A, COMPOSITE_OFF, VMODE_TANDY2},
        {0x0A, COMPOSITE_AUTO, VMODE_TANDY4},
        {0x0A, COMPOSITE_ON, VMODE_CGA_COMPOSITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << std::hex << int(c.mode_control) << " " << int(c.composite));
        VgaMachine machine(MACHINE_CGA);
        prevga_display.composite_mode = c.composite;
        M::Out(0x3D8, c.mode_control);
        EXPECT_EQ(vga_state.mode, c.type);
        EXPECT_EQ(vga_state.attr.disabled, 0) << "video enabled";
    }
    prevga_display.composite_mode = COMPOSITE_AUTO;
    VgaMachine machine(MACHINE_CGA);
    M::Out(0x3D8, 0x21); // video off
    EXPECT_EQ(vga_state.attr.disabled, 1);
    EXPECT_EQ(vga_state.blink_enabled, 1u);
}

TEST(PreVgaRegisters, CgaColorSelectFillsTheTables)
{
    struct Case {
        uint8_t mode_control;
        uint8_t select;
        std::array<uint8_t, 4> colors;
        uint8_t overscan;
    };
    const Case cases[] = {
        {0x0A, 0x30, {0, 11, 13, 15}, 0},
        {0x0E, 0x30, {0, 11, 12, 15}, 0}, // black and white
        {0x0A, 0x01, {1, 2, 4, 6}, 1},
        {0x0A, 0x14, {4, 10, 12, 14}, 4},
        {0x0A, 0x21, {1, 3, 5, 7}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.mode_control) << " " << int(c.select));
        VgaMachine machine(MACHINE_CGA);
        M::Out(0x3D8, c.mode_control);
        M::Out(0x3D9, c.select);
        EXPECT_EQ(Cga4Colors(), c.colors);
        EXPECT_EQ(vga_state.attr.overscan_color, c.overscan);
        EXPECT_EQ(vga_state.cga.border_color, c.overscan);
    }
    VgaMachine machine(MACHINE_CGA);
    M::Out(0x3D8, 0x1E);
    M::Out(0x3D9, 0x3C);
    EXPECT_EQ(vga_cga2_table[0x5], 0x0C000C00u) << "pixels 0101: black, colour C";
}

TEST(PreVgaRegisters, TandyPagesAndRowBanks)
{
    VgaMachine machine(MACHINE_TANDY);
    M::Out(0x3DF, 0xC4);
    EXPECT_EQ(vga_state.cga.row_bank_mask, 3);
    EXPECT_EQ(vga_state.cga.draw_page, 4);
    EXPECT_EQ(vga_state.cga.cpu_page, 0);
    EXPECT_EQ(vga_state.cga.row_bank_shift, 13);
    EXPECT_EQ(vga_state.cga.address_mask, 0x1FFFu);

    M::Out(0x3DF, 0x3F); // pages 7 and 7, no bit 7
    EXPECT_EQ(vga_state.cga.row_bank_mask, 0);
    EXPECT_EQ(vga_state.cga.draw_page, 7);
    EXPECT_EQ(vga_state.cga.cpu_page, 7);
    EXPECT_EQ(vga_state.cga.address_mask, ~uint64_t(0)) << "text: no row banking";

    M::Out(0x3DF, 0x09); // cpu page 1, draw page 1
    EXPECT_EQ(vga_state.cga.draw_base, vga_state.cga.cpu_base);
    ExpectWindowWritesReachRam();

    M::Out(0x3DA, 0x05); // memory mode bit 0: display video memory, no banks
    M::Out(0x3DE, 0x01);
    EXPECT_EQ(vga_state.cga.row_bank_shift, 0);
    EXPECT_EQ(vga_state.cga.address_mask, ~uint64_t(0));
}

TEST(PreVgaRegisters, TandyModesAndPalette)
{
    struct Case {
        uint8_t mode_control_2;
        uint8_t mode_control;
        VgaModeType type;
    };
    const Case cases[] = {
        {0x00, 0x29, VMODE_TANDY_TEXT},
        {0x10, 0x1B, VMODE_TANDY16},
        {0x08, 0x1B, VMODE_TANDY4},
        {0x00, 0x1A, VMODE_TANDY2},
        {0x00, 0x0A, VMODE_TANDY4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << std::hex << int(c.mode_control_2) << " " << int(c.mode_control));
        VgaMachine machine(MACHINE_TANDY);
        M::Out(0x3DA, 0x03);
        M::Out(0x3DE, c.mode_control_2);
        M::Out(0x3D8, c.mode_control);
        EXPECT_EQ(vga_state.mode, c.type);
    }

    VgaMachine machine(MACHINE_TANDY);
    for (uint8_t i = 0; i < 16; ++i) { // palette entry i shows colour 15 - i
        M::Out(0x3DA, uint8_t(0x10 + i));
        M::Out(0x3DE, uint8_t(0xF0 | (15 - i)));
    }
    EXPECT_EQ(vga_state.attr.palette[3], 12) << "four bits kept";
    M::Out(0x3DA, 0x01);
    M::Out(0x3DE, 0x0F); // palette mask
    M::Out(0x3D8, 0x0A); // 4 colours through the CGA-style palette
    M::Out(0x3D9, 0x30); // background 0, bright cyan/magenta/white: entries 11, 13, 15
    EXPECT_EQ(Cga4Colors(), (std::array<uint8_t, 4> {15, 4, 2, 0}));
    M::Out(0x3DA, 0x01);
    M::Out(0x3DE, 0x03); // the mask keeps entries 0-3
    EXPECT_EQ(Cga4Colors(), (std::array<uint8_t, 4> {15, 12, 14, 12}));
    M::Out(0x3DA, 0x03);
    M::Out(0x3DE, 0x08); // 4 colours straight from palette entries 0-3
    EXPECT_EQ(Cga4Colors(), (std::array<uint8_t, 4> {15, 14, 13, 12}));

    M::Out(0x3DA, 0x02);
    M::Out(0x3DE, 0x06);
    EXPECT_EQ(vga_state.cga.border_color, 6);
    M::Out(0x3DA, 0x07); // no register 7
    M::Out(0x3DE, 0x55);
    M::Out(0x3DA, 0x00); // register 0 is the PCjr's only
    M::Out(0x3DE, 0x00);
    EXPECT_EQ(vga_state.cga.cga_mode_control, 0x0A);
}

TEST(PreVgaRegisters, PcjrFlipFlopAndPages)
{
    VgaMachine machine(MACHINE_PCJR);
    EXPECT_EQ(vga_state.cga.draw_page, 7) << "start-up page register 3Fh";
    EXPECT_EQ(vga_state.cga.cpu_page, 7);
    M::In(0x3DA);
    M::Out(0x3DA, 0x00); // index: mode control 1
    EXPECT_EQ(vga_state.cga.pcjr_flipflop, 1);
    M::Out(0x3DA, 0x1B); // 16 colours, video on
    EXPECT_EQ(vga_state.cga.pcjr_flipflop, 0);
    EXPECT_EQ(vga_state.mode, VMODE_TANDY16);
    EXPECT_EQ(vga_state.cga.cga_mode_control, 0x1B);

    M::Out(0x3DA, 0x02); // index of the border colour, then a read: index again
    M::In(0x3DA);
    EXPECT_EQ(vga_state.cga.pcjr_flipflop, 0);
    M::Out(0x3DA, 0x03);
    M::Out(0x3DA, 0x08); // mode control 2 bit 3 with 4-colour graphics: 2 colours
    M::Out(0x3DA, 0x00);
    M::Out(0x3DA, 0x0A);
    EXPECT_EQ(vga_state.mode, VMODE_TANDY2);
    M::Out(0x3DA, 0x12); // index 12h with bit 4: the palette is being loaded
    EXPECT_NE(vga_state.attr.disabled & 0x02, 0);
    M::Out(0x3DA, 0x05);
    EXPECT_EQ(vga_state.attr.palette[2], 5);

    M::Out(0x3DF, 0xF6); // mode 9's page register
    EXPECT_EQ(vga_state.cga.draw_page, 6);
    EXPECT_EQ(vga_state.cga.cpu_page, 6);
    EXPECT_EQ(vga_state.cga.draw_base, MEM_HostRange(0x18000, 0x8000));
    EXPECT_EQ(vga_state.cga.cpu_base, MEM_HostRange(0x18000, 0x8000));
    MEM_WriteWord(0xB8000, 0xBEEF);
    EXPECT_EQ(MEM_ReadWord(0x18000), 0xBEEF);
    ExpectWindowWritesReachRam();
}

TEST(PreVgaRegisters, CompositeKeyCyclesAndLogs)
{
    VgaMachine machine(MACHINE_CGA);
    prevga_display.composite_mode = COMPOSITE_AUTO;
    M::Out(0x3D8, 0x1E); // 640 pixels, colour burst off
    ASSERT_EQ(vga_state.mode, VMODE_TANDY2);
    const VgaModeType after[3] = {VMODE_CGA_COMPOSITE, VMODE_TANDY2, VMODE_TANDY2};
    const char* logs[3] = {"on", "off", "auto"};
    for (int press = 0; press < 3; ++press) {
        SCOPED_TRACE(press);
        testing::internal::CaptureStdout();
        VGA_CompositeOutputKey(true);
        VGA_CompositeOutputKey(false);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
            std::string("Composite output: ") + logs[press] + "\n");
        EXPECT_EQ(vga_state.mode, after[press]);
    }
    EXPECT_EQ(prevga_display.composite_mode, COMPOSITE_AUTO);
}

TEST(PreVgaRegisters, HerculesPaletteKey)
{
    VgaMachine machine(MACHINE_HERCULES);
    prevga_display.herc_palette = 0;
    const uint8_t expected[4][3] = {{52, 32, 0}, {0, 38, 0}, {42, 42, 42}, {52, 32, 0}};
    for (const auto& rgb : expected) {
        VGA_HerculesPaletteKey(true);
        VGA_HerculesPaletteKey(false);
        EXPECT_EQ(vga_state.dac.rgb[7].red, rgb[0]);
        EXPECT_EQ(vga_state.dac.rgb[7].green, rgb[1]);
        EXPECT_EQ(vga_state.dac.rgb[7].blue, rgb[2]);
        EXPECT_EQ(vga_state.dac.attr_to_dac[1], 7);
    }
    EXPECT_EQ(vga_state.dac.rgb[15].red, 63);
    EXPECT_EQ(vga_state.dac.rgb[15].green, 52);
    prevga_display.herc_palette = 0;
}

} // namespace
