// video/vga_mode_type.h -- the adapter's drawing modes. The same codes are the
// type column of the video BIOS mode tables, where VMODE_NONE ends a table.
#pragma once

#include <cstdint>

enum VgaModeType : uint32_t {
    VMODE_CGA2 = 0,           // 2 colours, 1 bit per pixel (CGA-compatible graphics)
    VMODE_CGA4 = 1,           // 4 colours, 2 bits per pixel, interleaved shift
    VMODE_EGA = 2,            // 16-colour planar
    VMODE_VGA = 3,            // 256 colours, chain-4 or unchained
    VMODE_LIN4 = 4,           // 16-colour planar SVGA modes (banked)
    VMODE_LIN8 = 5,           // 8 bits per pixel, packed (SVGA)
    VMODE_LIN15 = 6,          // 15 bits per pixel
    VMODE_LIN16 = 7,          // 16 bits per pixel
    VMODE_LIN32 = 8,          // 32 bits per pixel
    VMODE_TEXT = 9,           // EGA/VGA text
    VMODE_HERC_GRAPHICS = 10, // Hercules graphics
    VMODE_HERC_TEXT = 11,     // Hercules text
    VMODE_CGA_COMPOSITE = 12, // CGA composite colour
    VMODE_TANDY2 = 13,        // Tandy/PCjr 2 colours
    VMODE_TANDY4 = 14,        // Tandy/PCjr 4 colours
    VMODE_TANDY16 = 15,       // Tandy/PCjr 16 colours
    VMODE_TANDY_TEXT = 16,    // Tandy/PCjr/CGA text
    VMODE_NONE = 17,          // no mode assigned yet
};
