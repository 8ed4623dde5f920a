// video/vga_tables.h -- the adapter's expansion tables. Each entry is a 32-bit
// word of four pixel or plane bytes: byte 0 (the least significant) is the
// leftmost pixel or plane 0. They turn the per-byte work of the memory
// handlers and the line drawers into table look-ups on four bytes at once.
#pragma once

#include <cstdint>

extern uint32_t vga_fill_table[16];        // byte p is FFh when bit p of the index is set
extern uint32_t vga_expand_table[256];     // the index in all four bytes
extern uint32_t vga_expand16_table[4][16]; // [p][i]: bit p in byte k when bit 3 - k of i is set
extern uint32_t vga_text_fg_table[16];     // the index in all four bytes
extern uint32_t vga_text_bg_table[16];     // the same; entries 8-15 follow the blink setting
extern uint32_t vga_text_font_table[16];   // byte k is FFh when bit 3 - k of the index is set
extern uint32_t vga_cga2_table[16];        // byte k: colour of bit 3 - k
extern uint32_t vga_cga4_table[256];       // byte k: colour of bits 7-6 - 2k
extern uint32_t vga_tandy4_table[256];     // byte k: colour of bits 7 - k (high) and 3 - k

// Fills the fixed tables (start-up).
void VGA_FillExpansionTables();
// Rebuild the colour tables of the 2- and 4-colour modes; the 4-colour form
// fills vga_cga4_table and vga_tandy4_table from the same colours.
void VGA_SetCga2Table(uint8_t c0, uint8_t c1);
void VGA_SetCga4Table(uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3);
