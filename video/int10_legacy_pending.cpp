// Stand-in for the mode set of the Hercules, CGA, Tandy and PCjr machines
// until it is built: the mode's row is chosen as that mode set chooses it and
// the common end of the mode set runs (BIOS data area, cursor, memory), but no
// 6845 or colour register is programmed. Weak: the real definition replaces it.
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "video/int10.h"
#include "video/int10_bda.h"
#include "video/int10_modes.h"

__attribute__((weak)) bool INT10_ProgramModeLegacy(uint16_t mode, bool clear)
{
    const VideoModeInfo* row = nullptr;
    switch (machine_kind) {
    case MACHINE_CGA:
        if (mode > 6)
            return false;
        row = INT10_FindMode(INT10_CgaModeList(), mode);
        break;
    case MACHINE_TANDY:
    case MACHINE_PCJR:
        if (mode > 0x0A)
            return false;
        row = INT10_FindMode(INT10_CgaModeList(), mode == 7 ? 0 : mode);
        break;
    default: // Hercules: a colour display keeps the CGA modes, else mode 7
        if ((MEM_ReadWord(bda::EQUIPMENT) & 0x30) != 0x30 && mode <= 6) {
            if (const VideoModeInfo* cga = INT10_FindMode(INT10_CgaModeList(), mode))
                int10_current_mode = cga;
            if (!int10_current_mode)
                int10_current_mode = INT10_HerculesMode();
            INT10_FinishModeSet(clear);
            return true;
        }
        row = INT10_HerculesMode();
        break;
    }
    if (!row)
        return false;
    int10_current_mode = row;
    INT10_FinishModeSet(clear);
    return true;
}
