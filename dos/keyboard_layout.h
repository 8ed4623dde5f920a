// dos/keyboard_layout.h -- national keyboard layouts and screen code pages, as
// the DOS KEYB program and the DISPLAY driver give them: a layout translates
// scan codes before the keyboard BIOS does, a code page replaces the video
// ROM's fonts. Layouts come from KLF files, KCF libraries (keyboard.sys and
// its siblings) or the built-in libraries; code pages from CPI files, their
// UPX-packed CPX form or the built-in CPI data.
#pragma once

#include <cstdint>
#include <cstdio>

class Section;

enum KeybResult : int32_t {
    LAYOUT_OK = 0,
    LAYOUT_NO_FILE = 1,
    LAYOUT_BAD_FILE = 2,
    LAYOUT_NOT_IN_FILE = 3,
    LAYOUT_BAD_CODEPAGE_FILE = 4,
};

// Offers a scan code to the active layout before the keyboard BIOS translates
// it, with the three keyboard flag bytes of the BIOS data area (17h, 18h,
// 96h). True when the layout handled the key (and stored any key word itself).
bool KEYBLAYOUT_TranslateKey(uint8_t scan, uint8_t flags1, uint8_t flags2, uint8_t flags3);

// Init function of the "dos" section ("keyboardlayout"); may run again.
void KEYBLAYOUT_Startup(Section* section);
// Restores code page 437 in text modes and drops the layout.
void KEYBLAYOUT_Shutdown(Section* section);

// Loads a layout for a code page with the fonts of that code page from a CPI
// file ("auto": chosen by code page). The active layout changes only when
// both succeed.
KeybResult KEYBLAYOUT_Load(const char* layout, int32_t codepage, const char* codepage_file);
// Switches to another language of the loaded layout, or loads that layout;
// `tried_codepage` is the code page it tried (-1 when none). 255 when no
// layout object exists.
int32_t KEYBLAYOUT_Switch(const char* name, int32_t& tried_codepage);
// The active layout's name; null when none is loaded or it is switched off.
const char* KEYBLAYOUT_GetLoadedName();
// The active layout has an AltGr plane: Right Alt is that plane's shift for
// the guest, not an Alt of the host's hot keys.
bool KEYBLAYOUT_AltGrActive();

// Opens a layout or code-page file for reading: through a host-folder drive
// when the name is a DOS path there; with `host_fallback` (names from the
// configuration file) also as a host path. Null when neither works.
FILE* KEYBLAYOUT_OpenFile(const char* name, bool host_fallback);
