// video/prevga.h -- the Hercules, CGA, Tandy and PCjr adapters: a 6845 CRTC
// with a few mode, colour and page registers, the Hercules status port, the
// light pen, the CGA's composite colours and the hot keys of these displays.
#pragma once

#include <cstdint>

// Composite output of the CGA (the "cgacomp" hot key cycles through them).
constexpr uint8_t COMPOSITE_AUTO = 0; // composite when the colour burst is on
constexpr uint8_t COMPOSITE_ON = 1;
constexpr uint8_t COMPOSITE_OFF = 2;

// Display choices that outlive a mode change; they keep their values for the
// whole run.
struct PreVgaDisplay {
    uint8_t herc_palette;           // 0 white, 1 amber, 2 green
    uint8_t composite_mode;         // COMPOSITE_AUTO, COMPOSITE_ON or COMPOSITE_OFF
    uint8_t cga_model;              // 0 early, 1 late CGA
    uint8_t composite_color_select; // colour select taken in composite mode
    double hue_offset;              // composite hue adjustment in degrees
};
extern PreVgaDisplay prevga_display;

// Attaches the ports of the pre-VGA adapter of the machine and sets up its
// banking, font and hot keys (start-up; only the bank group on EGA and VGA).
void VGA_SetupPreVgaAdapters();

// DAC entries 7 and 15 in the colours of the current Hercules palette.
void VGA_ApplyHerculesPalette();
// CGA port 3D8h and 3D9h: mode type, colour tables and composite palette.
void VGA_CgaWriteModeControl(uint8_t value);
void VGA_CgaWriteColorSelect(uint8_t value);
// Row banking and address mask of the Tandy and PCjr drawers.
void VGA_TandyUpdateRowBanking();
// Recomputes the 160 composite colours into the render palette.
void VGA_UpdateCompositePalette();

// Hot-key handlers (act on the press only).
void VGA_HerculesPaletteKey(bool pressed);
void VGA_CompositeOutputKey(bool pressed);
void VGA_IncreaseHueKey(bool pressed);
void VGA_DecreaseHueKey(bool pressed);
void VGA_CgaModelKey(bool pressed);
