// The EGA and VGA register files through the port registry: the attribute
// flip-flop and palette ownership, CRTC write protection and the re-setup
// rules, the port ranges that follow the miscellaneous output, the input
// status registers on the emulated clock, the EGA's write-only groups and the
// values derived at write time. Register behaviour follows the IBM VGA and EGA
// Technical References.
#include <gtest/gtest.h>

#include "machine/memory.h"
#include "machine/paging.h"
#include "machine/pic_events.h"
#include "support/vga_machine.h"
#include "video/svga_hooks.h"
#include "video/vga_memory.h"
#include "video/vga_state.h"

namespace {

using M = VgaMachine;

TEST(VgaRegisters, AttributePortAlternatesIndexAndData)
{
    VgaMachine machine;
    M::Out(0x3C2, 0x67); // input status 1 at 3DAh
    M::In(0x3DA);
    M::Out(0x3C0, 0x30); // index 10h, display owns the palette
    EXPECT_EQ(M::In(0x3C0), 0x30) << "reading the index leaves the flip-flop alone";
    M::Out(0x3C0, 0x41);
    EXPECT_EQ(vga_state.attr.mode_control, 0x41);
    M::Out(0x3C0, 0x33); // a third write is an index again
    EXPECT_EQ(M::In(0x3C0), 0x33);
    M::Out(0x3C0, 0x05);
    EXPECT_EQ(vga_state.attr.horizontal_pel_panning, 0x05);

    // An input status 1 read between index and data turns the data into an
    // index: 41h selects palette register 1 with the CPU owning the palette.
    M::Out(0x3C0, 0x30);
    M::In(0x3DA);
    M::Out(0x3C0, 0x41);
    EXPECT_EQ(vga_state.attr.mode_control, 0x41);
    EXPECT_EQ(M::In(0x3C0), 0x01);
    M::Out(0x3C0, 0x2A);
    EXPECT_EQ(vga_state.attr.palette[1], 0x2A);
}

TEST(VgaRegisters, PaletteTakesWritesOnlyWhileTheCpuOwnsIt)
{
    VgaMachine machine;
    M::Out(0x3C2, 0x67);
    M::WriteAttr(0x01, 0x11);
    ASSERT_EQ(vga_state.attr.palette[1], 0x11);

    M::WriteAttr(0x21, 0x3F); // bit 5 set: the display owns the palette
    EXPECT_EQ(vga_state.attr.palette[1], 0x11);
    EXPECT_EQ(vga_state.attr.disabled & VGA_ATTR_CPU_OWNS_PALETTE, 0);
    EXPECT_EQ(M::ReadAttr(0x21), 0x11);

    M::WriteAttr(0x01, 0x7F); // bit 5 clear: taken, 6 bits kept, picture blank
    EXPECT_EQ(vga_state.attr.palette[1], 0x3F);
    EXPECT_NE(vga_state.attr.disabled & VGA_ATTR_CPU_OWNS_PALETTE, 0);
    M::In(0x3DA);
    M::Out(0x3C0, 0x20);
    EXPECT_EQ(vga_state.attr.disabled & VGA_ATTR_CPU_OWNS_PALETTE, 0);
}

TEST(VgaRegisters, ProtectedCrtcRegistersStillPassLineCompareBit8)
{
    VgaMachine machine;
    M::Out(0x3C2, 0x67);
    for (uint8_t i = 0; i <= 7; ++i)
        M::WriteCrtc(i, 0x11 * (i + 1) & 0xEF);
    M::WriteCrtc(0x11, 0x80); // protect 00h-07h
    EXPECT_TRUE(vga_state.crtc.read_only);
    for (uint8_t i = 0; i <= 6; ++i) {
        M::WriteCrtc(i, 0x00);
        EXPECT_EQ(M::ReadCrtc(i), 0x11 * (i + 1) & 0xEF) << "register " << int(i);
    }
    M::WriteCrtc(0x07, 0x10);
    EXPECT_EQ(M::ReadCrtc(0x07), 0x88 & 0xEF) << "the overflow register keeps its value";
    EXPECT_EQ(vga_state.config.line_compare & 0x100, 0x100u);

    M::WriteCrtc(0x11, 0x00);
    EXPECT_FALSE(vga_state.crtc.read_only);
    M::WriteCrtc(0x01, 0x4F);
    EXPECT_EQ(M::ReadCrtc(0x01), 0x4F);
}

// A nudge of the vertical display end by one or two lines postpones the
// pending re-setup to 150 ms; a real change waits the usual 50 ms.
TEST(VgaRegisters, SmallDisplayEndChangePostponesTheSetup)
{
    struct Case {
        uint8_t new_value;
        bool other_change_pending;
        double setup_after_ms;
    };
    const Case cases[]
        = {{0x8E, true, 160}, {0x8E, false, 150}, {0x5F, true, 50}, {0x5F, false, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
            << "to " << int(c.new_value) << ", pending " << c.other_change_pending);
        VgaMachine machine;
        M::SetTextMode(); // display end 8Fh
        M::RunFor(60);
        ASSERT_EQ(vga_state.setup_pending, 0);
        double written_at = 0;
        if (c.other_change_pending) {
            M::WriteCrtc(0x15, 0x97); // a re-setup due in 50 ms
            M::RunFor(10);
            written_at = 10;
        }
        M::WriteCrtc(0x12, c.new_value);
        EXPECT_EQ(vga_state.crtc.vertical_display_end, c.new_value);
        M::RunFor(c.setup_after_ms - written_at - 0.1);
        EXPECT_EQ(vga_state.setup_pending, 1);
        M::RunFor(0.2);
        EXPECT_EQ(vga_state.setup_pending, 0);
        EXPECT_EQ(M::TakePendingSetups(), 0);
    }
}

TEST(VgaRegisters, MiscOutputMovesCrtcAndStatusPorts)
{
    struct Case {
        uint8_t misc;
        uint32_t crtc_base, other_base;
    };
    const Case cases[] = {{0x67, 0x3D4, 0x3B4}, {0x66, 0x3B4, 0x3D4}, {0x67, 0x3D4, 0x3B4}};
    VgaMachine machine;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.misc));
        M::Out(0x3C2, c.misc);
        EXPECT_EQ(M::In(0x3CC), c.misc);
        M::Out(c.crtc_base, 0x0E);
        M::Out(c.crtc_base + 1, c.misc);
        EXPECT_EQ(vga_state.crtc.cursor_location_high, c.misc);
        EXPECT_EQ(M::In(c.crtc_base + 1), c.misc);
        M::Out(c.other_base, 0x0F);
        M::Out(c.other_base + 1, 0x99);
        EXPECT_EQ(vga_state.crtc.index, 0x0E) << "the other range is not decoded";
        EXPECT_EQ(M::In(c.other_base + 1), 0xFF);
        // Input status 1 answers in the chosen range and resets the flip-flop.
        vga_state.attr.flip_flop = 1;
        EXPECT_EQ(M::In(c.other_base + 6), 0xFF);
        EXPECT_EQ(vga_state.attr.flip_flop, 1);
        EXPECT_EQ(M::In(c.crtc_base + 6) & 0xF6, 0);
        EXPECT_EQ(vga_state.attr.flip_flop, 0);
    }
}

TEST(VgaRegisters, EgaGroupsAreWriteOnlyAndItsCrtcHasMirrors)
{
    VgaMachine machine(MACHINE_EGA);
    M::WriteGfx(0x08, 0x5A);
    EXPECT_EQ(vga_state.gfx.bit_mask, 0x5A);
    EXPECT_EQ(M::In(0x3CF), 0xFF);
    EXPECT_EQ(M::In(0x3CE), 0xFF);
    M::WriteSeq(0x02, 0x05);
    EXPECT_EQ(vga_state.seq.map_mask, 0x05);
    EXPECT_EQ(M::In(0x3C5), 0xFF);
    EXPECT_EQ(M::In(0x3C1), 0xFF);
    EXPECT_EQ(M::In(0x3C8), 0x10);
    EXPECT_EQ(M::In(0x3C9), 0xFF) << "no DAC";

    M::Out(0x3C2, 0x01);
    for (uint32_t index_port : {0x3D0u, 0x3D2u, 0x3D4u, 0x3D6u}) {
        SCOPED_TRACE(index_port);
        M::Out(index_port, 0x0C);
        M::Out(index_port + 1, uint8_t(index_port));
        EXPECT_EQ(vga_state.crtc.start_address_high, uint8_t(index_port));
    }
    M::Out(0x3C2, 0x00);
    M::Out(0x3B2, 0x0D);
    M::Out(0x3B3, 0x42);
    EXPECT_EQ(vga_state.crtc.start_address_low, 0x42);
    M::Out(0x3D4, 0x0C);
    EXPECT_EQ(vga_state.crtc.index, 0x0D) << "colour range detached";
    EXPECT_EQ(vga_state.config.display_start, 0xD642u);

    // The EGA has no colour select and no mode-control bits above 4.
    M::WriteAttr(0x14, 0x0F);
    EXPECT_EQ(vga_state.attr.color_select, 0);
    M::WriteAttr(0x10, 0xE1);
    EXPECT_EQ(vga_state.attr.mode_control, 0x01);
}

TEST(VgaRegisters, InputStatusFollowsTheEmulatedFrame)
{
    VgaMachine machine;
    M::Out(0x3C2, 0x67);
    M::RunFor(6);
    // A frame as the display timing would lay it out: 1 ms lines, blanking
    // from 0.8 to 0.95 ms of each, display end at 10 ms, retrace 11-12 ms.
    VgaDrawState& draw = vga_state.draw;
    draw.frame_start_ms = PIC_Now();
    draw.line_period_ms = 1.0;
    draw.hblank_start_ms = 0.8;
    draw.hblank_end_ms = 0.95;
    draw.display_end_ms = 10.0;
    draw.vretrace_start_ms = 11.0;
    draw.vretrace_end_ms = 12.0;
    struct Case {
        double at_ms;
        uint8_t status;
    };
    const Case cases[] = {{0.5, 0x00}, {3.9, 0x01}, {4.0, 0x00}, {9.5, 0x00}, {10.2, 0x01},
        {11.1, 0x09}, {11.9, 0x09}, {12.1, 0x01}, {13.9, 0x01}};
    double now = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at_ms);
        M::RunFor(c.at_ms - now);
        now = c.at_ms;
        EXPECT_EQ(M::In(0x3DA), c.status);
    }
}

TEST(VgaRegisters, InputStatusZeroShowsTheRetraceInterrupt)
{
    VgaMachine vga;
    EXPECT_EQ(M::In(0x3C2), 0x70);
    vga_state.vretrace_irq_pending = 1;
    EXPECT_EQ(M::In(0x3C2), 0xF0);
    M::Out(0x3C2, 0x67);
    M::WriteCrtc(0x11, 0x10); // bit 4 set keeps the request
    EXPECT_EQ(vga_state.vretrace_irq_pending, 1);
    M::WriteCrtc(0x11, 0x00);
    EXPECT_EQ(vga_state.vretrace_irq_pending, 0);
}

TEST(VgaRegisters, EgaSwitchSenseFollowsTheClockSelect)
{
    VgaMachine ega(MACHINE_EGA);
    const uint8_t expected[4] = {0x1F, 0x0F, 0x0F, 0x1F};
    for (uint8_t clock = 0; clock < 4; ++clock) {
        M::Out(0x3C2, uint8_t(clock << 2));
        EXPECT_EQ(M::In(0x3C2), expected[clock]) << int(clock);
    }
}

TEST(VgaRegisters, PelPanningDependsOnTheMode)
{
    struct Case {
        void (*set_mode)();
        uint8_t mode_control; // attribute 10h, written after the mode
        uint8_t value;
        uint8_t panning;
    };
    const Case cases[] = {
        {M::SetTextMode, 0x0C, 0x08, 0}, // nine-dot text: 8 is the first dot
        {M::SetTextMode, 0x0C, 0x03, 4},
        {M::SetTextMode, 0x08, 0x03, 3},
        {M::SetChain4Mode, 0x41, 0x06, 3}, // 256 colours pan in pixel pairs
        {M::SetPlanarMode, 0x01, 0x0F, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode_control) << " " << int(c.value));
        VgaMachine machine;
        c.set_mode();
        M::WriteAttr(0x30, c.mode_control);
        M::WriteAttr(0x33, c.value);
        EXPECT_EQ(vga_state.config.pel_panning, c.panning);
        EXPECT_EQ(vga_state.attr.horizontal_pel_panning, c.value & 0x0F);
    }

    // Switching nine-dot characters on in text mode re-derives the panning.
    VgaMachine machine;
    M::SetTextMode();
    M::WriteAttr(0x30, 0x08);
    M::WriteAttr(0x33, 0x02);
    EXPECT_EQ(vga_state.config.pel_panning, 2);
    M::WriteAttr(0x30, 0x0C);
    EXPECT_EQ(vga_state.config.pel_panning, 3);
}

TEST(VgaRegisters, CrtcWritesKeepAddressesAndRowLayoutCurrent)
{
    VgaMachine machine;
    M::Out(0x3C2, 0x67);
    VgaConfig& config = vga_state.config;
    config.display_start = 0x12345678; // bits 24 and up were set by a chip
    M::WriteCrtc(0x0C, 0xAB);
    EXPECT_EQ(config.display_start, 0x34AB78u);
    M::WriteCrtc(0x0D, 0xCD);
    EXPECT_EQ(config.display_start, 0x34ABCDu);
    M::WriteCrtc(0x0E, 0x07);
    M::WriteCrtc(0x0F, 0xD0);
    EXPECT_EQ(config.cursor_address, 0x07D0u);

    M::WriteCrtc(0x18, 0x55);
    M::WriteCrtc(0x07, 0x10);
    M::WriteCrtc(0x09, 0x40);
    EXPECT_EQ(config.line_compare, 0x355u);
    M::WriteCrtc(0x09, 0x00);
    M::WriteCrtc(0x18, 0xFF);
    EXPECT_EQ(config.line_compare, 0x1FFu);

    config.scan_length = 0x1300;
    M::WriteCrtc(0x13, 0x28);
    EXPECT_EQ(config.scan_length, 0x328u);

    struct Addressing {
        uint8_t underline, mode_control, shift;
    };
    for (const Addressing& a :
        {Addressing {0x20, 0xA3, 2}, Addressing {0x00, 0xE3, 0}, Addressing {0x00, 0xA3, 1}}) {
        M::WriteCrtc(0x14, a.underline);
        M::WriteCrtc(0x17, a.mode_control);
        EXPECT_EQ(config.address_shift, a.shift) << int(a.underline) << " " << int(a.mode_control);
    }

    // Mode control bits 0-1 clear: CGA-style rows from four 8 KB banks.
    M::WriteCrtc(0x17, 0xA0);
    EXPECT_EQ(vga_state.cga.row_bank_mask, 3);
    EXPECT_EQ(vga_state.cga.row_bank_shift, 13);
    EXPECT_EQ(vga_state.cga.address_mask, 0x1FFFu);
    M::WriteCrtc(0x17, 0xA3);
    EXPECT_EQ(vga_state.cga.row_bank_mask, 0);
    EXPECT_EQ(vga_state.cga.address_mask, ~uint64_t(0));

    M::WriteCrtc(0x08, 0x6A);
    EXPECT_EQ(config.hlines_skip, 0x0A);
    EXPECT_EQ(config.bytes_skip, 3);
    M::WriteCrtc(0x0A, 0x2D);
    EXPECT_EQ(vga_state.text_cursor.first_line, 0x0D);
    EXPECT_EQ(vga_state.text_cursor.visible, 0) << "bit 5 hides the VGA's cursor";
    M::WriteCrtc(0x0B, 0x6F);
    EXPECT_EQ(vga_state.text_cursor.last_line, 0x0F);
    EXPECT_EQ(vga_state.text_cursor.skew, 3);
}

// On a plain VGA in its planar and 256-colour modes a new character height
// takes effect at once; only the scan doubling asks for a re-setup.
TEST(VgaRegisters, MaximumScanLineOfAPlainVga)
{
    {
        VgaMachine machine;
        M::SetChain4Mode();
        M::RunFor(60);
        ASSERT_EQ(vga_state.setup_pending, 0);
        M::WriteCrtc(0x09, 0x43);
        EXPECT_EQ(vga_state.draw.scanlines_per_row, 4u);
        EXPECT_EQ(vga_state.setup_pending, 0);
        M::WriteCrtc(0x09, 0xC3);
        EXPECT_EQ(vga_state.draw.scanlines_per_row, 8u);
        EXPECT_EQ(vga_state.setup_pending, 0);
        M::WriteCrtc(0x09, 0xE3);
        EXPECT_EQ(vga_state.setup_pending, 1);
    }
    // Text mode: any change but bit 6 re-sets the display.
    VgaMachine text;
    M::SetTextMode();
    M::RunFor(60);
    M::WriteCrtc(0x09, 0x0F);
    EXPECT_EQ(vga_state.setup_pending, 0);
    M::WriteCrtc(0x09, 0x4F);
    EXPECT_EQ(vga_state.setup_pending, 0) << "bit 6 is the line compare's bit 9";
    M::WriteCrtc(0x09, 0x4E);
    EXPECT_EQ(vga_state.setup_pending, 1);
}

TEST(VgaRegisters, SequencerDerivesMasksFontsAndScreenOff)
{
    {
        VgaMachine machine;
        M::WriteSeq(0x02, 0xF5);
        EXPECT_EQ(M::ReadSeq(0x02), 0x05);
        EXPECT_EQ(vga_state.config.full_map_mask, 0x00FF00FFu);
        EXPECT_EQ(vga_state.config.full_not_map_mask, 0xFF00FF00u);

        // Character map select 2Dh: table 0 (map B) from bits 4, 1, 0, table 1
        // (map A) from bits 5, 3, 2; the high bit picks the odd 8 KB block.
        M::WriteSeq(0x03, 0x2D);
        EXPECT_EQ(vga_state.font_table[0], vga_state.font_memory + 2 * VGA_FONT_BLOCK_SIZE);
        EXPECT_EQ(vga_state.font_table[1], vga_state.font_memory + 7 * VGA_FONT_BLOCK_SIZE);

        M::SetTextMode();
        M::RunFor(60);
        M::WriteSeq(0x01, 0x20);
        EXPECT_NE(vga_state.attr.disabled & VGA_ATTR_SCREEN_OFF, 0);
        EXPECT_EQ(vga_state.setup_pending, 0) << "screen off only blanks";
        M::WriteSeq(0x01, 0x00);
        EXPECT_EQ(vga_state.attr.disabled & VGA_ATTR_SCREEN_OFF, 0);
        M::WriteSeq(0x01, 0x01);
        EXPECT_EQ(vga_state.setup_pending, 1) << "8-dot characters change the timing";
    }
    VgaMachine ega(MACHINE_EGA);
    M::WriteSeq(0x03, 0x2D); // the EGA uses bits 0-3 only, blocks 16 KB apart
    EXPECT_EQ(vga_state.font_table[0], vga_state.font_memory + 2 * VGA_FONT_BLOCK_SIZE);
    EXPECT_EQ(vga_state.font_table[1], vga_state.font_memory + 6 * VGA_FONT_BLOCK_SIZE);
}

TEST(VgaRegisters, GraphicsRegistersKeepTheirWidthAndDerivedValues)
{
    struct Case {
        uint8_t index, written, read_back;
    };
    const Case cases[]
        = {{0x00, 0xF9, 0x09}, {0x01, 0xF6, 0x06}, {0x02, 0xFA, 0x0A}, {0x03, 0xFB, 0xFB},
            {0x04, 0xFE, 0x02}, {0x05, 0x0B, 0x0B}, {0x07, 0xF3, 0x03}, {0x08, 0x81, 0x81}};
    VgaMachine machine;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.index));
        M::WriteGfx(c.index, c.written);
        EXPECT_EQ(M::ReadGfx(c.index), c.read_back);
    }
    M::Out(0x3CE, 0xF5);
    EXPECT_EQ(M::In(0x3CE), 0x05) << "the index has 4 bits";

    const VgaConfig& config = vga_state.config;
    EXPECT_EQ(config.full_set_reset, 0xFF0000FFu);
    EXPECT_EQ(config.full_enable_set_reset, 0x00FFFF00u);
    EXPECT_EQ(config.full_not_enable_set_reset, 0xFF0000FFu);
    EXPECT_EQ(config.full_enable_and_set_reset, 0u);
    EXPECT_EQ(config.color_compare, 0x0A);
    EXPECT_EQ(config.data_rotate, 3);
    EXPECT_EQ(config.raster_op, 3);
    EXPECT_EQ(config.read_map_select, 2);
    EXPECT_EQ(config.write_mode, 3);
    EXPECT_EQ(config.read_mode, 1);
    EXPECT_EQ(config.color_dont_care, 0x03);
    EXPECT_EQ(config.full_bit_mask, 0x81818181u);
    M::WriteGfx(0x01, 0x09);
    EXPECT_EQ(config.full_enable_and_set_reset, 0xFF0000FFu);
}

TEST(VgaRegisters, MemoryMapWriteRemapsEvenWhenUnchanged)
{
    VgaMachine machine;
    M::SetTextMode();
    MEM_ReadByte(0xB8000);
    ASSERT_NE(PAGING_ReadHostPointer(0xB8000), nullptr);
    M::WriteGfx(0x06, 0x0E);
    EXPECT_EQ(PAGING_ReadHostPointer(0xB8000), nullptr) << "TLB flushed";
    EXPECT_EQ(vga_window_base_page, 0xB8u);
}

namespace hooks {
    uint32_t last_index, last_value, calls;
    void Write(uint32_t index, uint32_t value, uint32_t)
    {
        last_index = index;
        last_value = value;
        ++calls;
    }
    uint32_t Read(uint32_t index, uint32_t)
    {
        return index ^ 0x5A;
    }
} // namespace hooks

TEST(VgaRegisters, IndexesAboveTheStandardRangeGoToTheChip)
{
    VgaMachine machine;
    M::Out(0x3C2, 0x67);
    struct Group {
        uint32_t index_port, data_port;
        uint8_t index;
    };
    const Group groups[] = {{0x3D4, 0x3D5, 0x19}, {0x3C4, 0x3C5, 0x05}, {0x3CE, 0x3CF, 0x09}};
    for (const Group& g : groups) {
        SCOPED_TRACE(g.index_port);
        M::Out(g.index_port, g.index);
        M::Out(g.data_port, 0x77); // ignored without a chip
        EXPECT_EQ(M::In(g.data_port), 0);
    }
    EXPECT_EQ(M::ReadAttr(0x35), 0);

    svga_chip_hooks.write_crtc_ext = hooks::Write;
    svga_chip_hooks.read_crtc_ext = hooks::Read;
    svga_chip_hooks.write_seq_ext = hooks::Write;
    svga_chip_hooks.read_seq_ext = hooks::Read;
    svga_chip_hooks.write_gfx_ext = hooks::Write;
    svga_chip_hooks.read_gfx_ext = hooks::Read;
    svga_chip_hooks.write_attr_ext = hooks::Write;
    svga_chip_hooks.read_attr_ext = hooks::Read;
    for (const Group& g : groups) {
        SCOPED_TRACE(g.index_port);
        M::Out(g.index_port, g.index);
        M::Out(g.data_port, 0x77);
        EXPECT_EQ(hooks::last_index, g.index);
        EXPECT_EQ(hooks::last_value, 0x77u);
        EXPECT_EQ(M::In(g.data_port), g.index ^ 0x5A);
    }
    M::WriteAttr(0x36, 0x12);
    EXPECT_EQ(hooks::last_index, 0x16u);
    EXPECT_EQ(M::ReadAttr(0x36), 0x16 ^ 0x5A);
    EXPECT_EQ(hooks::calls, 4u);
    svga_chip_hooks = SvgaChipHooks {};
}

} // namespace
