// sound/gus.h -- the Gravis UltraSound: 32 GF1 voices playing from 1 MB of
// sample memory, two timers, DMA uploads and downloads, at the ports of
// "gusbase" (2x0h-2xBh and 3x2h-3x7h), announced to programs by the ULTRASND
// and ULTRADIR lines of AUTOEXEC.BAT.
#pragma once

#include <cstdint>

class Section;

// Init function of the "gus" section, and the shut-down it registers
// (changeable while running).
void GUS_Startup(Section* section);
void GUS_Teardown(Section* section);

// The AdLib command latch: written at 2x8h and by the Sound Blaster's port
// 388h, read back at 2xAh. It lives as long as the program, card or no card.
extern uint8_t GUS_ADLIB_COMMAND;

// Timed event of a timer (value 0: timer 1, 1: timer 2); public so that tests
// can find it in the event queue.
void GUS_TimerTick(uintptr_t timer);
