// video/int10_rom.h -- the video ROM at segment C000h (on EGA and VGA machines
// an option ROM with signature and checksum), the video BIOS's pieces of the
// system ROM at F000h, and the character generator (INT 10h AH=11h), which
// loads fonts into plane 2 of video memory.
#pragma once

#include <cstdint>

#include "machine/types.h"

constexpr PhysAddress INT10_ROM_BASE = 0xC0000;
constexpr uint32_t INT10_ROM_SIZE = 0x8000;
constexpr PhysAddress INT10_GRAPHICS_FONT = 0xFFA6E; // F000:FA6E, 8x8 glyphs 00h-7Fh
constexpr PhysAddress INT10_6845_TABLE = 0xFF0A4;    // F000:F0A4, the vector 1Dh table
constexpr PhysAddress INT10_TANDY_ID = 0xFC000;      // F000:C000, the Tandy BIOS text

// Lays out the ROM (fonts, tables, checksum) and the F000h pieces and fills
// the pointers of int10_state; points vectors 1Dh, 1Fh and (Tandy, PCjr) 44h.
void INT10_BuildVideoRom();
// Writes the EGA or VGA video parameter table at a physical address; returns
// its size (1472 or 1856 bytes).
uint32_t INT10_WriteParameterTables(PhysAddress address);
// The Tandy 1000 BIOS identification text at F000:C000.
void INT10_WriteTandyIdentification();
// Vector 1Dh and its 88-byte 6845 parameter table.
void INT10_SetupInt1D();
// The last ROM byte makes the 32 KB sum to 0.
void INT10_ChecksumRom();
// INT10_ChecksumRom on EGA and VGA machines, after code-page fonts were
// written over the ROM fonts.
void INT10_UpdateRomChecksum();
// Puts the built-in fonts back in their ROM places and re-activates the
// alternate tables (first byte 1Dh again); on EGA and VGA the checksum too.
void INT10_CopyRomFonts();
// Writes bytes straight into guest memory at a physical address (the ROM
// pages refuse guest writes).
void INT10_WriteRom(PhysAddress address, const void* bytes, uint32_t count);

// Loads `count` glyphs of `height` bytes from `source` into plane 2, from
// character `first` on, into block 0-7 (bit 7: an alternate table follows the
// glyphs at the source). With `reload` the CRTC, the rows and the cursor are
// set for the new height.
void INT10_UploadFontBlock(LinearAddress source, bool reload, uint32_t count, uint32_t first,
    uint8_t block, uint8_t height);
// Loads the font of the current mode's character height into block 0.
void INT10_RefreshModeFont();
// INT 10h AH=11h, the subfunction in AL.
void INT10_CharacterGenerator();
