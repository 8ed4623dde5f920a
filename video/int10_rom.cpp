// The video ROM image and the system-ROM pieces of the video BIOS. On EGA and
// VGA machines C000h holds an option ROM (55h AAh, its size in 512-byte units,
// a checksum over 32 KB: IBM PC AT technical reference, "ROM modules"); the
// other machines keep their fonts there without a header. The tables follow
// the IBM EGA and VGA BIOS: the static functionality table of INT 10h
// AH=1Bh, the video save pointer table at 4A8h with the parameter table of
// 64-byte mode entries, and on VGA the display combination code table.
#include "video/int10_rom.h"

#include <cstring>

#include "config/fatal_error.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "video/int10_bda.h"
#include "video/int10_vesa.h"
#include "video/rom_fonts.h"
#include "video/video_bios_state.h"

namespace {

constexpr uint16_t ROM_SEGMENT = 0xC000;
constexpr uint16_t EGA_VGA_FONT_START = 0x0100;
constexpr uint16_t OTHER_FONT_START = 0x0003;

// INT 10h AH=1Bh's static functionality table: modes 00h-13h, 200/350/400
// lines, four character blocks of which two can be active, and the BIOS
// functions the VGA supports.
constexpr uint8_t STATIC_FUNCTIONALITY[16] = {
    0xFF, 0xFF, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x07, 0x04, 0x02, 0xFF, 0x0E, 0x00, 0x00, 0x00, 0x00};

// Display combination codes of the VGA (INT 10h AH=1Ah): pairs of active and
// alternate display, index 0Bh being the VGA with a colour monitor.
constexpr uint16_t DISPLAY_COMBINATIONS[16] = {0x0000, 0x0100, 0x0200, 0x0102, 0x0400, 0x0104,
    0x0500, 0x0502, 0x0600, 0x0601, 0x0605, 0x0800, 0x0801, 0x0700, 0x0702, 0x0706};

// The 6845 parameter table of the PC BIOS (vector 1Dh): CRTC registers 0-15
// for 40x25 text, 80x25 text, graphics and monochrome text, then the page
// lengths, the column counts and the mode-control values of modes 0-7.
constexpr uint8_t CRTC_SETS_TANDY[64]
    = {0x38, 0x28, 0x2C, 0x08, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0, 0, 0, 0,  //
        0x71, 0x50, 0x58, 0x10, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0, 0, 0, 0, //
        0x38, 0x28, 0x2C, 0x08, 0x7F, 0x06, 0x64, 0x70, 0x02, 0x01, 0x06, 0x07, 0, 0, 0, 0, //
        0x71, 0x50, 0x58, 0x10, 0x3F, 0x06, 0x32, 0x38, 0x02, 0x03, 0x06, 0x07, 0, 0, 0, 0};
constexpr uint8_t CRTC_SETS_PCJR[64]
    = {0x38, 0x28, 0x2C, 0x06, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0, 0, 0, 0,  //
        0x71, 0x50, 0x5A, 0x0C, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0, 0, 0, 0, //
        0x38, 0x28, 0x2B, 0x06, 0x7F, 0x06, 0x64, 0x70, 0x02, 0x01, 0x26, 0x07, 0, 0, 0, 0, //
        0x71, 0x50, 0x56, 0x0C, 0x3F, 0x06, 0x32, 0x38, 0x02, 0x03, 0x26, 0x07, 0, 0, 0, 0};
constexpr uint8_t CRTC_SETS_PC[64]
    = {0x38, 0x28, 0x2D, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0, 0, 0, 0,  //
        0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0, 0, 0, 0, //
        0x38, 0x28, 0x2D, 0x0A, 0x7F, 0x06, 0x64, 0x70, 0x02, 0x01, 0x06, 0x07, 0, 0, 0, 0, //
        0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C, 0, 0, 0, 0};
constexpr uint8_t CRTC_TABLE_TAIL[24] = {0x00, 0x08, 0x00, 0x10, 0x00, 0x40, 0x00, 0x40, 0x28, 0x28,
    0x50, 0x50, 0x28, 0x28, 0x50, 0x50, 0x2C, 0x28, 0x2D, 0x29, 0x2A, 0x2E, 0x1E, 0x29};

// The identification text of the Tandy 1000 BIOS, which Tandy software checks.
constexpr char TANDY_ID[] = "!BIOS ROM version 02.00.00\r\nCompatibility Software\r\n"
                            "Copyright (C) 1984,1985,1986,1987\r\n"
                            "Phoenix Software Associates Ltd.\r\nand Tandy";
static_assert(sizeof(TANDY_ID) - 1 == 130);

PhysAddress RomAddress(uint16_t offset)
{
    return INT10_ROM_BASE + offset;
}

// Appends bytes at rom_used and returns their far pointer.
FarPtr16 Append(const void* bytes, uint32_t count)
{
    const uint16_t offset = int10_state.rom_used;
    if (offset + count > INT10_ROM_SIZE - 1)
        UTIL_FatalError("INT10: The video ROM is full");
    INT10_WriteRom(RomAddress(offset), bytes, count);
    int10_state.rom_used = uint16_t(offset + count);
    return FarPtr16Make(ROM_SEGMENT, offset);
}

void PutFarPointer(uint8_t* at, FarPtr16 pointer)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(pointer >> (8 * i));
}

void AppendTables()
{
    const uint32_t size = INT10_WriteParameterTables(RomAddress(int10_state.rom_used));
    int10_state.video_parameters = FarPtr16Make(ROM_SEGMENT, int10_state.rom_used);
    int10_state.rom_used = uint16_t(int10_state.rom_used + size);

    if (machine_kind == MACHINE_VGA) {
        uint8_t dcc[36] = {0x10, 0x01, 0x08, 0x00};
        for (int i = 0; i < 16; ++i) {
            dcc[4 + 2 * i] = uint8_t(DISPLAY_COMBINATIONS[i]);
            dcc[5 + 2 * i] = uint8_t(DISPLAY_COMBINATIONS[i] >> 8);
        }
        int10_state.display_combination = Append(dcc, sizeof(dcc));

        uint8_t secondary[26] = {0x1A, 0x00};
        PutFarPointer(secondary + 2, int10_state.display_combination);
        int10_state.secondary_save_pointers = Append(secondary, sizeof(secondary));
    }

    // Parameter table, dynamic save area, text and graphics font overrides,
    // secondary save pointer table, two reserved pointers.
    uint8_t save[28] = {};
    PutFarPointer(save, int10_state.video_parameters);
    PutFarPointer(save + 16, int10_state.secondary_save_pointers);
    int10_state.video_save_pointers = Append(save, sizeof(save));
}

void WriteFonts(FarPtr16 lower, FarPtr16 upper, FarPtr16 f14, FarPtr16 f16)
{
    INT10_WriteRom(FarPtr16Linear(lower), vga_font_8x8, 1024);
    INT10_WriteRom(FarPtr16Linear(upper), vga_font_8x8 + 1024, 1024);
    INT10_WriteRom(FarPtr16Linear(f14), vga_font_8x14, sizeof(vga_font_8x14));
    INT10_WriteRom(FarPtr16Linear(f16), vga_font_8x16, sizeof(vga_font_8x16));
}

} // namespace

void INT10_WriteRom(PhysAddress address, const void* bytes, uint32_t count)
{
    MEM_WriteRom(address, bytes, count);
}

void INT10_BuildVideoRom()
{
    int10_state.rom_used = OTHER_FONT_START;
    if (MACHINE_IsEgaOrVga()) {
        const uint8_t header[3] = {0x55, 0xAA, INT10_ROM_SIZE / 512};
        INT10_WriteRom(INT10_ROM_BASE, header, sizeof(header));
        if (machine_kind == MACHINE_VGA)
            INT10_WriteRom(RomAddress(0x1E), "IBM", 4);
        int10_state.rom_used = EGA_VGA_FONT_START;
        if (machine_kind == MACHINE_VGA && svga_chip == CARD_S3)
            INT10_InstallVesaCallbacks();
    }

    int10_state.font_8x8_lower = Append(vga_font_8x8, 1024);
    int10_state.font_8x8_upper = Append(vga_font_8x8 + 1024, 1024);
    int10_state.font_8x14 = Append(vga_font_8x14, sizeof(vga_font_8x14));
    int10_state.font_8x14_alternate
        = Append(vga_font_8x14_alternate, sizeof(vga_font_8x14_alternate));
    int10_state.font_8x16 = Append(vga_font_8x16, sizeof(vga_font_8x16));
    int10_state.font_8x16_alternate
        = Append(vga_font_8x16_alternate, sizeof(vga_font_8x16_alternate));
    int10_state.static_functionality = Append(STATIC_FUNCTIONALITY, sizeof(STATIC_FUNCTIONALITY));

    INT10_WriteRom(INT10_GRAPHICS_FONT, vga_font_8x8, 1024);
    MEM_WriteDword(INT10_VECTOR_FONT_UPPER, int10_state.font_8x8_upper);

    if (MACHINE_IsEgaOrVga())
        AppendTables();
    INT10_SetupInt1D();
    if (MACHINE_IsEgaOrVga())
        INT10_ChecksumRom();
    if (machine_kind == MACHINE_TANDY || machine_kind == MACHINE_PCJR)
        MEM_WriteDword(INT10_VECTOR_TANDY_FONT, FarPtr16Make(0xF000, INT10_GRAPHICS_FONT & 0xFFFF));
}

void INT10_WriteTandyIdentification()
{
    INT10_WriteRom(INT10_TANDY_ID, TANDY_ID, sizeof(TANDY_ID) - 1);
}

void INT10_SetupInt1D()
{
    const uint8_t* sets = machine_kind == MACHINE_TANDY ? CRTC_SETS_TANDY
        : machine_kind == MACHINE_PCJR                  ? CRTC_SETS_PCJR
                                                        : CRTC_SETS_PC;
    INT10_WriteRom(INT10_6845_TABLE, sets, 64);
    INT10_WriteRom(INT10_6845_TABLE + 64, CRTC_TABLE_TAIL, sizeof(CRTC_TABLE_TAIL));
    MEM_WriteDword(INT10_VECTOR_6845_TABLE, FarPtr16Make(0xF000, INT10_6845_TABLE & 0xFFFF));
}

void INT10_ChecksumRom()
{
    const uint8_t* rom = MEM_HostRange(INT10_ROM_BASE, INT10_ROM_SIZE);
    if (!rom)
        return;
    uint8_t sum = 0;
    for (uint32_t i = 0; i < INT10_ROM_SIZE - 1; ++i)
        sum = uint8_t(sum + rom[i]);
    const uint8_t check = uint8_t(-sum);
    INT10_WriteRom(INT10_ROM_BASE + INT10_ROM_SIZE - 1, &check, 1);
}

void INT10_UpdateRomChecksum()
{
    if (MACHINE_IsEgaOrVga())
        INT10_ChecksumRom();
}

void INT10_CopyRomFonts()
{
    WriteFonts(int10_state.font_8x8_lower, int10_state.font_8x8_upper, int10_state.font_8x14,
        int10_state.font_8x16);
    const uint8_t first = 0x1D;
    INT10_WriteRom(FarPtr16Linear(int10_state.font_8x14_alternate), &first, 1);
    INT10_WriteRom(FarPtr16Linear(int10_state.font_8x16_alternate), &first, 1);
    INT10_UpdateRomChecksum();
}
