// video/int10.h -- the video BIOS: INT 10h, and the services other modules
// call directly without going through the interrupt. Arguments are bytes
// unless said otherwise. All screen geometry comes from the BIOS data area
// (video/int10_bda.h) and the current mode's row (video/int10_modes.h).
#pragma once

#include <cstdint>

#include "machine/types.h"

// Init function (in machine/init_functions.h): INT10_Startup(Section*).

// The handler of the INT 10h callback: decodes the request from the guest
// registers; never changes the flags; returns 0.
uintptr_t INT10_Dispatch();

// Sets a video mode (INT 10h AH=00h with the mode in the low byte, VBE 02h
// with bit 15 "keep memory" and bit 14 "linear frame buffer"); bit 7 of a mode
// below 100h keeps video memory. False when the mode cannot be set; nothing
// changes then.
bool INT10_ProgramMode(uint16_t mode);
// The mode set of the Hercules, CGA, Tandy and PCjr machines.
bool INT10_ProgramModeLegacy(uint16_t mode, bool clear);

// Makes the video BIOS follow the mode byte at 449h (a program may have
// changed it directly).
void INT10_SyncModeEntry();

// The requested cursor shape goes to 460h; the EGA and VGA translate it to
// the character height unless cursor emulation is off.
void INT10_DefineCursorShape(uint8_t start, uint8_t end);
// Stores the cursor of `page`; for the active page also the CRTC's cursor.
void INT10_MoveCursor(uint8_t row, uint8_t column, uint8_t page);
// Makes `page` the active page: its start address and its cursor.
void INT10_SelectPage(uint8_t page);

// Scrolls the window up (negative lines) or down, or blanks it (0 lines, or
// as many lines as the window has or more); rows that come free are filled
// with blanks in `attribute`. Page FFh is the active page; graphics modes
// always scroll the active page.
void INT10_ScrollRegion(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, int8_t lines,
    uint8_t attribute, uint8_t page);

// The cell at (column, row) of `page`: the character in the low byte, the
// attribute (text) or 0 (graphics, where the glyph is matched against the
// font) in the high byte.
uint16_t INT10_ReadCellAt(uint8_t column, uint8_t row, uint8_t page);
// The cell under the cursor of `page` (FFh: the active page).
uint16_t INT10_ReadCharAttr(uint8_t page);
// Writes one cell; in graphics modes draws the glyph (attribute bit 7: XOR).
// In the 256-colour modes `page` is the background colour.
void INT10_PutCellAt(uint8_t column, uint8_t row, uint8_t page, uint8_t character,
    uint8_t attribute, bool use_attribute);
// Writes `count` cells from the page's cursor, wrapping at the line end; the
// cursor does not move.
void INT10_RepeatChar(
    uint8_t character, uint8_t attribute, uint8_t page, uint16_t count, bool use_attribute);

// One character with the control codes BEL, BS, LF and CR, wrapping at the
// line end and scrolling at the bottom of the screen.
void INT10_TeletypeOutput(uint8_t character, uint8_t attribute, bool use_attribute, uint8_t page);
// Teletype output on the active page; the attribute is used only in graphics
// modes.
void INT10_EchoChar(uint8_t character, uint8_t attribute);
// Teletype output on the active page, with the attribute when use_attribute.
void INT10_EchoCharWithAttribute(uint8_t character, uint8_t attribute, bool use_attribute);
// INT 10h AH=13h: `count` characters from `address` (flags bit 1: each
// followed by its attribute) from (row, column), row FFh meaning the cursor;
// flags bit 0 leaves the cursor behind the string.
void INT10_WriteString(uint8_t row, uint8_t column, uint8_t flags, uint8_t attribute,
    LinearAddress address, uint16_t count, uint8_t page);

// One pixel of the current mode; colour bit 7 XORs it with the pixel there
// (but in the 256-colour modes).
void INT10_PlotPixel(uint16_t x, uint16_t y, uint8_t page, uint8_t colour);
uint8_t INT10_ReadPixel(uint16_t x, uint16_t y, uint8_t page);
