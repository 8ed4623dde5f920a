// machine/machine_startup.h -- the machine's configuration sections and the
// first init function of the main section, which picks the machine type.
#pragma once

#include <cstdint>

class Section;

enum MachineKind : int32_t {
    MACHINE_HERCULES = 0,
    MACHINE_CGA = 1,
    MACHINE_TANDY = 2,
    MACHINE_PCJR = 3,
    MACHINE_EGA = 4, // EGA and above: the EGA and VGA family
    MACHINE_VGA = 5,
};

enum SvgaCardType : int32_t {
    CARD_VGA_ONLY = 0,
    CARD_S3 = 1,
    CARD_ET4000 = 2,
    CARD_ET3000 = 3,
    CARD_PARADISE = 4,
};

extern MachineKind machine_kind;
extern SvgaCardType svga_chip;

// An EGA or VGA machine (an AT-class one: it also has the second DMA
// controller).
inline bool MACHINE_IsEgaOrVga()
{
    return machine_kind == MACHINE_EGA || machine_kind == MACHINE_VGA;
}

// Declares every section of the machine but the front end's "sdl" one, in the
// order the machine is built, with the configuration-file messages and the
// start function. Needs config_registry.
void MACHINE_RegisterSections();

// First init function of the main section: resets the main loop, loads the
// language file, registers the "speedlock" hot key, applies "-machine" and sets
// machine_kind, svga_chip and the VESA flags from "machine".
void MACHINE_Startup(Section* section);
