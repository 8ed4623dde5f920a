// dos/codepage_fonts.h -- screen code pages: the 8x16, 8x14 and 8x8 fonts of
// a code page from a CPI file (or its UPX-packed CPX form, or the built-in
// CPI data) written over the video ROM's fonts.
#pragma once

#include <cstdint>
#include <vector>

#include "dos/keyboard_layout.h"

// Loads the fonts of `codepage` from `file` ("auto": the EGA*.CPI file of
// that code page; "none": nothing). Names are opened as KEYBLAYOUT_OpenFile
// does; built-in data stands in only for automatically chosen files.
KeybResult CODEPAGE_LoadFonts(const char* file, int32_t codepage, bool host_fallback);
// The code page whose fonts are loaded (437 at start).
uint16_t CODEPAGE_Loaded();
// Puts the code page 437 ROM fonts back when another code page is loaded and
// a text mode is on.
void CODEPAGE_RestoreRomFonts();
// Writes the fonts of `codepage` from CPI data into the ROM tables; false
// when the data holds no screen font of that code page.
bool CODEPAGE_ApplyCpi(const std::vector<uint8_t>& cpi, int32_t codepage);
