// sound/fm_chip.h -- the FM part that goes with a Sound Blaster: the OPL chip
// module or the two SAA1099 chips of the CMS (Game Blaster), created and
// deleted by the Sound Blaster's set-up; and the AdLib command latch that the
// port-388h write handler of a card without an OPL chip stores into.
#pragma once

#include <cstdint>

class Section;

// The FM part that the Sound Blaster set-up chose.
enum FmChipMode : int32_t {
    FMCHIP_NONE = 0,
    FMCHIP_CMS = 1,
    FMCHIP_OPL2 = 2,
    FMCHIP_DUAL_OPL2 = 3,
    FMCHIP_OPL3 = 4,
    FMCHIP_OPL3_GOLD = 5,
};

// The OPL chip module for modes FMCHIP_OPL2 to FMCHIP_OPL3_GOLD, from the
// "sblaster" section, and its deletion.
void ADLIB_Startup(Section* section, FmChipMode mode);
void ADLIB_Teardown(Section* section);
// The CMS chips, from the "sblaster" section, and their deletion.
void CMS_Startup(Section* section);
void CMS_Teardown(Section* section);
