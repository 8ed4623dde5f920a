// The video state buffer and the display combination code through INT 10h:
// the size AH=1Ch reports holds everything the save writes, for every mask;
// a restore takes nothing but a CRTC port from the buffer; the display
// combination code without the tables it is looked up in.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/io_ports.h"
#include "machine/memory.h"
#include "support/dos_machine.h"
#include "support/int10_calls.h"

namespace {

using dos_machine::DosMachine;

constexpr uint16_t BUFFER_SEGMENT = 0x2000;
constexpr uint16_t BUFFER_OFFSET = 0x0010;
constexpr LinearAddress BUFFER = BUFFER_SEGMENT * 16 + BUFFER_OFFSET;
constexpr uint32_t AREA = 2048;
constexpr uint8_t UNTOUCHED = 0xCC;

// Bytes the save wrote, counted up to the last one that changed.
uint32_t SavedBytes(uint16_t mask)
{
    std::vector<uint8_t> fill(AREA, UNTOUCHED);
    MEM_WriteFromHost(BUFFER, fill.data(), AREA);
    EXPECT_EQ(Int10({0x1C01, BUFFER_OFFSET, mask}, BUFFER_SEGMENT).ax & 0xFF, 0x1C);
    uint32_t last = 0;
    for (uint32_t i = 0; i < AREA; ++i) {
        if (MEM_ReadByte(BUFFER + i) != UNTOUCHED)
            last = i + 1;
    }
    return last;
}

TEST(VideoBiosState, BufferSizeHoldsTheSave)
{
    struct Machine {
        const char* name;
        uint16_t blocks[16]; // AH=1Ch AL=00h BX for masks 00h-0Fh; 0 refused
    };
    const Machine machines[] = {
        // Bit 3 (S3 registers) counts only on the S3 card.
        {"vgaonly", {0, 2, 2, 3, 13, 14, 14, 15, 0, 2, 2, 3, 13, 14, 14, 15}},
        // Hardware, DAC and S3 (0Dh) take 961 bytes: 16 blocks, one more than
        // the IBM-style count of 940 bytes gives.
        {"svga_s3", {0, 2, 2, 3, 13, 14, 14, 15, 0, 3, 3, 4, 14, 16, 15, 16}},
    };
    for (const Machine& m : machines) {
        DosMachine machine({std::string("quarvo.machine=") + m.name});
        Int10({0x0012});
        for (uint16_t mask = 0; mask < 16; ++mask) {
            SCOPED_TRACE(std::string(m.name) + " mask " + std::to_string(mask));
            const Int10Regs size = Int10({0x1C00, 0xFFFF, mask});
            if (m.blocks[mask] == 0) {
                EXPECT_EQ(size.ax & 0xFF, 0x00);
                EXPECT_EQ(size.bx, 0xFFFF);
                EXPECT_EQ(Int10({0x1C01, BUFFER_OFFSET, mask}, BUFFER_SEGMENT).ax & 0xFF, 0x00);
                continue;
            }
            EXPECT_EQ(size.ax & 0xFF, 0x1C);
            EXPECT_EQ(size.bx, m.blocks[mask]);
            EXPECT_LE(SavedBytes(mask), size.bx * 64u);
        }
    }
}

// The saved CRTC port is the only port a restore takes from the buffer; any
// other value than 3B4h counts as 3D4h.
TEST(VideoBiosState, RestoreTakesOnlyTheCrtcPorts)
{
    static std::vector<uint32_t> stray;
    stray.clear();
    DosMachine machine({"quarvo.machine=vgaonly"});
    ASSERT_EQ(Int10({0x1C01, BUFFER_OFFSET, 0x0001}, BUFFER_SEGMENT).ax & 0xFF, 0x1C);
    const LinearAddress hardware = BUFFER_SEGMENT * 16 + MEM_ReadWord(BUFFER);
    const uint8_t saved_offset = MEM_ReadByte(hardware + 0x0A + 0x13);
    MEM_WriteWord(hardware + 0x40, 0x0060); // the keyboard controller's ports
    IO_AttachWriter(
        0x60, [](uint32_t port, uint32_t, uint32_t) { stray.push_back(port); }, IO_WIDTH_BYTE, 11);
    IO_PortWriteByte(0x3D4, 0x13);
    IO_PortWriteByte(0x3D5, 0x00);
    EXPECT_EQ(Int10({0x1C02, BUFFER_OFFSET, 0x0001}, BUFFER_SEGMENT).ax & 0xFF, 0x1C);
    EXPECT_TRUE(stray.empty());
    EXPECT_EQ(ReadIndexed(0x3D4, 0x13), saved_offset) << "the CRTC at 3D4h";
    IO_DetachWriter(0x60, IO_WIDTH_BYTE, 11);
}

// A program may point 4A8h at its own copy of the save pointer table, which
// the lookup follows like the ROM's.
TEST(VideoBiosState, DisplayCombinationWithoutItsTables)
{
    constexpr LinearAddress COPY = 0x30000;
    struct Case {
        FarPtr16 save_table; // 0: a copy of the ROM's without a secondary table
        const char* why;
    };
    const Case cases[] = {
        {0x00000000, "a copy without the secondary save pointer table"},
        {0xFFFFFFFF, "no video save pointer table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DosMachine machine({"quarvo.machine=vgaonly"});
        uint8_t table[28];
        MEM_ReadToHost(FarPtr16Linear(MEM_ReadDword(0x4A8)), table, sizeof(table));
        MEM_WriteFromHost(COPY, table, sizeof(table));
        MEM_WriteDword(COPY + 0x10, 0);
        MEM_WriteDword(0x4A8, c.save_table ? 0 : FarPtr16Make(COPY >> 4, 0));
        const Int10Regs get = Int10({0x1A00, 0x1234});
        EXPECT_EQ(get.ax, 0x001A);
        EXPECT_EQ(get.bx, 0xFFFF);
        EXPECT_EQ(Int10({0x1A01, 0x0008}).ax, 0x001A);
        EXPECT_EQ(MEM_ReadByte(0x48A), 0xFF);
        MEM_WriteByte(BUFFER_SEGMENT * 16 + 0x25, 0x77);
        EXPECT_EQ(Int10({0x1B00, 0x0000, 0, 0, 0x0000}, BUFFER_SEGMENT).ax & 0xFF, 0x1B);
        EXPECT_EQ(MEM_ReadByte(BUFFER_SEGMENT * 16 + 0x25), 0x00) << "active display unknown";
    }
}

} // namespace
