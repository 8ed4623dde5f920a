// Start-up of the Hercules, CGA, Tandy and PCjr adapters: their port map, the
// character generator each card carries in ROM (8x14 on the Hercules, 8x8 on
// the others), the Hercules mode and configuration ports and its palettes, and
// the display hot keys. The Hercules Graphics Card's configuration switch
// (3BFh) must allow graphics (bit 0) and the second page (bit 1) before the
// mode control (3B8h) can select them (Hercules Graphics Card manual).
#include "video/prevga.h"

#include <cstring>

#include "frontend/console.h"
#include "frontend/host_hooks.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "video/prevga_6845.h"
#include "video/prevga_cga.h"
#include "video/rom_fonts.h"
#include "video/vga_dac.h"
#include "video/vga_memory.h"
#include "video/vga_misc.h"
#include "video/vga_mode.h"
#include "video/vga_state.h"

// Start-up picks one adapter by machine_kind: VGA_SetupPreVgaAdapters resets the shared CGA
// register group in vga_state, loads a font, then gives port ranges and hot keys to their
// handlers. From then on control arrives through those callbacks. Hercules port writes change mode
// type, page and blinking, while the two hot keys here step a choice in prevga_display and pass it
// to the DAC or back through the CGA mode control.
PreVgaDisplay prevga_display;

namespace {

constexpr uint32_t GLYPH_STRIDE = 32;
constexpr uint32_t HERC_PAGE1_OFFSET = 0x8000;
constexpr uint8_t HERC_UNDERLINE_ROW = 13;

struct HerculesColors {
    uint8_t normal[3]; // DAC entry 7 (6-bit R, G, B)
    uint8_t bright[3]; // DAC entry 15
};
// White, amber and green phosphor.
constexpr HerculesColors HERC_PALETTES[3] = {
    {{42, 42, 42}, {63, 63, 63}},
    {{52, 32, 0}, {63, 52, 0}},
    {{0, 38, 0}, {0, 63, 0}},
};

// Spreads glyphs packed at height bytes each into 32-byte slots, so height must not exceed 32.
// With height 14, character 65 moves from offset 910 to 2080, and the last 18 bytes of its slot
// keep their contents.
void LoadFont(const uint8_t* glyphs, uint32_t height)
{
    for (uint32_t c = 0; c < 256; ++c)
        std::memcpy(vga_state.font_memory + c * GLYPH_STRIDE, glyphs + c * height, height);
    vga_state.font_table[0] = vga_state.font_memory;
    vga_state.font_table[1] = vga_state.font_memory;
}

void VGA_HerculesWrite(uint32_t port, uint32_t value, uint32_t /*width*/)
{
    HerculesRegs& herc = vga_state.herc;
    const uint8_t v = uint8_t(value);
    if (port == 0x3BF) {
        if (v != herc.herc_config) {
            herc.herc_config = v;
            VGA_MapVideoMemory();
        }
        return;
    }
    // The configuration is consulted only when bit 1 or 7 goes from 0 to 1. Clearing them needs no
    // permission, and a bit already set survives a later change of 3BFh.
    uint8_t m = herc.herc_mode_control;
    if ((m & 0x02) && !(v & 0x02)) {
        m &= ~0x02;
        VGA_ChangeModeType(VMODE_HERC_TEXT);
    } else if (!(m & 0x02) && (v & 0x02) && (herc.herc_config & 0x01)) {
        m |= 0x02;
        VGA_ChangeModeType(VMODE_HERC_GRAPHICS);
    }
    if ((m & 0x80) && !(v & 0x80)) {
        vga_state.cga.draw_base = vga_state.vmem.video_memory;
        m &= ~0x80;
    } else if (!(m & 0x80) && (v & 0x80) && (herc.herc_config & 0x02)) {
        vga_state.cga.draw_base = vga_state.vmem.video_memory + HERC_PAGE1_OFFSET;
        m |= 0x80;
    }
    // Bits 1 and 7 come from the checked copy, the rest from the write. With configuration 0 and
    // 28h stored, writing AAh stores 28h again; with configuration 3 it stores AAh.
    herc.herc_mode_control = uint8_t((m & 0x82) | (v & 0x7D));
    vga_state.blink_enabled = (v & 0x20) ? 1 : 0;
}

void Attach6845(uint32_t base)
{
    for (uint32_t port = base; port < base + 8; port += 2) {
        IO_AttachReader(port, VGA_6845ReadIndex, IO_WIDTH_BYTE, 1);
        IO_AttachWriter(port, VGA_6845WriteIndex, IO_WIDTH_BYTE, 1);
        IO_AttachReader(port + 1, VGA_6845ReadData, IO_WIDTH_BYTE, 1);
        IO_AttachWriter(port + 1, VGA_6845WriteData, IO_WIDTH_BYTE, 1);
    }
}

const char* const COMPOSITE_NAMES[3] = {"auto", "on", "off"};

} // namespace

void VGA_ApplyHerculesPalette()
{
    // The remainder keeps the index inside the table whatever the byte holds.
    const HerculesColors& c = HERC_PALETTES[prevga_display.herc_palette % 3];
    VGA_DacWriteRgb(7, c.normal[0], c.normal[1], c.normal[2]);
    VGA_DacWriteRgb(15, c.bright[0], c.bright[1], c.bright[2]);
}

void VGA_HerculesPaletteKey(bool pressed)
{
    if (!pressed)
        return;
    prevga_display.herc_palette = uint8_t((prevga_display.herc_palette + 1) % 3);
    VGA_ApplyHerculesPalette();
    VGA_DacMapAttribute(1, 7);
}

void VGA_CompositeOutputKey(bool pressed)
{
    if (!pressed)
        return;
    prevga_display.composite_mode = uint8_t((prevga_display.composite_mode + 1) % 3);
    CONSOLE_PrintLine("Composite output: %s", COMPOSITE_NAMES[prevga_display.composite_mode]);
    // Writing the stored value back repeats the choice of mode type under the new setting: 1Ah
    // gives composite on "auto" and "on", but VMODE_TANDY2 on "off". Text mode ignores the
    // setting, hence the bit 1 test.
    const uint8_t mode_control = vga_state.cga.cga_mode_control;
    if (mode_control & 0x02)
        VGA_CgaWriteModeControl(mode_control);
}

void VGA_SetupPreVgaAdapters()
{
    CgaFamilyRegs& cga = vga_state.cga;
    cga = CgaFamilyRegs {};
    vga_state.attr.disabled = 0;
    vga_state.config.bytes_skip = 0;
    // Row banks lie 8 KB apart (1 << 13) and the mask wraps offsets inside a bank.
    cga.row_bank_mask = 3;
    cga.row_bank_shift = 13;
    cga.address_mask = 0x1FFF;
    cga.draw_base = vga_state.vmem.video_memory;
    cga.cpu_base = vga_state.vmem.video_memory;

    switch (machine_kind) {
    case MACHINE_HERCULES:
        LoadFont(vga_font_8x14, 14);
        break;
    case MACHINE_CGA:
    case MACHINE_TANDY:
    case MACHINE_PCJR:
        LoadFont(vga_font_8x8, 8);
        break;
    default:
        return; // EGA and VGA: only the bank group above
    }
    IO_AttachWriter(0x3DB, VGA_LightPenWrite, IO_WIDTH_BYTE, 2);

    switch (machine_kind) {
    case MACHINE_HERCULES:
        MAPPER_RegisterHotkey(
            VGA_HerculesPaletteKey, HK_F11, MAPPER_MOD_NONE, "hercpal", "Herc Pal");
        Attach6845(0x3B0);
        IO_AttachWriter(0x3B8, VGA_HerculesWrite, IO_WIDTH_BYTE, 1);
        IO_AttachWriter(0x3BF, VGA_HerculesWrite, IO_WIDTH_BYTE, 1);
        IO_AttachReader(0x3BA, VGA_HerculesReadStatus, IO_WIDTH_BYTE, 1);
        // Bit 1 starts set, so the first 3B8h write with it clear selects the text type, even
        // while the configuration is 0.
        vga_state.herc.herc_mode_control = 0x0A;
        vga_state.herc.herc_config = 0;
        vga_state.crtc.underline_location = HERC_UNDERLINE_ROW;
        return;
    case MACHINE_CGA:
        IO_AttachWriter(0x3D8, VGA_CgaWritePort, IO_WIDTH_BYTE, 2);
        MAPPER_RegisterHotkey(VGA_IncreaseHueKey, HK_F11, MAPPER_MOD2, "inchue", "Inc Hue");
        MAPPER_RegisterHotkey(VGA_DecreaseHueKey, HK_F11, MAPPER_MOD_NONE, "dechue", "Dec Hue");
        MAPPER_RegisterHotkey(
            VGA_CgaModelKey, HK_F11, MAPPER_MOD1 | MAPPER_MOD2, "cgamodel", "CGA Model");
        MAPPER_RegisterHotkey(
            VGA_CompositeOutputKey, HK_F12, MAPPER_MOD_NONE, "cgacomp", "CGA Comp");
        break;
    case MACHINE_TANDY:
        // Must precede the banking update, which can keep bits already in the mask: the 3 set
        // above could otherwise leave the rows banked.
        cga.row_bank_mask = 0;
        cga.draw_page = 0;
        cga.cpu_page = 0;
        VGA_TandyUpdateRowBanking();
        VGA_MapVideoMemory();
        IO_AttachWriter(0x3D8, VGA_TandyWritePort, IO_WIDTH_BYTE, 3);
        IO_AttachWriter(0x3DE, VGA_TandyWritePort, IO_WIDTH_BYTE, 2);
        break;
    default: // PCjr
        // 3Fh selects page 7 for both display and processor (7 * 4000h = 1C000h) with no bank
        // bits, and replaces both base pointers set above.
        VGA_PcjrWritePageRegister(0x3F);
        IO_AttachWriter(0x3DA, VGA_PcjrWritePort, IO_WIDTH_BYTE, 1);
        IO_AttachWriter(0x3DF, VGA_PcjrWritePort, IO_WIDTH_BYTE, 1);
        break;
    }
    IO_AttachReader(0x3DA, VGA_ReadInputStatus1, IO_WIDTH_BYTE, 1);
    Attach6845(0x3D0);
}
