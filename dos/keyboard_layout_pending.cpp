// Stand-in for the keyboard layouts until they are built: no layout is
// active, so every scan code goes on to the keyboard BIOS's own US table.
// Weak: the real definition replaces it.
#include "dos/keyboard_layout.h"

__attribute__((weak)) bool KEYBLAYOUT_TranslateKey(
    uint8_t /*scan*/, uint8_t /*flags1*/, uint8_t /*flags2*/, uint8_t /*flags3*/)
{
    return false;
}
