// Guest accesses to video memory through the paging layer and the adapter's
// page handlers: the window each memory map opens, the text handler's font
// plane, the chain-4 layout and the fast copy, the planar write and read modes
// (IBM VGA Technical Reference, Graphics Controller), and the pre-VGA and
// linear-frame-buffer mappings.
#include "video/vga_memory.h"

#include <cstring>

#include <gtest/gtest.h>

#include "machine/memory.h"
#include "machine/paging.h"
#include "support/vga_machine.h"
#include "video/vga_page_handlers.h"
#include "video/vga_state.h"

namespace {

using M = VgaMachine;

uint8_t* Video()
{
    return vga_state.vmem.video_memory;
}

uint8_t* Fast()
{
    return vga_state.vmem.fast_memory;
}

TEST(VgaMemory, MemoryMapOpensItsPartOfTheWindow)
{
    struct Case {
        uint8_t gfx_misc;
        bool a0000, b0000, b8000; // backed by video memory
    };
    const Case cases[] = {
        {0x02, true, true, true},
        {0x06, true, false, false},
        {0x0A, false, true, false},
        {0x0E, false, false, true},
    };
    VgaMachine machine;
    M::SetTextMode();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.gfx_misc));
        M::WriteGfx(0x06, c.gfx_misc);
        const struct {
            PhysAddress address;
            bool backed;
        } probes[] = {{0xA0010, c.a0000}, {0xB0010, c.b0000}, {0xB8010, c.b8000}};
        for (const auto& p : probes) {
            MEM_WriteByte(p.address, 0x5A);
            EXPECT_EQ(MEM_ReadByte(p.address), p.backed ? 0x5A : 0xFF) << std::hex << p.address;
            MEM_WriteByte(p.address, 0x00);
        }
    }
    // Text with odd/even: B8000h-BFFFFh is video memory itself, through host
    // pointers.
    MEM_WriteByte(0xB9234, 0x77);
    EXPECT_EQ(Video()[0x1234], 0x77);
    EXPECT_EQ(PAGING_WriteHostPointer(0xB9234), Video() + 0x1234);
    EXPECT_EQ(MEM_ReadDword(0xA0000), 0xFFFFFFFFu);
}

// The BIOS loads fonts with odd/even off, plane 2 selected for writing and
// read map 2: the text handler then reaches the character generator memory.
TEST(VgaMemory, FontPlaneThroughTheTextHandler)
{
    VgaMachine machine;
    M::SetTextMode();
    M::WriteSeq(0x02, 0x04);
    M::WriteSeq(0x04, 0x07);
    M::WriteGfx(0x04, 0x02);
    M::WriteGfx(0x05, 0x00);
    M::WriteGfx(0x06, 0x04);
    ASSERT_EQ(MEM_HandlerOfPage(0xA0), &vga_text_handler);

    MEM_WriteByte(0xA0041, 0x81); // glyph 2, row 1 of block 0
    EXPECT_EQ(vga_state.font_memory[2 * 32 + 1], 0x81);
    EXPECT_EQ(MEM_ReadByte(0xA0041), 0x81);
    EXPECT_EQ(Video()[0x41], 0x00) << "planes 0 and 1 untouched";

    // Planes 0 and 1 are the even and odd bytes of the text buffer.
    M::WriteSeq(0x02, 0x03);
    MEM_WriteByte(0xA0100, 0x41);
    EXPECT_EQ(Video()[0x100], 0x41);
    EXPECT_EQ(Video()[0x101], 0x41);
    M::WriteGfx(0x04, 0x01);
    Video()[0x201] = 0x1E;
    EXPECT_EQ(MEM_ReadByte(0xA0200), 0x1E);
    M::WriteGfx(0x04, 0x03);
    EXPECT_EQ(MEM_ReadByte(0xA0200), 0x00);

    // The 128 KB map reaches the 64 KB font plane twice.
    M::WriteGfx(0x06, 0x00);
    M::WriteSeq(0x02, 0x04);
    MEM_WriteByte(0xB0041, 0x3C);
    EXPECT_EQ(vga_state.font_memory[0x41], 0x3C);
    M::WriteGfx(0x04, 0x02);
    EXPECT_EQ(MEM_ReadByte(0xBFFFF), vga_state.font_memory[0xFFFF]);
}

TEST(VgaMemory, ChainFourKeepsThePlanarLayoutOfAPlainVga)
{
    VgaMachine machine;
    M::SetChain4Mode();
    ASSERT_EQ(MEM_HandlerOfPage(0xA0), &vga_chained_vga_handler);
    MEM_WriteByte(0xA0005, 0x12);
    EXPECT_EQ(Video()[17], 0x12) << "plane 1 of planar address 4";
    EXPECT_EQ(Fast()[5], 0x12);
    MEM_WriteByte(0xA0000, 0x34);
    EXPECT_EQ(Video()[0], 0x34);
    EXPECT_EQ(Fast()[65536], 0x34) << "the first 320 bytes repeat past 64 KB";
    MEM_WriteDword(0xA013E, 0x44332211); // bytes 318-321, starting inside the 320
    EXPECT_EQ(Fast()[65536 + 319], 0x22);
    EXPECT_EQ(Fast()[65536 + 321], 0x44);
    EXPECT_EQ(Fast()[321], 0x44);
    EXPECT_EQ(MEM_ReadDword(0xA013E), 0x44332211u);
    EXPECT_EQ(MEM_ReadWord(0xA0004), 0x1200);

    // Read back unchained: plane 1 of planar address 4.
    M::WriteSeq(0x04, 0x06);
    ASSERT_EQ(MEM_HandlerOfPage(0xA0), &vga_unchained_vga_handler);
    M::WriteGfx(0x04, 0x01);
    EXPECT_EQ(MEM_ReadByte(0xA0004), 0x12);
}

TEST(VgaMemory, ChainFourPositionsStayInsideTheBlockWithABankOffset)
{
    VgaMachine machine;
    M::SetChain4Mode();
    // A bank of 192 KB: byte 192 KB of the chain-4 space lies at 768 KB of
    // the layout, taken modulo the 512 KB block.
    vga_state.banks.bank_write = 3;
    vga_state.banks.bank_read = 3;
    VGA_MapVideoMemory();
    MEM_WriteByte(0xA0001, 0x66);
    EXPECT_EQ(Video()[256 * 1024 + 1], 0x66);
    EXPECT_EQ(MEM_ReadByte(0xA0001), 0x66);
    EXPECT_EQ(Fast()[192 * 1024 + 1], 0x66);
}

// Planar address 0x100 of a 16-colour planar mode, planes 0-3 preloaded.
class Planar : public ::testing::Test {
protected:
    static constexpr PhysAddress AT = 0xA0100;
    static constexpr uint32_t Q = 0x100;

    void SetUp() override { M::SetPlanarMode(); }

    static void LoadPlanes(uint32_t planes) { std::memcpy(Video() + 4 * Q, &planes, 4); }
    static uint32_t Planes()
    {
        uint32_t planes;
        std::memcpy(&planes, Video() + 4 * Q, 4);
        return planes;
    }
    // The guest's way: read mode 0 with each read map.
    static uint32_t ReadPlanesBack()
    {
        uint32_t planes = 0;
        for (uint8_t p = 0; p < 4; ++p) {
            M::WriteGfx(0x04, p);
            planes |= uint32_t(MEM_ReadByte(AT)) << (8 * p);
        }
        return planes;
    }

    VgaMachine machine;
};

TEST_F(Planar, WriteModesRasterOpsAndMasks)
{
    struct Case {
        uint8_t write_mode, rotate_op, bit_mask, map_mask, set_reset, enable;
        uint32_t latch; // plane word loaded by a read before the write
        uint8_t cpu;
        uint32_t planes;
        const char* why;
    };
    const Case cases[] = {
        {2, 0x00, 0xFF, 0x0F, 0x0, 0x0, 0x00000000, 0x05, 0x00FF00FF,
            "mode 2: value bits fill planes"},
        {0, 0x00, 0xFF, 0x0F, 0xA, 0xF, 0x00000000, 0x3C, 0xFF00FF00,
            "mode 0: set/reset on all planes ignores the byte"},
        {0, 0x00, 0xFF, 0x0F, 0xA, 0x3, 0x00000000, 0x3C, 0x3C3CFF00,
            "mode 0: set/reset on planes 0-1 only"},
        {0, 0x01, 0xFF, 0x0F, 0x0, 0x0, 0x00000000, 0x81, 0xC0C0C0C0, "rotate right by 1"},
        {0, 0x00, 0x0F, 0x0F, 0x0, 0x0, 0x44332211, 0xFF, 0x4F3F2F1F, "bit mask keeps latch bits"},
        {0, 0x08, 0xFF, 0x0F, 0x0, 0x0, 0xF0F0F0F0, 0x3C, 0x30303030, "AND"},
        {0, 0x10, 0xFF, 0x0F, 0x0, 0x0, 0xF0F0F0F0, 0x3C, 0xFCFCFCFC, "OR"},
        {0, 0x18, 0xFF, 0x0F, 0x0, 0x0, 0xF0F0F0F0, 0x3C, 0xCCCCCCCC, "XOR"},
        {0, 0x18, 0x0F, 0x0F, 0x0, 0x0, 0xF0F0F0F0, 0x3C, 0xFCFCFCFC,
            "XOR only under the bit mask"},
        {0, 0x00, 0xFF, 0x05, 0x0, 0x0, 0x00000000, 0x77, 0x9977BB77,
            "map mask: planes 1 and 3 keep memory"},
        {1, 0x18, 0x00, 0x0F, 0xF, 0xF, 0x12345678, 0x00, 0x12345678,
            "mode 1 writes the latch, whatever the masks"},
        {3, 0x00, 0xFF, 0x0F, 0x5, 0x0, 0x0F0F0F0F, 0xF0, 0x0FFF0FFF,
            "mode 3: the rotated byte masks set/reset"},
        {3, 0x02, 0x3F, 0x0F, 0xF, 0x0, 0x00000000, 0xF0, 0x3C3C3C3C,
            "mode 3: rotated byte AND bit mask"},
        {2, 0x08, 0xF0, 0x0F, 0x0, 0x0, 0xFFFFFFFF, 0x06, 0x0FFFFF0F, "mode 2 with AND and mask"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        LoadPlanes(c.latch);
        M::WriteGfx(0x05, 0x00);
        MEM_ReadByte(AT); // loads the latch
        LoadPlanes(c.write_mode == 1 ? 0 : (c.map_mask == 0x05 ? 0x99AABBCC : 0));
        M::WriteGfx(0x00, c.set_reset);
        M::WriteGfx(0x01, c.enable);
        M::WriteGfx(0x03, c.rotate_op);
        M::WriteGfx(0x08, c.bit_mask);
        M::WriteSeq(0x02, c.map_mask);
        M::WriteGfx(0x05, c.write_mode);
        MEM_WriteByte(AT, c.cpu);
        EXPECT_EQ(Planes(), c.planes) << std::hex << Planes();
        M::WriteGfx(0x05, 0x00);
        M::WriteGfx(0x03, 0x00);
        EXPECT_EQ(ReadPlanesBack(), c.planes);
    }
}

TEST_F(Planar, LatchCopyWithWriteModeOne)
{
    LoadPlanes(0xA1B2C3D4);
    M::WriteGfx(0x05, 0x01);
    M::WriteSeq(0x02, 0x0F);
    const uint8_t ignored = MEM_ReadByte(AT);
    (void)ignored;
    MEM_WriteByte(0xA2000, 0x00);
    uint32_t copied;
    std::memcpy(&copied, Video() + 4 * 0x2000, 4);
    EXPECT_EQ(copied, 0xA1B2C3D4u);
    // A word write copies the same latch to both planar addresses.
    MEM_WriteWord(0xA3000, 0x0000);
    std::memcpy(&copied, Video() + 4 * 0x3001, 4);
    EXPECT_EQ(copied, 0xA1B2C3D4u);
}

TEST_F(Planar, ReadModeOneComparesColours)
{
    struct Case {
        uint32_t planes;
        uint8_t compare, dont_care, result;
    };
    const Case cases[] = {
        {0xFF00FF00, 0x0A, 0x0F, 0xFF}, {0xFF00FF00, 0x05, 0x0F, 0x00},
        {0xF000F00F, 0x0A, 0x0F, 0xF0}, // pixels 0-3: planes 1, 3 set
        {0x0F00F00F, 0x02, 0x03, 0xF0}, // planes 2-3 do not count
        {0x12345678, 0x00, 0x00, 0xFF}, // nothing counts: every pixel matches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.planes << " " << int(c.compare));
        LoadPlanes(c.planes);
        M::WriteGfx(0x02, c.compare);
        M::WriteGfx(0x07, c.dont_care);
        M::WriteGfx(0x05, 0x08);
        EXPECT_EQ(MEM_ReadByte(AT), c.result);
        EXPECT_EQ(vga_state.latch, c.planes);
    }
}

TEST_F(Planar, FastCopyHoldsOneColourPerPixel)
{
    M::WriteGfx(0x05, 0x00);
    M::WriteGfx(0x08, 0xFF);
    const uint8_t planes[4] = {0x80, 0x40, 0x21, 0x11};
    for (uint8_t p = 0; p < 4; ++p) {
        M::WriteSeq(0x02, uint8_t(1 << p));
        MEM_WriteByte(AT, planes[p]);
    }
    const uint8_t expected[8] = {0x01, 0x02, 0x04, 0x08, 0x00, 0x00, 0x00, 0x0C};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(Fast()[8 * Q + k], expected[k]) << k;
}

// The handler's accesses of several bytes run on past the wrap into the slack
// instead of wrapping to planar address 0.
TEST_F(Planar, WordWriteAtTheLastPlanarAddressRunsIntoTheSlack)
{
    M::WriteGfx(0x05, 0x00);
    M::WriteGfx(0x08, 0xFF);
    M::WriteSeq(0x02, 0x0F);
    MEM_ReadByte(0xAF000); // links the page, as the paging layer does before a call
    vga_unchained_ega_handler.WriteWord(0xAFFFF, 0x2211);
    EXPECT_EQ(Video()[4 * 0xFFFF], 0x11);
    EXPECT_EQ(Video()[4 * 0x10000], 0x22);
    EXPECT_EQ(Video()[0], 0x00);
}

TEST_F(Planar, LinearPageMappedOntoTheWindowReachesThePlanarHandler)
{
    M::WriteGfx(0x05, 0x02);
    M::WriteGfx(0x08, 0xFF);
    M::WriteSeq(0x02, 0x0F);
    PAGING_BindPage(0x400, 0xA0); // linear 400000h onto A0000h
    MEM_WriteByte(0x400100, 0x05);
    EXPECT_EQ(Planes(), 0x00FF00FFu);
}

TEST(VgaMemory, FastCopyStartsZeroed)
{
    VgaMachine machine;
    const uint32_t size = 2 * vga_state.vmem.memory_size + 4096;
    uint32_t nonzero = 0;
    for (uint32_t i = 0; i < size; ++i)
        nonzero += Fast()[i] != 0;
    EXPECT_EQ(nonzero, 0u);
}

TEST(VgaMemory, HerculesTextRepeatsItsFirstFourKilobytes)
{
    VgaMachine machine(MACHINE_HERCULES);
    VGA_MapVideoMemory(); // the adapter's own set-up
    MEM_WriteByte(0xB0010, 0x42);
    EXPECT_EQ(MEM_ReadByte(0xB1010), 0x42);
    EXPECT_EQ(MEM_ReadByte(0xB7010), 0x42);
    EXPECT_EQ(MEM_ReadByte(0xB8010), 0xFF);
    EXPECT_EQ(MEM_ReadByte(0xA0010), 0xFF);

    vga_state.herc.herc_config = 0x03; // graphics and page 1 allowed
    VGA_MapVideoMemory();
    MEM_WriteByte(0xB8010, 0x24);
    EXPECT_EQ(Video()[0x8010], 0x24);
    EXPECT_NE(MEM_ReadByte(0xB1010), 0x42);
}

TEST(VgaMemory, CgaMemoryRepeatsThroughItsWindow)
{
    VgaMachine machine(MACHINE_CGA);
    VGA_MapVideoMemory();
    MEM_WriteByte(0xB8010, 0x42);
    EXPECT_EQ(MEM_ReadByte(0xBC010), 0x42) << "16 KB repeated";
    EXPECT_EQ(Video()[0x10], 0x42);
    EXPECT_EQ(MEM_ReadByte(0xB0010), 0xFF);
}

TEST(VgaMemory, LinearFrameBufferAtTheS3Window)
{
    VgaMachine machine(MACHINE_VGA, CARD_S3);
    vga_state.s3.lfb_position = 0xE000;
    VGA_MapLinearFrameBuffer();
    EXPECT_EQ(vga_state.vmem.lfb_address, 0xE0000000u);
    MEM_WriteByte(0xE0000000, 0x99);
    EXPECT_EQ(Video()[0], 0x99);
    Video()[0x3FFFF] = 0x98;
    EXPECT_EQ(MEM_ReadByte(0xE003FFFF), 0x98);
    EXPECT_EQ(MEM_ReadWord(0xE1000000 + 0x8118), 0x0400)
        << "engine registers after the window: the status register";
}

TEST(VgaMemory, S3RegisterWindowReplacesTheLowerWindow)
{
    VgaMachine machine(MACHINE_VGA, CARD_S3);
    M::SetChain4Mode();
    vga_state.s3.cr53 = 0x10;
    VGA_MapVideoMemory();
    EXPECT_EQ(MEM_HandlerOfPage(0xA0), &vga_mmio_handler);
    EXPECT_EQ(MEM_HandlerOfPage(0xAF), &vga_mmio_handler);
    EXPECT_EQ(MEM_HandlerOfPage(0xB0), &vga_empty_handler) << "memory map 1";
}

} // namespace
