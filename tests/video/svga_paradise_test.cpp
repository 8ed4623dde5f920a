// The Paradise PVGA1A through its graphics controller ports (PVGA1A data
// book): the GR0F lock over GR09-GR0E, the 4 KB banks of GR09, the memory
// size and dual-bank bits of GR0B, the start and cursor bits of GR0D, the
// clocks, and what the video BIOS mode set leaves behind.
#include "video/svga_paradise.h"

#include <gtest/gtest.h>

#include "machine/callbacks.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "support/dos_machine.h"
#include "support/vga_machine.h"
#include "video/svga_hooks.h"
#include "video/vga_state.h"

namespace {

using M = VgaMachine;
using dos_machine::DosMachine;

class Paradise : public ::testing::Test {
protected:
    Paradise() { M::Out(0x3C2, 0x63); }
    VgaMachine machine {MACHINE_VGA, CARD_PARADISE};
};

TEST_F(Paradise, ExtensionsAreLockedUntilGr0fHoldsFive)
{
    M::WriteGfx(0x09, 0x10);
    EXPECT_EQ(M::ReadGfx(0x09), 0x00) << "locked: ignored, and reads 0";
    EXPECT_EQ(M::ReadGfx(0x0B), 0x00);
    EXPECT_EQ(vga_state.banks.bank_read, 0);
    M::WriteGfx(0x0F, 0xFD);
    EXPECT_EQ(M::ReadGfx(0x0F), 0xFD) << "GR0F is always open";
    EXPECT_EQ(M::ReadGfx(0x0B), 0x80) << "only bits 0-2 unlock: 512 KB";

    M::WriteGfx(0x0B, 0x4F);
    EXPECT_EQ(M::ReadGfx(0x0B), 0x88) << "only bit 3 is taken";
    M::WriteGfx(0x09, 0x22);
    EXPECT_EQ(vga_state.banks.bank_read, 0) << "dual-bank mode: GR09 only stored";
    EXPECT_EQ(M::ReadGfx(0x09), 0x22);
    M::WriteGfx(0x0B, 0x00);
    EXPECT_EQ(vga_state.banks.bank_read, 0x22) << "single bank again: GR09 applies";
    EXPECT_EQ(vga_state.banks.bank_size, 4096u);
    M::WriteGfx(0x0A, 0x05);
    EXPECT_EQ(vga_state.banks.bank_write, 0x22) << "GR0A never selects a bank";
    EXPECT_EQ(M::ReadGfx(0x0A), 0x05);

    M::WriteGfx(0x0D, 0x18);
    EXPECT_EQ(vga_state.config.display_start, 0x30000u);
    EXPECT_EQ(vga_state.config.cursor_address, 0x30000u);
    M::WriteGfx(0x0C, 0x12);
    M::WriteGfx(0x0E, 0x34);
    EXPECT_EQ(M::ReadGfx(0x0C), 0x12);
    EXPECT_EQ(M::ReadGfx(0x0E), 0x34);

    M::WriteGfx(0x0F, 0x00);
    EXPECT_EQ(M::ReadGfx(0x0C), 0x00) << "locked again";
    std::string id;
    for (int i = 0; i < 4; ++i)
        id += char(MEM_ReadByte(0xC007D + i));
    EXPECT_EQ(id, "VGA=");
}

TEST_F(Paradise, ClocksOfTheFirstFourSlots)
{
    const uint32_t hz[4] = {25175000, 28322000, 32400000, 35900000};
    for (uint8_t select = 0; select < 4; ++select) {
        M::Out(0x3C2, uint8_t(0x63 | (select << 2)));
        EXPECT_EQ(svga_chip_hooks.get_clock(), hz[select]) << int(select);
    }
}

// 4 KB banks under a 64 KB window: bank 16 starts at 64 KB of video memory,
// and bytes written through one bank read back through every bank whose
// window covers them.
TEST_F(Paradise, OverlappingBanksAgree)
{
    M::SetChain4Mode();
    M::WriteGfx(0x0F, 0x05);
    M::WriteGfx(0x09, 0x10);
    EXPECT_EQ(vga_state.banks.bank_write_offset, 64u * 1024);
    for (uint32_t bank = 0; bank < 128; bank += 16) {
        M::WriteGfx(0x09, uint8_t(bank));
        for (uint32_t page = 0; page < 16; ++page)
            MEM_WriteByte(0xA0000 + page * 4096 + 0x123, uint8_t(bank + page));
    }
    for (uint32_t bank = 0; bank < 113; ++bank) {
        SCOPED_TRACE(bank);
        M::WriteGfx(0x09, uint8_t(bank));
        for (uint32_t page = 0; page < 16; ++page)
            EXPECT_EQ(MEM_ReadByte(0xA0000 + page * 4096 + 0x123), uint8_t(bank + page));
    }
    EXPECT_EQ(vga_state.vmem.video_memory[0x10123], 0x10);
}

TEST_F(Paradise, ModesThatFit)
{
    EXPECT_TRUE(svga_chip_hooks.accepts_mode(0x5F)) << "640x480x8: 300 KB";
    EXPECT_TRUE(svga_chip_hooks.accepts_mode(0x5D)) << "1024x768x4: 384 KB";
}

uint8_t ReadGfx(uint8_t index)
{
    IO_PortWriteByte(0x3CE, index);
    return IO_PortReadByte(0x3CF);
}

void WriteGfx(uint8_t index, uint8_t value)
{
    IO_PortWriteByte(0x3CE, index);
    IO_PortWriteByte(0x3CF, value);
}

// The mode set opens the extensions, resets them (keeping the memory size
// of GR0B), and leaves GR0F as the guest had it.
TEST(ParadiseBios, ModeSetResetsTheExtensionsAndRestoresTheLock)
{
    struct Case {
        uint8_t mode;
        VgaModeType type;
        bool chain4_layout;
        uint32_t wrap;
    };
    const Case cases[] = {
        {0x13, VMODE_VGA, true, 256 * 1024},
        {0x5F, VMODE_LIN8, false, 512 * 1024},
        {0x58, VMODE_LIN4, false, 512 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        DosMachine m({"quarvo.machine=svga_paradise"});
        WriteGfx(0x0F, 0x05);
        WriteGfx(0x0B, 0x08);
        WriteGfx(0x09, 0x21);
        WriteGfx(0x0D, 0x18);
        WriteGfx(0x0F, 0x02);
        reg_ax = c.mode;
        CALLBACK_CallInterrupt(0x10);
        EXPECT_EQ(ReadGfx(0x0F), 0x02) << "the guest's lock value";
        WriteGfx(0x0F, 0x05);
        EXPECT_EQ(ReadGfx(0x09), 0x00);
        EXPECT_EQ(ReadGfx(0x0B), 0x80);
        EXPECT_EQ(ReadGfx(0x0D), 0x00);
        EXPECT_EQ(vga_state.mode, c.type);
        EXPECT_EQ(vga_state.config.compatible_chain4, c.chain4_layout);
        EXPECT_EQ(vga_state.vmem.memory_wrap, c.wrap);
    }
}

} // namespace
