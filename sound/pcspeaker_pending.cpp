// The timer's and the keyboard controller's hooks into the PC speaker while the
// speaker itself is not built: the speaker has no waveform to update, so
// nothing happens. Weak, so the real speaker's definitions take their place.
#include "sound/pcspeaker.h"

__attribute__((weak)) void PCSPEAKER_OnTimerCounter(uint32_t /*count*/, uint32_t /*mode*/) { }

__attribute__((weak)) void PCSPEAKER_SetPortMode(uint32_t /*mode*/) { }
