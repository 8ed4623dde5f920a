// The adapter's start-up and the rules every later register write leans on:
// the deferred display re-setup, mode assignment and detection, the dot-clock
// PLL and the size of video memory.
#include <algorithm>

#include <gtest/gtest.h>

#include "support/vga_machine.h"
#include "video/vga.h"
#include "video/vga_mode.h"
#include "video/vga_state.h"

namespace {

// Drives the adapter through port writes and direct VGA_ calls and reads each outcome from the
// global vga_state. A deferred display set-up is watched in two places, the setup_pending flag and
// the number TakePendingSetups returns, because the two can disagree. Deadlines are bracketed:
// RunFor stops just short of the due time, the flag is checked, and a further 0.2 ms carries the
// clock past it. Mode, clock and memory rules are tables of cases; the mode and memory tables
// build a new VgaMachine for each row, so no register value carries over.
TEST(VgaStartup, FirstDisplaySetupFallsDueAfterFiveMilliseconds)
{
    VgaMachine machine;
    EXPECT_EQ(vga_state.mode, VMODE_NONE);
    EXPECT_EQ(vga_state.setup_pending, 1) << "no register was written, yet a set-up is due";
    VgaMachine::RunFor(4.9);
    EXPECT_EQ(vga_state.setup_pending, 1);
    VgaMachine::RunFor(0.2);
    EXPECT_EQ(vga_state.setup_pending, 0);
    EXPECT_EQ(VgaMachine::TakePendingSetups(), 0);

    // Still without a mode, an immediate request waits 5 ms as well.
    VGA_ScheduleDrawSetup(0);
    EXPECT_EQ(vga_state.setup_pending, 1);
    VgaMachine::RunFor(4.9);
    EXPECT_EQ(vga_state.setup_pending, 1);
    VgaMachine::RunFor(0.2);
    EXPECT_EQ(vga_state.setup_pending, 0);
}

TEST(VgaStartup, BurstOfRegisterWritesLeadsToOneSetupTimedFromTheFirst)
{
    VgaMachine machine;
    // Lets the start-up set-up, due at 5 ms, run first. Were it still pending, the mode write
    // below would find the flag already set and its own 50 ms delay could not be observed.
    VgaMachine::RunFor(6);
    VgaMachine::Out(0x3C2, 0x67);
    VgaMachine::WriteAttr(0x10, 0x01); // graphics: a mode is assigned, set-up in 50 ms
    EXPECT_EQ(vga_state.mode, VMODE_EGA);
    EXPECT_EQ(vga_state.setup_pending, 1);
    VgaMachine::RunFor(10);
    VgaMachine::WriteCrtc(0x06, 0x0B); // a timing change of its own
    // 10 + 39.9 puts the clock 49.9 ms after the mode write, and the next step takes it to 50.1.
    // Had the CRTC write restarted the delay, the flag would stay set until about 60 ms.
    VgaMachine::RunFor(39.9);
    EXPECT_EQ(vga_state.setup_pending, 1);
    VgaMachine::RunFor(0.2);
    EXPECT_EQ(vga_state.setup_pending, 0);
    EXPECT_EQ(VgaMachine::TakePendingSetups(), 0) << "the second write scheduled nothing";
}

TEST(VgaStartup, AssigningTheCurrentModeRemapsButChangingToItDoesNothing)
{
    VgaMachine machine;
    VgaMachine::SetTextMode();
    // Outlasts the 50 ms delay of a mode assignment, so the calls below start with nothing
    // pending.
    VgaMachine::RunFor(60);
    ASSERT_EQ(vga_state.mode, VMODE_TEXT);
    ASSERT_EQ(vga_state.setup_pending, 0);

    VGA_ChangeModeType(VMODE_TEXT);
    EXPECT_EQ(vga_state.setup_pending, 0);
    EXPECT_EQ(VgaMachine::TakePendingSetups(), 0);

    VGA_AssignModeType(VMODE_TEXT);
    EXPECT_EQ(vga_state.setup_pending, 1);
    EXPECT_EQ(VgaMachine::TakePendingSetups(), 1);
    // The flag is still 1 after the entry was taken. It is cleared by hand because the next call,
    // for an unchanged mode, does nothing and is expected to leave it at 0.
    vga_state.setup_pending = 0;

    // The immediate form re-sets the display at once, and only for a change.
    VGA_ApplyModeTypeImmediately(VMODE_TEXT);
    EXPECT_EQ(vga_state.setup_pending, 0);
    VGA_ApplyModeTypeImmediately(VMODE_CGA4);
    EXPECT_EQ(vga_state.mode, VMODE_CGA4);
    EXPECT_EQ(vga_state.setup_pending, 0) << "already run";
    EXPECT_EQ(VgaMachine::TakePendingSetups(), 0);
}

TEST(VgaStartup, ModeFollowsAttributeAndGraphicsRegisters)
{
    struct Case {
        uint8_t attr_mode;
        uint8_t gfx_mode;
        uint8_t gfx_misc;
        uint8_t s3_pixel_format;
        VgaModeType expected;
        const char* why;
    };
    // Rows are best read in pairs. The EGA and CGA2 rows differ only in bit 3 of gfx_misc (05h
    // against 0Dh), which moves the memory window from A0000h to B8000h. The CGA4 row uses the
    // B8000h window too, yet its shift bit decides first.
    const Case cases[] = {
        {0x0C, 0x10, 0x0E, 0x00, VMODE_TEXT, "attribute bit 0 clear: text"},
        {0x01, 0x00, 0x05, 0x00, VMODE_EGA, "graphics, no shift mode"},
        {0x41, 0x40, 0x05, 0x00, VMODE_VGA, "256-colour shift"},
        {0x01, 0x30, 0x0F, 0x00, VMODE_CGA4, "interleaved shift"},
        {0x01, 0x00, 0x0D, 0x00, VMODE_CGA2, "memory at B8000h alone"},
        {0x0C, 0x10, 0x0E, 0x30, VMODE_LIN15, "CR67 3xh wins over the standard registers"},
        {0x01, 0x00, 0x05, 0x10, VMODE_LIN8, "CR67 1xh"},
        {0x01, 0x00, 0x05, 0xD0, VMODE_LIN32, "CR67 Dxh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        VgaMachine machine(MACHINE_VGA, CARD_S3);
        // Stored straight into the state, without a CR67 write, so it has to be in place before
        // the register writes that make the adapter work out its mode.
        vga_state.s3.pixel_format = c.s3_pixel_format;
        VgaMachine::WriteGfx(0x06, c.gfx_misc);
        VgaMachine::WriteGfx(0x05, c.gfx_mode);
        VgaMachine::WriteAttr(0x10, c.attr_mode);
        EXPECT_EQ(vga_state.mode, c.expected);
    }

    // Pixel formats without a mode of their own leave the mode alone.
    VgaMachine machine(MACHINE_VGA, CARD_S3);
    VgaMachine::WriteAttr(0x10, 0x01);
    ASSERT_EQ(vga_state.mode, VMODE_EGA);
    for (uint8_t format : {0x20, 0xE0}) {
        vga_state.s3.pixel_format = format;
        // By the standard registers, attribute bit 0 clear would mean text. The mode staying EGA
        // therefore shows that these formats also keep the standard rules from applying.
        VgaMachine::WriteAttr(0x10, 0x00);
        // The cast prints a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(vga_state.mode, VMODE_EGA) << int(format);
        VgaMachine::WriteAttr(0x10, 0x01);
    }
}

TEST(VgaStartup, ClockSearchFindsTheNearestPllSetting)
{
    struct Case {
        uint32_t khz;
        S3PllEntry expected;
        const char* why;
    };
    const Case cases[] = {
        {25175, {3, 7, 125}, "VGA 25.175 MHz, set at start-up"},
        {28322, {3, 4, 93}, "VGA 28.322 MHz, set at start-up"},
        {180000, {0, 5, 86}, "lowest oscillator frequency, no post divider: 179997 kHz"},
        {400000, {4, 1, 1}, "above the oscillator range: nothing qualifies"},
    };
    VgaMachine machine;
    // Read before this test programs any clock, so slots 0 and 1 show what start-up stored. The
    // first two table rows then ask for the same frequencies in slot 2.
    EXPECT_EQ(vga_state.s3.clocks[0].r, 3);
    EXPECT_EQ(vga_state.s3.clocks[0].n, 7);
    EXPECT_EQ(vga_state.s3.clocks[0].m, 125);
    EXPECT_EQ(vga_state.s3.clocks[1].n, 4);
    EXPECT_EQ(vga_state.s3.clocks[1].m, 93);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Every row reuses slot 2. The last one finds it holding {0, 5, 86} and expects {4, 1, 1},
        // so a search without a match still overwrites the slot.
        VGA_ProgramClock(2, c.khz);
        const S3PllEntry& got = vga_state.s3.clocks[2];
        EXPECT_EQ(got.r, c.expected.r);
        EXPECT_EQ(got.n, c.expected.n);
        EXPECT_EQ(got.m, c.expected.m);
    }
}

TEST(VgaStartup, EveryCardHasItsVideoMemory)
{
    struct Case {
        SvgaCardType chip;
        uint32_t size;
    };
    const Case cases[] = {{CARD_VGA_ONLY, 256 * 1024}, {CARD_S3, 2048 * 1024},
        {CARD_ET4000, 1024 * 1024}, {CARD_ET3000, 512 * 1024}, {CARD_PARADISE, 512 * 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.chip));
        VgaMachine machine(MACHINE_VGA, c.chip);
        EXPECT_EQ(vga_state.vmem.memory_size, c.size);
        EXPECT_EQ(vga_state.vmem.memory_wrap, c.size);
        EXPECT_EQ(svga_chip, c.chip);
        // At least 512 KB + 2 KB are there: the last byte of the slack can be touched.
        const uint32_t block = std::max<uint32_t>(c.size, 512 * 1024);
        // For the 256 KB card the block counts as 512 KB, so the index is 524288 + 2047 = 526335;
        // for the 2 MB card it is 2097152 + 2047.
        vga_state.vmem.video_memory[block + 2047] = 1;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(vga_state.vmem.video_memory) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(vga_state.vmem.fast_memory) % 16, 0u);
    }
}

} // namespace
