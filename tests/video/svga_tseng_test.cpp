// The Tseng ET4000 and ET3000 through their ports (ET4000 and ET3000 data
// books): the extended CRTC registers, the memory wrap of CR37, the segment
// select at 3CDh with its separate read and write banks, the clock select
// bits, which BIOS modes fit, and what the video BIOS mode set leaves in them.
#include "video/svga_tseng.h"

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

class Et4000 : public ::testing::Test {
protected:
    // The write runs after the machine member is built. It selects the colour CRTC ports and clock
    // select 0, the base for the rows that change the clock.
    Et4000() { M::Out(0x3C2, 0x63); }
    VgaMachine machine {MACHINE_VGA, CARD_ET4000};
};

class Et3000 : public ::testing::Test {
protected:
    Et3000() { M::Out(0x3C2, 0x63); }
    VgaMachine machine {MACHINE_VGA, CARD_ET3000};
};

// Reads exactly the given number of bytes through guest memory and does not stop at a zero, so
// surrounding blanks are part of the compared text.
std::string RomText(PhysAddress address, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += char(MEM_ReadByte(address + i));
    return text;
}

TEST_F(Et4000, MemoryWrapFromCr37)
{
    struct Case {
        uint8_t value;
        uint32_t wrap;
        const char* why;
    };
    // The wrap is 64 KB times 1, 2 or 4 for the width in bits 0-1, times 4 when bit 3 is set: 0Eh
    // gives 64 x 2 x 4 = 512 KB. Neighbouring rows differ, which matters because writing the
    // stored value again changes nothing.
    const Case cases[] = {
        {0x0F, 1024 * 1024, "bit 3 set, 32-bit wide"},
        {0x0E, 512 * 1024, "16-bit wide"},
        {0x0D, 256 * 1024, "8-bit wide"},
        {0x01, 64 * 1024, "bit 3 clear: a quarter"},
        {0x00, 64 * 1024, "width 0 is taken as 1"},
        {0x08, 256 * 1024, "width 0 is taken as 1, bit 3 set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        M::WriteCrtc(0x37, c.value);
        EXPECT_EQ(vga_state.vmem.memory_wrap, c.wrap);
        EXPECT_EQ(M::ReadCrtc(0x37), c.value);
    }
    // The last row left 08h stored with a wrap of 256 KB. Setting another wrap by hand makes a
    // recalculation visible: it would bring 256 KB back.
    vga_state.vmem.memory_wrap = 1024 * 1024;
    M::WriteCrtc(0x37, 0x08);
    EXPECT_EQ(vga_state.vmem.memory_wrap, 1024u * 1024) << "the stored value again: no change";
}

TEST_F(Et4000, ExtendedCrtcRegisters)
{
    VgaConfig& config = vga_state.config;
    // 0Eh is 11 10b: start bits 16-17 get 2 and cursor bits 16-17 get 3, different values so that
    // swapped fields would show.
    M::WriteCrtc(0x33, 0x0E);
    EXPECT_EQ(config.display_start, 0x20000u) << "bits 0-1: start bits 16-17";
    EXPECT_EQ(config.cursor_address, 0x30000u) << "bits 2-3: cursor bits 16-17";
    // The five low bits land at 01h, 02h, 04h, 10h and 40h, which add up to 57h. The two
    // single-bit writes that follow pin down where bits 1 and 0 go, since the sum alone would hide
    // an exchange.
    M::WriteCrtc(0x35, 0x1F);
    EXPECT_EQ(vga_state.s3.ex_ver_overflow, 0x57) << "bits 10 in the shared order";
    EXPECT_EQ(config.line_compare & 0x400, 0x400u);
    M::WriteCrtc(0x35, 0x02);
    EXPECT_EQ(vga_state.s3.ex_ver_overflow, 0x01) << "bit 1: vertical total bit 10";
    M::WriteCrtc(0x35, 0x01);
    EXPECT_EQ(vga_state.s3.ex_ver_overflow, 0x04) << "bit 0: blank start bit 10";
    M::WriteCrtc(0x3F, 0xFF);
    EXPECT_EQ(vga_state.s3.ex_hor_overflow, 0x15);
    EXPECT_EQ(M::ReadCrtc(0x3F), 0xFF) << "stored as written";
    // Each register gets its own value, 71h for CR31 for example, so that two indexes sharing
    // storage would be noticed.
    for (uint8_t index : {0x31, 0x32, 0x34, 0x36}) {
        M::WriteCrtc(index, uint8_t(index + 0x40));
        EXPECT_EQ(M::ReadCrtc(index), index + 0x40) << int(index);
    }
    M::WriteCrtc(0x38, 0x55);
    EXPECT_EQ(M::ReadCrtc(0x38), 0x00) << "no register";

    M::WriteSeq(0x06, 0x12);
    M::WriteSeq(0x07, 0x34);
    M::WriteAttr(0x16, 0x56);
    M::WriteAttr(0x17, 0x78);
    EXPECT_EQ(M::ReadSeq(0x06), 0x12);
    EXPECT_EQ(M::ReadSeq(0x07), 0x34);
    EXPECT_EQ(M::ReadSeq(0x08), 0x00);
    EXPECT_EQ(M::ReadAttr(0x16), 0x56);
    EXPECT_EQ(M::ReadAttr(0x17), 0x78);
    EXPECT_EQ(RomText(0xC0075, 7), " Tseng ");
}

TEST_F(Et4000, ClockSelectBits)
{
    struct Case {
        uint8_t misc, cr34, cr31;
        uint32_t hz;
    };
    // The slot number is put together from three registers: misc output bits 2-3 give 0-3, CR34
    // bit 1 adds 4 and CR31 bit 6 adds 8. The last row sets them all: 3 + 4 + 8 = 15.
    const Case cases[] = {
        {0x63, 0x00, 0x00, 25175000}, // slot 0
        {0x67, 0x00, 0x00, 28322000}, // slot 1
        {0x6F, 0x00, 0x00, 35900000}, // slot 3
        {0x63, 0x02, 0x00, 39900000}, // slot 4: CR34 bit 1
        {0x63, 0x00, 0x40, 50000000}, // slot 8: CR31 bit 6
        {0x6F, 0x02, 0x40, 74800000}, // slot 15
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        M::Out(0x3C2, c.misc);
        // Both registers are written for each row, zeros included; otherwise the 4 from the slot 4
        // row would still be there in the slot 8 row.
        M::WriteCrtc(0x34, c.cr34);
        M::WriteCrtc(0x31, c.cr31);
        EXPECT_EQ(svga_chip_hooks.get_clock(), c.hz);
    }
}

// 3CDh holds a write bank (bits 0-3) and a read bank (bits 4-7) of 64 KB:
// bytes written through each bank come back through the same bank as a read
// bank, while another read bank shows its own memory.
TEST_F(Et4000, SeparateReadAndWriteBanksAgree)
{
    M::SetChain4Mode();
    // Sixteen banks of 64 KB need the full 1 MB. With a smaller wrap, banks would share memory and
    // the comparisons below would mean nothing.
    ASSERT_EQ(vga_state.vmem.memory_wrap, 1024u * 1024);
    for (uint32_t bank = 0; bank < 16; ++bank) {
        // The read bank is 15 minus the write bank and so never equals it: bank 3 writes C3h. A
        // byte sent through the read bank by mistake would land in the mirrored bank.
        M::Out(0x3CD, uint8_t(bank | ((15 - bank) << 4)));
        MEM_WriteByte(0xA0000, uint8_t(0x80 + bank));
        MEM_WriteByte(0xAFFFF, uint8_t(0x40 + bank));
    }
    EXPECT_EQ(M::In(0x3CD), 0x0F) << "read bank 0, write bank 15";
    for (uint32_t bank = 0; bank < 16; ++bank) {
        SCOPED_TRACE(bank);
        // Now the write bank is the one that differs, wrapping from 15 to 0, so a read that used
        // it would return the next bank's value.
        M::Out(0x3CD, uint8_t((bank << 4) | ((bank + 1) & 15)));
        EXPECT_EQ(MEM_ReadByte(0xA0000), 0x80 + bank);
        EXPECT_EQ(MEM_ReadByte(0xAFFFF), 0x40 + bank);
        EXPECT_EQ(vga_state.vmem.video_memory[bank * 65536], 0x80 + bank);
    }
    EXPECT_EQ(MEM_ReadByte(0xB0000), 0xFF) << "the Tseng window is 64 KB";
}

TEST_F(Et3000, SegmentSelectWithTwoBankSizes)
{
    // 49h is 01 001 001b: bits 0-2 are the write bank, bits 3-5 the read bank, and bit 6 chooses
    // 64 KB banks.
    M::Out(0x3CD, 0x49);
    EXPECT_EQ(vga_state.banks.bank_write, 1);
    EXPECT_EQ(vga_state.banks.bank_read, 1);
    EXPECT_EQ(vga_state.banks.bank_size, 64u * 1024);
    EXPECT_EQ(M::In(0x3CD), 0x49);
    // With bit 6 clear the same bank numbers count in 128 KB, so bank 1 moves from 64 KB to 128
    // KB.
    M::Out(0x3CD, 0x09);
    EXPECT_EQ(vga_state.banks.bank_size, 128u * 1024);
    EXPECT_EQ(vga_state.banks.bank_read_offset, 128u * 1024);
    EXPECT_EQ(M::In(0x3CD), 0x09);
    M::Out(0x3CD, 0xFF);
    EXPECT_EQ(M::In(0x3CD), 0x7F) << "bit 7 is not kept";
}

// Bytes written through the eight 64 KB banks read back through the 128 KB
// banks, each of which shows the first half of its 128 KB.
TEST_F(Et3000, BanksOfBothSizesAgree)
{
    M::SetChain4Mode();
    for (uint32_t bank = 0; bank < 8; ++bank) {
        // The bank goes in the write field while the read field stays 0, so the bytes can only
        // reach their places through the write bank.
        M::Out(0x3CD, uint8_t(0x40 | bank));
        MEM_WriteByte(0xA1234, uint8_t(0x30 + bank));
    }
    for (uint32_t bank = 0; bank < 8; ++bank) {
        SCOPED_TRACE(bank);
        M::Out(0x3CD, uint8_t(0x40 | (bank << 3)));
        EXPECT_EQ(MEM_ReadByte(0xA1234), 0x30 + bank) << "64 KB read bank";
        // 512 KB holds only four banks of 128 KB. Bank n starts where 64 KB bank 2n does, so bank
        // 3 shows 30h + 6 = 36h.
        if (bank < 4) {
            M::Out(0x3CD, uint8_t(bank << 3));
            EXPECT_EQ(MEM_ReadByte(0xA1234), 0x30 + 2 * bank) << "128 KB read bank";
        }
    }
}

TEST_F(Et3000, ExtendedRegisters)
{
    // The exclusive or gives each index a value of its own, BEh for 1Bh, so a register that merely
    // echoed its index would fail.
    for (uint8_t index = 0x1B; index <= 0x21; ++index) {
        M::WriteCrtc(index, uint8_t(index ^ 0xA5));
        EXPECT_EQ(M::ReadCrtc(index), index ^ 0xA5) << int(index);
    }
    M::WriteCrtc(0x22, 0x11);
    EXPECT_EQ(M::ReadCrtc(0x22), 0x00);
    M::WriteCrtc(0x23, 0x03);
    EXPECT_EQ(vga_state.config.display_start, 0x10000u) << "bit 1: start bit 16";
    EXPECT_EQ(vga_state.config.cursor_address, 0x10000u) << "bit 0: cursor bit 16";
    M::WriteCrtc(0x25, 0x10);
    EXPECT_EQ(vga_state.s3.ex_ver_overflow, 0x40);
    // Misc output 67h gives select 1 and CR24 bit 1 adds 4, which makes slot 5.
    M::WriteCrtc(0x24, 0x02);
    M::Out(0x3C2, 0x67);
    EXPECT_EQ(svga_chip_hooks.get_clock(), 44700000u) << "slot 5: CR24 bit 1 is select bit 2";
    EXPECT_EQ(vga_state.vmem.memory_size, 512u * 1024);
}

TEST(Tseng, ModesThatFit)
{
    struct Case {
        SvgaCardType chip;
        uint16_t mode;
        bool accepted;
        const char* why;
    };
    const Case cases[] = {
        {CARD_ET4000, 0x38, true, "1024x768x8 in 1 MB"},
        {CARD_ET4000, 0x2F, true, ""},
        {CARD_ET3000, 0x2E, true, "640x480x8 in 512 KB"},
        {CARD_ET3000, 0x2F, false, "the ET3000 has no mode 2Fh"},
        {CARD_ET3000, 0x38, false, "nor any above 37h"},
        {CARD_ET3000, 0x37, true, "1024x768x4: 384 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The hooks are global and belong to the card of the current machine, so each row builds
        // its own machine before it asks.
        VgaMachine machine(MACHINE_VGA, c.chip);
        EXPECT_EQ(svga_chip_hooks.accepts_mode(c.mode), c.accepted);
    }
}

// Leaves the index register at the given index. It suits ports whose data register follows at the
// next address, such as 3C4h and 3D4h.
uint8_t ReadIndexed(uint16_t port, uint8_t index)
{
    IO_PortWriteByte(port, index);
    return IO_PortReadByte(port + 1);
}

void SetMode(uint8_t mode)
{
    // The 8-bit mode fills AL and leaves AH at 0, the set-mode function of interrupt 10h.
    reg_ax = mode;
    CALLBACK_CallInterrupt(0x10);
}

// The BIOS mode set leaves the extensions reset and chooses the clock slot
// nearest to the mode's 60 Hz rate (its totals x 480), slot 0 included.
TEST(Tseng, BiosModeSetChoosesTheNearestClock)
{
    struct Case {
        const char* machine;
        uint8_t mode;
        uint8_t clock_bits;   // misc output bits 2-3
        uint8_t cr34_or_cr24; // clock select bit 2 (ET4000 CR34, ET3000 CR24)
        uint8_t cr31;         // clock select bit 3 (ET4000)
        const char* why;
    };
    // The nearest slot wins by distance: 25.2 MHz is 0.025 from slot 0 (25.175) but over 3 from
    // slot 1 (28.322), and 40.7 MHz is 0.8 from slot 4.
    const Case cases[] = {
        {"svga_et4000", 0x2E, 0x00, 0x00, 0x00, "25.2 MHz: slot 0, not the first best slot 1"},
        {"svga_et4000", 0x30, 0x00, 0x02, 0x00, "40.7 MHz: slot 4 (39.9)"},
        {"svga_et4000", 0x38, 0x00, 0x00, 0x40, "49.2 MHz: slot 8 (50.0)"},
        {"svga_et3000", 0x30, 0x00, 0x02, 0x00, "ET3000, slot 4"},
        {"svga_et3000", 0x2E, 0x00, 0x00, 0x00, "ET3000, slot 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DosMachine m({std::string("quarvo.machine=") + c.machine});
        // The card type is read after the machine is built, because the configuration string
        // decides it.
        const bool et4000 = svga_chip == CARD_ET4000;
        // Banks other than 0 are selected first, so that the zero banks read after the mode set
        // prove a reset.
        IO_PortWriteByte(0x3CD, 0x35);
        SetMode(c.mode);
        // Misc output is written at 3C2h but read at 3CCh; the mask keeps only the two clock
        // select bits.
        EXPECT_EQ(IO_PortReadByte(0x3CC) & 0x0C, c.clock_bits);
        EXPECT_EQ(ReadIndexed(0x3D4, et4000 ? 0x34 : 0x24), c.cr34_or_cr24);
        if (et4000) {
            EXPECT_EQ(ReadIndexed(0x3D4, 0x31), c.cr31);
            EXPECT_EQ(ReadIndexed(0x3D4, 0x37), 0x0F) << "1 MB";
            EXPECT_EQ(ReadIndexed(0x3D4, 0x33), 0x00);
            EXPECT_EQ(IO_PortReadByte(0x3CD), 0x00);
        } else {
            EXPECT_EQ(ReadIndexed(0x3C4, 0x07), 0x40);
            EXPECT_EQ(IO_PortReadByte(0x3CD), 0x40) << "64 KB banks";
        }
        EXPECT_EQ(vga_state.mode, VMODE_LIN8);
        EXPECT_FALSE(vga_state.config.compatible_chain4);
        EXPECT_EQ(vga_state.vmem.memory_wrap, vga_state.vmem.memory_size);
    }
}

TEST(Tseng, BiosModeSetKeepsTheEt3000sStoredRegisters)
{
    DosMachine m({"quarvo.machine=svga_et3000"});
    // Both registers get a value before the mode set, but they must end differently: CR1B is plain
    // storage and survives, while CR23 carries start and cursor bits that would otherwise move the
    // new screen by 64 KB.
    IO_PortWriteByte(0x3D4, 0x1B);
    IO_PortWriteByte(0x3D5, 0x5A);
    IO_PortWriteByte(0x3D4, 0x23);
    IO_PortWriteByte(0x3D5, 0x03);
    SetMode(0x13);
    EXPECT_EQ(ReadIndexed(0x3D4, 0x1B), 0x5A);
    EXPECT_EQ(ReadIndexed(0x3D4, 0x23), 0x00);
    EXPECT_EQ(vga_state.mode, VMODE_VGA) << "a BIOS mode below 14h";
    EXPECT_EQ(IO_PortReadByte(0x3CC) & 0x0C, 0x00) << "no clock chosen below 14h";
}

} // namespace
