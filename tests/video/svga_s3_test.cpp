// The S3 Trio64's extended registers through the CRTC and sequencer ports, as
// a guest programs them (S3 Trio32/Trio64 data book): the register locks, the
// three views of the bank, the hardware cursor's colour stacks and pattern
// address, the PLL registers and the dot clock, the memory configuration and
// the linear window, and which BIOS modes fit into 2 MB.
#include "video/svga_s3.h"

#include <gtest/gtest.h>

#include "machine/memory.h"
#include "support/vga_machine.h"
#include "video/svga_hooks.h"
#include "video/vga_drawers.h"
#include "video/vga_page_handlers.h"
#include "video/vga_state.h"

namespace {

using M = VgaMachine;

// An S3 card with the CRTC at 3D4h.
class S3Card : public ::testing::Test {
protected:
    // The machine member is built before this body runs, so the port write already reaches the
    // card. Bit 0 of 63h selects the colour CRTC ports, and bits 2-3 leave clock select 0.
    S3Card() { M::Out(0x3C2, 0x63); }
    VgaMachine machine {MACHINE_VGA, CARD_S3};
};

// 256 colours over all of memory: CR31 bit 3 makes mode 13h's registers a
// linear 8-bit mode, banked through a 64 KB window at A0000h.
void SetLinear8Mode()
{
    // The chain-4 registers come first and CR31 then turns them into the linear mode: 09h has bit
    // 3 set for the enhanced mapping. GR06 = 05h is graphics mode (bit 0) with 1 in the memory map
    // field (bits 2-3), the 64 KB window.
    M::SetChain4Mode();
    M::WriteCrtc(0x31, 0x09);
    M::WriteGfx(0x06, 0x05);
}

TEST_F(S3Card, IdentifiesItself)
{
    struct Case {
        uint8_t index;
        uint8_t value;
        const char* why;
    };
    const Case cases[] = {
        {0x2D, 0x88, "chip id high"},
        {0x2E, 0x11, "chip id low: Trio64"},
        {0x30, 0xE1, "chip id and revision"},
        {0x36, 0x9A, "memory configuration: 2 MB"},
        {0x37, 0x2B, "configuration 2"},
        {0x42, 0x0D, "mode control"},
        {0x4C, 0x00, "cursor start high: write-only"},
        {0x6F, 0x00, "an index without a register"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(M::ReadCrtc(c.index), c.value);
    }
    // Ten zeroed bytes for nine characters, so the last one stays the terminator that the string
    // comparison needs.
    char id[10] = {};
    for (int i = 0; i < 9; ++i)
        id[i] = char(MEM_ReadByte(0xC003F + i));
    EXPECT_STREQ(id, "S3 86C764");
}

TEST_F(S3Card, BankLowBitsNeedTheRegisterUnlock)
{
    // This write must leave no trace: had it been taken while CR38 was still closed, CR6A would
    // already show bank 5.
    M::WriteCrtc(0x35, 0x05);
    EXPECT_EQ(M::ReadCrtc(0x6A), 0x00) << "CR38 is not 48h: CR35 is locked";
    M::WriteCrtc(0x38, 0x48);
    M::WriteCrtc(0x35, 0x35);
    EXPECT_EQ(M::ReadCrtc(0x6A), 0x05);
    EXPECT_EQ(M::ReadCrtc(0x35), 0x35) << "bits 4-7 as written, bits 0-3 the bank";
    EXPECT_EQ(vga_state.banks.bank_read, 5);
    EXPECT_EQ(vga_state.banks.bank_write, 5);
    EXPECT_EQ(vga_state.banks.bank_write_offset, 5u * 65536);

    // 0Ch sets both of its bank bits, which adds 30h to the low nibble 5 chosen through CR35.
    M::WriteCrtc(0x51, 0x0C);
    EXPECT_EQ(M::ReadCrtc(0x6A), 0x35) << "CR51 bits 2-3 are bank bits 4-5";
    EXPECT_EQ(M::ReadCrtc(0x51), 0x0C);
    // Of FFh the bank keeps 7Fh. CR35 then shows Fh below its stored upper nibble 3, and CR51
    // shows bank bits 4-5 as 0Ch.
    M::WriteCrtc(0x6A, 0xFF);
    EXPECT_EQ(M::ReadCrtc(0x6A), 0x7F) << "a 7-bit bank";
    EXPECT_EQ(M::ReadCrtc(0x35), 0x3F);
    EXPECT_EQ(M::ReadCrtc(0x51), 0x0C) << "bank bits 6 has no place in CR51";
}

TEST_F(S3Card, ReadingTheCursorModeRestartsTheColourStacks)
{
    const S3HardwareCursor& cursor = vga_state.s3.hardware_cursor;
    // This write moves the stack off entry 0, and the read of CR45 must rewind it. Without the
    // rewind the four values below would start at entry 1, and entry 0 would end as 33h instead of
    // 44h.
    M::WriteCrtc(0x4A, 0x99); // somewhere in the stack
    M::ReadCrtc(0x45);
    for (uint8_t value : {0x11, 0x22, 0x33, 0x44})
        M::WriteCrtc(0x4A, value);
    EXPECT_EQ(cursor.fg_stack[0], 0x44) << "the fourth write is at entry 0 again";
    EXPECT_EQ(cursor.fg_stack[1], 0x22);
    EXPECT_EQ(cursor.fg_stack[2], 0x33);
    EXPECT_EQ(cursor.fg_stack[3], 0x00) << "entry 3 is never written";
    // After four writes over three entries the position is 1, so reads give 22h until CR45 is read
    // again and entry 0, 44h, comes back.
    EXPECT_EQ(M::ReadCrtc(0x4A), 0x22) << "a read does not move the stack";
    EXPECT_EQ(M::ReadCrtc(0x4A), 0x22);
    EXPECT_EQ(M::ReadCrtc(0x45), 0xA0) << "cursor off, with the fixed bits";
    EXPECT_EQ(M::ReadCrtc(0x4A), 0x44);
    M::WriteCrtc(0x4B, 0x55);
    EXPECT_EQ(cursor.bg_stack[0], 0x55) << "the background stack restarted too";
}

TEST_F(S3Card, CursorPatternMustEndInsideVideoMemory)
{
    const S3HardwareCursor& cursor = vga_state.s3.hardware_cursor;
    // The address counts KB and the pattern takes 1 KB, so 7FFh is the last start within 2 MB
    // (800h KB). The low byte goes in first because the limit is checked when the high byte is
    // written: 8FFh is too far and falls back to 0FFh.
    M::WriteCrtc(0x4D, 0xFF);
    M::WriteCrtc(0x4C, 0x07);
    EXPECT_EQ(cursor.start_address, 0x7FF) << "its last KB ends exactly at 2 MB";
    M::WriteCrtc(0x4C, 0x08);
    EXPECT_EQ(cursor.start_address, 0x0FF) << "beyond 2 MB: bits 8-11 cleared";
    M::WriteCrtc(0x4C, 0x07);
    M::WriteCrtc(0x4D, 0x12);
    EXPECT_EQ(cursor.start_address, 0x712) << "the low byte has no limit";
    // The offsets inside the pattern keep six bits: 7Fh becomes 3Fh and 41h becomes 01h.
    M::WriteCrtc(0x4E, 0x7F);
    M::WriteCrtc(0x4F, 0x41);
    EXPECT_EQ(cursor.x_offset, 0x3F);
    EXPECT_EQ(cursor.y_offset, 0x01);
    // CR46 holds the high part of the horizontal origin and CR47 its low byte, so 02h and 80h give
    // 280h.
    M::WriteCrtc(0x46, 0x02);
    M::WriteCrtc(0x47, 0x80);
    M::WriteCrtc(0x49, 0x30);
    EXPECT_EQ(cursor.origin_x, 0x280);
    EXPECT_EQ(M::ReadCrtc(0x46), 0x02);
    EXPECT_EQ(M::ReadCrtc(0x49), 0x30);
}

TEST_F(S3Card, PllRegistersBehindTheirUnlock)
{
    struct Read {
        uint8_t index;
        uint8_t value;
        const char* why;
    };
    const Read locked[] = {
        {0x1B, 0x1B, "from 1Bh on a locked read gives the index"},
        {0x30, 0x30, ""},
        {0x12, 0x00, "SR09-SR1A read 0"},
        {0x15, 0x00, ""},
        {0x05, 0x00, "below SR08: no register"},
    };
    // The value is one that would set n to 5 if the lock let it through, so the check after the
    // loop can tell an ignored write from a stored one.
    M::WriteSeq(0x12, 0x45);
    for (const Read& r : locked) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(M::ReadSeq(r.index), r.value);
    }
    EXPECT_EQ(vga_state.s3.clocks[3].n, 0) << "the locked write was ignored";

    M::WriteSeq(0x08, 0x06);
    EXPECT_EQ(M::ReadSeq(0x08), 0x06);
    // 45h is 10b in bits 5-6 and 00101b in bits 0-4, hence r = 2 and n = 5. SR13 keeps seven bits
    // for m, so C1h reads back as 41h.
    M::WriteSeq(0x12, 0x45);
    M::WriteSeq(0x13, 0xC1);
    EXPECT_EQ(M::ReadSeq(0x12), 0x45);
    EXPECT_EQ(M::ReadSeq(0x13), 0x41);
    EXPECT_EQ(vga_state.s3.clocks[3].n, 5);
    EXPECT_EQ(vga_state.s3.clocks[3].r, 2);
    EXPECT_EQ(vga_state.s3.clocks[3].m, 0x41);
    EXPECT_EQ(M::ReadSeq(0x1B), 0x00) << "unlocked, unknown indexes read 0";
}

TEST_F(S3Card, DotClockFromTheClockSelectAndThePll)
{
    struct Case {
        uint8_t misc;
        uint8_t pll_control;
        uint32_t hz;
        const char* why;
    };
    const Case cases[] = {
        {0x63, 0x00, 25175000, "select 0: the VGA's 25.175 MHz"},
        {0x67, 0x00, 28322000, "select 1: 28.322 MHz"},
        {0x6B, 0x00, 14318000, "select 2, never programmed: (0 + 2) x 14318 / (2 << 0)"},
        {0x6F, 0x00, 18920000, "select 3: m = 23h, n = 5, r = 2 -> 37 x 14318 / 28"},
        {0x63, 0x10, 12587500, "SR15 bit 4 halves the clock"},
    };
    // SR08 has to be opened before the other sequencer writes count. The PLL values are set once
    // for all rows, but only the row with clock select 3 uses them: 37 x 14318 / 28 is cut to
    // 18920 kHz.
    M::WriteSeq(0x08, 0x06);
    M::WriteSeq(0x12, 0x45);
    M::WriteSeq(0x13, 0x23);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        M::Out(0x3C2, c.misc);
        // SR15 is written for each row, together with the clock select, so no row depends on the
        // divider bit left by the one before.
        M::WriteSeq(0x15, c.pll_control);
        EXPECT_EQ(svga_chip_hooks.get_clock(), c.hz);
    }
}

TEST_F(S3Card, MemoryConfigurationChoosesTheChainFourLayout)
{
    M::SetChain4Mode();
    EXPECT_EQ(vga_state.mode, VMODE_VGA);
    EXPECT_TRUE(vga_state.config.compatible_chain4) << "CR31 bit 3 clear after reset";
    // In this layout the low two address bits pick the plane and the rest the planar address:
    // A0005h is plane 1 at 4, stored at 4 x 4 + 1 = 17.
    MEM_WriteByte(0xA0005, 0x12);
    EXPECT_EQ(vga_state.vmem.video_memory[17], 0x12) << "plane 1 of planar address 4";

    M::WriteCrtc(0x31, 0x39);
    EXPECT_EQ(vga_state.mode, VMODE_LIN8) << "enhanced mapping";
    EXPECT_FALSE(vga_state.config.compatible_chain4);
    EXPECT_EQ(vga_state.vmem.memory_wrap, S3_MEMORY_SIZE);
    EXPECT_EQ(vga_state.config.display_start, 0x30000u) << "bits 4-5: start bits 16-17";
    // The chain-4 layout would have put this byte at 4 x 4 + 2 = 18; the enhanced mapping leaves
    // it at 6.
    MEM_WriteByte(0xA0006, 0x34);
    EXPECT_EQ(vga_state.vmem.video_memory[6], 0x34) << "bytes in address order";

    M::WriteCrtc(0x31, 0x00);
    EXPECT_EQ(vga_state.mode, VMODE_VGA);
    EXPECT_EQ(vga_state.vmem.memory_wrap, 256u * 1024);
    EXPECT_EQ(M::ReadCrtc(0x31), 0x00);
}

TEST_F(S3Card, DisplayStartAndLineOffsetExtensions)
{
    VgaConfig& config = vga_state.config;
    M::WriteCrtc(0x0C, 0x12);
    M::WriteCrtc(0x0D, 0x34);
    M::WriteCrtc(0x69, 0x1D);
    EXPECT_EQ(config.display_start, 0x1D1234u);
    EXPECT_EQ(M::ReadCrtc(0x69), 0x1D);
    // Only the middle two bits of the extension change: 1Dh is 1 11 01b, and writing 10b over bits
    // 2-3 gives 1 10 01b, 19h. Start bits 16, 17 and 20 stay as CR69 set them.
    M::WriteCrtc(0x51, 0x02);
    EXPECT_EQ(config.display_start, 0x191234u) << "CR51 bits 0-1 are start bits 18-19";
    EXPECT_EQ(M::ReadCrtc(0x69), 0x19);

    M::WriteCrtc(0x13, 0x40);
    M::WriteCrtc(0x43, 0x04);
    EXPECT_EQ(config.scan_length, 0x140u) << "CR43 bit 2 is offset bit 8";
    EXPECT_EQ(M::ReadCrtc(0x51) & 0x30, 0x10);
    // Bits 4-5 of E2h are 10b, so offset bit 9 is set and bit 8 cleared. CR43 shows the same bit 8
    // and therefore reads 0.
    M::WriteCrtc(0x51, 0xE2);
    EXPECT_EQ(config.scan_length, 0x240u) << "CR51 bits 4-5 are offset bits 8-9";
    EXPECT_EQ(M::ReadCrtc(0x43), 0x00);
    EXPECT_EQ(M::ReadCrtc(0x51), 0xE2) << "bits 6-7 stored";

    M::WriteCrtc(0x5E, 0x40);
    EXPECT_EQ(config.line_compare & 0x400, 0x400u) << "CR5E bit 6 is line compare bit 10";
}

TEST_F(S3Card, PixelFormatAndEngineWidth)
{
    M::SetChain4Mode();
    M::WriteCrtc(0x67, 0x50);
    EXPECT_EQ(vga_state.mode, VMODE_LIN16);
    M::WriteCrtc(0x67, 0x20);
    EXPECT_EQ(vga_state.mode, VMODE_LIN16) << "20h has no mode of its own";
    M::WriteCrtc(0x67, 0x00);
    EXPECT_EQ(vga_state.mode, VMODE_VGA);

    struct Case {
        uint8_t cr50;
        uint32_t width;
        VgaModeType color;
    };
    // Bits 6-7 and bit 0 choose the width, bits 4-5 the pixel length. The order of the rows
    // matters at the end: 20h has length 10b, so its expected 8-bit colour is what the row before
    // it left.
    const Case cases[]
        = {{0x40, 640, VMODE_LIN8}, {0x91, 1024, VMODE_LIN16}, {0xB0, 800, VMODE_LIN32},
            {0xC0, 1280, VMODE_LIN8}, {0x01, 1152, VMODE_LIN8}, {0x20, 1024, VMODE_LIN8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.cr50));
        M::WriteCrtc(0x50, c.cr50);
        EXPECT_EQ(vga_state.s3.xga_screen_width, c.width);
        EXPECT_EQ(vga_state.s3.xga_color_mode, c.color) << "pixel length 10b keeps it";
        EXPECT_EQ(M::ReadCrtc(0x50), c.cr50);
    }
}

// CR45 switches the drawer of the linear modes only: a text screen keeps its
// own drawer when the cursor is turned on or off (a video state restore
// writes CR45 whatever the mode).
TEST_F(S3Card, CursorModeChangesOnlyTheLinearModesDrawers)
{
    M::SetTextMode();
    M::RunFor(60);
    // The drawer is sampled after the machine has run in text mode. The CR45 write is then checked
    // without running further, so a wrong switch at the write itself would show.
    const VgaLineDrawer text_drawer = vga_line_drawer;
    M::WriteCrtc(0x45, 0x01);
    EXPECT_EQ(vga_line_drawer, text_drawer);

    SetLinear8Mode();
    M::RunFor(60);
    EXPECT_EQ(vga_line_drawer, VGA_DrawLinearCursor8Line);
    M::WriteCrtc(0x45, 0x00);
    EXPECT_EQ(vga_line_drawer, VGA_DrawLinearLine);
    // D0h selects 32-bit pixels while the cursor is off. After the run, turning the cursor on must
    // pick the drawer for that pixel size, not the 8-bit one used above.
    M::WriteCrtc(0x67, 0xD0);
    M::RunFor(60);
    M::WriteCrtc(0x45, 0x01);
    EXPECT_EQ(vga_line_drawer, VGA_DrawLinearCursor32Line);
}

TEST_F(S3Card, LinearWindowAndRegisterWindow)
{
    M::WriteCrtc(0x59, 0xE0);
    EXPECT_EQ(vga_state.vmem.lfb_address, 0xE0000000u);
    MEM_WriteByte(0xE0000000, 0x99);
    EXPECT_EQ(vga_state.vmem.video_memory[0], 0x99);
    // The last byte is placed directly in video memory and read through the window, which shows
    // that the mapping reaches the end of the 2 MB.
    vga_state.vmem.video_memory[S3_MEMORY_SIZE - 1] = 0x98;
    EXPECT_EQ(MEM_ReadByte(0xE0000000 + S3_MEMORY_SIZE - 1), 0x98) << "all 2 MB";
    EXPECT_EQ(M::ReadCrtc(0x59), 0xE0);
    // CR59 gives address bits 24-31 and CR5A bits 16-23, so 10h moves the window up by 1 MB.
    M::WriteCrtc(0x5A, 0x10);
    EXPECT_EQ(vga_state.vmem.lfb_address, 0xE0100000u);

    M::SetChain4Mode();
    M::WriteCrtc(0x53, 0x10);
    // Pages are 4 KB, so A0h and AFh are the first and last pages of the 64 KB window.
    EXPECT_EQ(MEM_HandlerOfPage(0xA0), &vga_mmio_handler);
    EXPECT_EQ(MEM_HandlerOfPage(0xAF), &vga_mmio_handler);
    M::WriteCrtc(0x53, 0x00);
    EXPECT_NE(MEM_HandlerOfPage(0xA0), &vga_mmio_handler);
}

TEST_F(S3Card, ModesNeedLessThanAllOfVideoMemory)
{
    struct Case {
        uint16_t mode;
        bool accepted;
        const char* why;
    };
    // The largest accepted size is 1152 x 864 x 2 = 1,990,656 bytes, just below the 2,097,152
    // available.
    const Case cases[] = {
        {0x105, true, "1024x768x8: 768 KB"},
        {0x107, true, "1280x1024x8: 1.25 MB"},
        {0x20A, true, "1152x864x16: 1.9 MB"},
        {0x118, false, "1024x768x32: 3 MB"},
        {0x0013, true, "a VGA mode"},
        {0x1FF, true, "not in the list: the mode set looks no further"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(svga_chip_hooks.accepts_mode(c.mode), c.accepted);
    }
}

// Every bank of the 64 KB window holds its own 64 KB: bytes written through
// CR6A read back through the other two views of the bank and through the
// linear frame buffer at the same place of video memory.
TEST_F(S3Card, BankViewsAndTheLinearFrameBufferAgree)
{
    // The 32 banks need the whole 2 MB; the plain mode 13h layout wraps at 256 KB, which is only
    // four banks. CR38 must be open for the CR35 writes in the second loop.
    SetLinear8Mode();
    M::WriteCrtc(0x38, 0x48);
    M::WriteCrtc(0x59, 0xC0);
    // The result is cut to eight bits, and 7 x 31 = 217 is below 256, so no two banks share a
    // value at the same offset. Bank 1 at 1234h gives 7 + 34h + 1 = 3Ch.
    auto value = [](uint32_t bank, uint32_t offset) { return uint8_t(bank * 7 + offset + 1); };
    const uint32_t offsets[] = {0x0000, 0x1234, 0xFFFF};
    // All banks are filled before any is read, so a bank that overlaps another is overwritten and
    // found out below.
    for (uint32_t bank = 0; bank < 32; ++bank) {
        M::WriteCrtc(0x6A, uint8_t(bank));
        for (uint32_t offset : offsets)
            MEM_WriteByte(0xA0000 + offset, value(bank, offset));
    }
    for (uint32_t bank = 0; bank < 32; ++bank) {
        SCOPED_TRACE(bank);
        // The bank number is split over two registers: bank 1Fh puts Fh in CR35 and 04h in CR51,
        // whose bit 2 is bank bit 4. CR6A must then read the whole number back.
        M::WriteCrtc(0x35, uint8_t(bank & 0x0F));
        M::WriteCrtc(0x51, uint8_t((bank >> 2) & 0x0C));
        EXPECT_EQ(M::ReadCrtc(0x6A), bank);
        for (uint32_t offset : offsets) {
            EXPECT_EQ(MEM_ReadByte(0xA0000 + offset), value(bank, offset));
            EXPECT_EQ(MEM_ReadByte(0xC0000000 + bank * 65536 + offset), value(bank, offset));
        }
    }
}

} // namespace
