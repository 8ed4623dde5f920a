// The video BIOS through its real vector: requests go through INT 10h on the
// assembled machine (the trampoline, the vector, the stub and the dispatcher),
// and what they leave is read back through the ports and guest memory.
#include "video/int10.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/callbacks.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "support/dos_machine.h"
#include "support/int10_calls.h"
#include "video/int10_modes.h"
#include "video/int10_rom.h"
#include "video/rom_fonts.h"
#include "video/vga_state.h"
#include "video/video_bios_state.h"

namespace {

using dos_machine::DosMachine;

using Regs = Int10Regs;

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string out;
    char buffer[4];
    for (uint8_t b : bytes) {
        snprintf(buffer, sizeof(buffer), "%02X ", b);
        out += buffer;
    }
    return out;
}

// The registers a mode set leaves, in the order of a video parameter table
// entry: sequencer 01h-04h, misc, CRTC 00h-18h, attribute 00h-13h, graphics
// 00h-08h.
std::vector<uint8_t> ProgrammedRegisters(uint16_t crtc)
{
    std::vector<uint8_t> out;
    for (uint8_t i = 1; i <= 4; ++i)
        out.push_back(ReadIndexed(0x3C4, i));
    out.push_back(IO_PortReadByte(0x3CC));
    for (uint8_t i = 0; i <= 0x18; ++i)
        out.push_back(ReadIndexed(crtc, i));
    for (uint8_t i = 0; i <= 0x13; ++i)
        out.push_back(ReadAttr(i, crtc + 6));
    for (uint8_t i = 0; i <= 8; ++i)
        out.push_back(ReadIndexed(0x3CE, i));
    return out;
}

// The entry of the ROM's video parameter table, found as a guest finds it:
// 4A8h -> save pointer table -> parameter table.
std::vector<uint8_t> ParameterEntry(uint32_t index)
{
    const FarPtr16 save = MEM_ReadDword(0x4A8);
    const FarPtr16 table = MEM_ReadDword(FarPtr16Linear(save));
    const LinearAddress entry = FarPtr16Linear(table) + index * 64;
    std::vector<uint8_t> out;
    for (uint32_t i = 5; i < 64; ++i)
        out.push_back(MEM_ReadByte(entry + i));
    return out;
}

// Positions in ProgrammedRegisters.
constexpr size_t SEQ = 0, MISC = 4, CRTC = 5, ATTR = 30, GFX = 50;

// The mode set computes every register from the mode's row; the VGA's video
// parameter table holds register sets of the same modes. Both agree but for
// the values listed per mode, where the mode set has its own: a text mode
// ends with its font load, which leaves sequencer 02h and 04h at 03h; mode 6
// keeps the full dot clock; mode 7 gets the monochrome attribute set; mode
// 0Fh enables planes 0 and 2 and sets the colour don't-care to them.
TEST(VideoBios, ModeSetAgreesWithTheParameterTable)
{
    struct Difference {
        size_t position;
        uint8_t value;
    };
    const std::vector<Difference> text_font_load = {{SEQ + 1, 0x03}, {SEQ + 3, 0x03}};
    std::vector<Difference> mono_text = text_font_load;
    const uint8_t mono_palette[16] = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x10, 0x18,
        0x18, 0x18, 0x18, 0x18, 0x18, 0x18};
    for (size_t i = 0; i < 16; ++i)
        mono_text.push_back({ATTR + i, mono_palette[i]});
    struct Case {
        uint16_t mode;
        uint32_t entry;
        std::vector<Difference> differences;
    };
    const Case cases[] = {
        {0x01, 23, text_font_load},
        {0x03, 24, text_font_load},
        {0x04, 4, {}},
        {0x05, 5, {}},
        {0x06, 6, {{SEQ + 0, 0x01}}},
        {0x07, 7, mono_text},
        {0x0D, 13, {}},
        {0x0E, 14, {}},
        {0x0F, 17, {{ATTR + 0x12, 0x05}, {GFX + 7, 0x05}}},
        {0x10, 18, {}},
        {0x11, 26, {}},
        {0x12, 27, {}},
        {0x13, 28, {}},
    };
    DosMachine m({"quarvo.machine=vgaonly"});
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        Int10({c.mode});
        const uint16_t crtc = (c.mode & ~8) == 7 ? 0x3B4 : 0x3D4;
        std::vector<uint8_t> want = ParameterEntry(c.entry);
        for (const Difference& d : c.differences)
            want[d.position] = d.value;
        EXPECT_EQ(Hex(ProgrammedRegisters(crtc)), Hex(want));
        EXPECT_EQ(want[MISC], IO_PortReadByte(0x3CC));
    }
}

TEST(VideoBios, CursorEmulation)
{
    DosMachine m({"quarvo.machine=vgaonly"});
    struct Case {
        uint16_t shape;
        uint8_t start, end; // programmed at character height 16
        const char* why;
    };
    const Case cases[] = {
        {0x0607, 13, 14, "underline: both ends moved to the cell's bottom, minus 1"},
        {0x0007, 0, 15, "full block from the top"},
        {0x0407, 8, 15, "lower half"},
        {0x2000, 0x1E, 0x00, "start bit 5: hidden"},
        {0x0002, 0, 2, "an end within the first lines stays"},
        {0x0700, 7, 0, "end 0 below the start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Int10({0x0100, 0, c.shape});
        EXPECT_EQ(ReadIndexed(0x3D4, 0x0A), c.start);
        EXPECT_EQ(ReadIndexed(0x3D4, 0x0B), c.end);
        EXPECT_EQ(MEM_ReadWord(0x460), c.shape) << "the requested shape is kept";
    }
    // At 350 lines (character height 14) the underline still loses a line.
    Int10({0x1201, 0x0030});
    Int10({0x0003});
    Int10({0x0100, 0, 0x0607});
    EXPECT_EQ(ReadIndexed(0x3D4, 0x0A), 11);
    EXPECT_EQ(ReadIndexed(0x3D4, 0x0B), 12);
    // Bit 0 of 487h (AH=12h BL=34h AL=1) turns the emulation off.
    EXPECT_EQ(Int10({0x1201, 0x0034}).ax & 0xFF, 0x12);
    Int10({0x0100, 0, 0x0607});
    EXPECT_EQ(ReadIndexed(0x3D4, 0x0A), 6);
    EXPECT_EQ(ReadIndexed(0x3D4, 0x0B), 7);
}

TEST(VideoBios, RequestsLeaveTheFlags)
{
    DosMachine m({"quarvo.machine=vgaonly"});
    for (uint16_t flags : {0x0202, 0x0AD7}) { // none, and CF ZF SF PF AF OF set
        SCOPED_TRACE(flags);
        reg_flags = flags;
        const Regs out = Int10({0x1203, 0x0031}); // refused: AL = 00h
        EXPECT_EQ(out.ax & 0xFF, 0x00);
        EXPECT_EQ(reg_flags & 0x0CD5, flags & 0x0CD5);
    }
}

TEST(VideoBios, AlternateSelect)
{
    struct Case {
        const char* machine;
        Regs in;
        uint16_t ax; // AX after
        LinearAddress address;
        uint8_t mask, value; // of the byte at address after
        const char* why;
    };
    const Case cases[] = {
        {"vgaonly", {0x1200, 0x0040}, 0x1200, 0x489, 0xFF, 0x51, "BL above 36h: AL = 00h on VGA"},
        {"ega", {0x1255, 0x0040}, 0x1255, 0x489, 0x00, 0x00, "and nothing on EGA"},
        {"ega", {0x1201, 0x0031}, 0x1201, 0x489, 0x08, 0x00, "30h-36h do nothing on EGA"},
        {"vgaonly", {0x1200, 0x0033}, 0x1212, 0x489, 0x02, 0x02, "grey summing on"},
        {"vgaonly", {0x1201, 0x0036}, 0x1212, 0x000, 0x00, 0x00, "screen off (sequencer below)"},
        {"svga_s3", {0x1202, 0x0036}, 0x1200, 0x000, 0x00, 0x00, "S3: AL above 1 refused"},
        {"vgaonly", {0x1201, 0x0035}, 0x1212, 0x000, 0x00, 0x00, "35h: accepted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DosMachine m({std::string("quarvo.machine=") + c.machine});
        const Regs out = Int10(c.in);
        EXPECT_EQ(out.ax, c.ax);
        if (c.mask) {
            EXPECT_EQ(MEM_ReadByte(c.address) & c.mask, c.value);
        }
        if (c.in.bx == 0x0036) {
            EXPECT_EQ(ReadIndexed(0x3C4, 0x01) & 0x20, (c.ax & 0xFF) == 0x12 ? 0x20 : 0x00);
        }
    }
}

TEST(VideoBios, GreySummingAndPaletteLoading)
{
    DosMachine m({"quarvo.machine=vgaonly"});
    // Summing on: the mode's default colours arrive grey.
    Int10({0x1200, 0x0033});
    Int10({0x0013});
    const VgaDacColor red = ReadDac(4); // CGA red 2Ah, 0, 0
    EXPECT_EQ(red.red, (0x2A * 77 + 128) >> 8);
    EXPECT_EQ(red.green, red.red);
    EXPECT_EQ(red.blue, red.red);
    Int10({0x1201, 0x0033});

    // Default palette loading off: palette registers and DAC stay as they were.
    Int10({0x0012});
    IO_PortWriteByte(0x3C8, 0x07);
    for (uint8_t v : {0x01, 0x02, 0x03})
        IO_PortWriteByte(0x3C9, v);
    Int10({0x1201, 0x0031});
    Int10({0x0013});
    EXPECT_EQ(ReadAttr(0x06), 0x14) << "mode 12h's palette register 6 kept";
    EXPECT_EQ(ReadAttr(0x10), 0x41) << "the mode control is still written";
    const VgaDacColor kept = ReadDac(7);
    EXPECT_EQ(Hex({kept.red, kept.green, kept.blue}), "01 02 03 ");
}

TEST(VideoBios, ModeNumbersAndLists)
{
    {
        DosMachine m({"quarvo.machine=vgaonly"});
        Int10({0x000F});
        EXPECT_EQ(MEM_ReadWord(0x463), 0x3B4) << "mode 0Fh takes the monochrome ports";
        EXPECT_EQ(IO_PortReadByte(0x3CC) & 0x01, 0x00);
        Int10({0x0003});
        MEM_WriteByte(0x449, 0x13); // a guest's own write
        Int10({0x0F00});
        EXPECT_EQ(int10_current_mode->mode, 0x13);
        EXPECT_EQ(IO_PortReadByte(0x3CC), 0x67) << "the sync programs nothing";
        EXPECT_EQ(INT10_VesaModeMemorySize(0x102), 800u * 600 / 2);
        EXPECT_EQ(INT10_VesaModeMemorySize(0x109), 132u * 25 * 2);
        EXPECT_EQ(INT10_VesaModeMemorySize(0x13), 0u);
        EXPECT_EQ(INT10_VesaModeMemorySize(0x1FF), 0u);
    }
    {
        DosMachine m({"quarvo.machine=svga_s3"});
        EXPECT_TRUE(INT10_ProgramMode(0x4101)) << "a linear frame buffer mode";
        EXPECT_EQ(MEM_ReadByte(0x449), 0x69);
        Int10({0x0F00});
        EXPECT_EQ(int10_current_mode->mode, 0x101) << "the BIOS byte 69h stays mode 101h";
        EXPECT_EQ(ReadIndexed(0x3D4, 0x13), 640 / 8);
    }
    {
        DosMachine m({"quarvo.machine=vesa_nolfb"});
        const VideoModeInfo* before = int10_current_mode;
        EXPECT_FALSE(INT10_ProgramMode(0x4101));
        EXPECT_EQ(int10_current_mode, before);
        EXPECT_TRUE(INT10_ProgramMode(0x0101)) << "the banked form is fine";
    }
    {
        DosMachine m({"quarvo.machine=vesa_oldvbe"});
        EXPECT_TRUE(INT10_ProgramMode(0x117));
        EXPECT_FALSE(INT10_ProgramMode(0x150)) << "rows above 11Fh are hidden";
        EXPECT_EQ(int10_current_mode->mode, 0x117);
        EXPECT_FALSE(INT10_ProgramMode(0x118)) << "3 MB do not fit into the S3's 2 MB";
    }
}

TEST(VideoBios, LegacyMachinesPickTheirRows)
{
    {
        DosMachine m({"quarvo.machine=pcjr"});
        MEM_WriteWord(0x18000, 0x1234);
        MEM_WriteWord(0xB8000, 0x5678);
        Int10({0x0009});
        EXPECT_EQ(MEM_ReadWord(0x18000), 0x0000) << "the PCjr's mode 9 memory is in RAM";
        // Page register F6h: the processor's 16 KB page 6 at B8000h is 18000h.
        EXPECT_EQ(MEM_ReadWord(0xB8000), 0x0000);
        MEM_WriteWord(0xB8002, 0x5678);
        EXPECT_EQ(MEM_ReadWord(0x18002), 0x5678);
        EXPECT_EQ(MEM_ReadByte(0x449), 0x09);
    }
    {
        DosMachine m({"quarvo.machine=cga"});
        Int10({0x0004});
        Int10({0x0007});
        EXPECT_EQ(MEM_ReadByte(0x449), 0x04) << "no mode 7 on the CGA";
    }
    {
        DosMachine m({"quarvo.machine=tandy"});
        Int10({0x0007});
        EXPECT_EQ(MEM_ReadByte(0x449), 0x00) << "the Tandy takes mode 7 as mode 0";
    }
}

TEST(VideoBios, TextRequests)
{
    DosMachine m({"quarvo.machine=vgaonly"});
    auto cell = [](uint32_t row, uint32_t column) {
        return MEM_ReadWord(0xB8000 + (row * 80 + column) * 2);
    };
    Int10({0x0200, 0x0000, 0, 0x0102}); // row 1, column 2
    Int10({0x0E41});                    // teletype 'A'
    EXPECT_EQ(cell(1, 2), 0x0741);
    EXPECT_EQ(MEM_ReadWord(0x450), 0x0103) << "the cursor moved on";
    Int10({0x0942, 0x001E, 3}); // 'B' in yellow on blue, three times
    EXPECT_EQ(cell(1, 3), 0x1E42);
    EXPECT_EQ(cell(1, 5), 0x1E42);
    EXPECT_EQ(cell(1, 6), 0x0720);
    EXPECT_EQ(MEM_ReadWord(0x450), 0x0103) << "AH=09h leaves the cursor";
    Int10({0x0A43, 0x0000, 1}); // 'C' keeping the attribute
    EXPECT_EQ(cell(1, 3), 0x1E43);
    Int10({0x0601, 0x7000, 0x0000, 0x184F}); // up one line, fill attribute 70h
    EXPECT_EQ(cell(0, 2), 0x0741);
    EXPECT_EQ(cell(24, 0), 0x7020);
    Int10({0x0701, 0x1F00, 0x0000, 0x184F}); // down again
    EXPECT_EQ(cell(1, 2), 0x0741);
    EXPECT_EQ(cell(0, 0), 0x1F20);
}

TEST(VideoBios, FontsInPlaneTwo)
{
    DosMachine m({"quarvo.machine=vgaonly"});
    // Mode 3 on the plain VGA loads the 8x16 set with its nine-dot alternates.
    const uint8_t* plane2 = vga_state.font_memory;
    auto glyph_row = [&](uint32_t code, uint32_t row) { return plane2[code * 32 + row]; };
    for (uint32_t row = 0; row < 16; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(glyph_row('A', row), vga_font_8x16['A' * 16 + row]);
        // 'M' is the first alternate after 1Dh, 30h: code then 16 rows.
        EXPECT_EQ(glyph_row('M', row), vga_font_8x16_alternate[2 * 17 + 1 + row]);
    }
    ASSERT_EQ(vga_font_8x16_alternate[2 * 17], 'M');

    // AX=1100h: two glyphs of 3 rows from ES:BP into block 1 from code 80h.
    const uint8_t user[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    MEM_WriteFromHost(0x20000, user, sizeof(user));
    Int10({0x1100, 0x0301, 2, 0x0080}, 0x2000, 0x0000);
    EXPECT_EQ(plane2[0x4000 + 0x80 * 32 + 2], 0x33);
    EXPECT_EQ(plane2[0x4000 + 0x81 * 32 + 0], 0x44);
    EXPECT_EQ(ReadIndexed(0x3CE, 0x06), 0x0E) << "text addressing restored";

    // AX=1110h with a height of 0 loads nothing and keeps the rows.
    Int10({0x1110, 0x0000, 1, 0}, 0x2000, 0x0000);
    EXPECT_EQ(MEM_ReadByte(0x484), 24);

    // The keyboard-layout code writes its own glyphs over the ROM fonts and
    // puts them back with INT10_CopyRomFonts.
    uint8_t* rom = MEM_HostRange(0xC0000, 0x8000);
    const LinearAddress f16 = FarPtr16Linear(int10_state.font_8x16) - 0xC0000;
    const LinearAddress alt = FarPtr16Linear(int10_state.font_8x16_alternate) - 0xC0000;
    rom[f16 + 'A' * 16 + 5] ^= 0xFF;
    rom[alt] = 0x00; // alternates off
    INT10_CopyRomFonts();
    EXPECT_EQ(rom[f16 + 'A' * 16 + 5], vga_font_8x16['A' * 16 + 5]);
    EXPECT_EQ(rom[alt], 0x1D);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < 0x8000; ++i)
        sum = uint8_t(sum + rom[i]);
    EXPECT_EQ(sum, 0);
}

} // namespace
