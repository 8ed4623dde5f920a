// dos/keyboard_layout.h -- what the keyboard BIOS asks of the national
// keyboard layouts (the KEYB side of DOS).
#pragma once

#include <cstdint>

// Offers a scan code to the active layout before the keyboard BIOS translates
// it, with the three keyboard flag bytes of the BIOS data area (17h, 18h,
// 96h). True when the layout handled the key (and stored any key word itself).
bool KEYBLAYOUT_TranslateKey(uint8_t scan, uint8_t flags1, uint8_t flags2, uint8_t flags3);
