// sound/pcspeaker.h -- what the rest of the machine may use of the PC speaker.
#pragma once

#include <cstdint>

class Section;

// Init function of the "speaker" section.
void PCSPEAKER_Startup(Section* section);

// Timer counter 2 got a new count (1-65536) and mode (0-5), or a control word
// (count 0, mode 3). The speaker brings its output up to the current emulated
// time and takes the new waveform from then on.
void PCSPEAKER_OnTimerCounter(uint32_t count, uint32_t mode);
// Port 61h bits 0-1 changed: bit 0 gates timer counter 2, bit 1 connects its
// output to the speaker (IBM PC AT Technical Reference, port 61h).
void PCSPEAKER_SetPortMode(uint32_t mode);
