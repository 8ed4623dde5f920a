// machine/timer.h -- the 8254 programmable interval timer at ports 40h-43h:
// counter 0 drives IRQ 0, counter 1 is the refresh counter, counter 2 feeds the
// PC speaker and is gated by bit 0 of port 61h.
#pragma once

#include <cstdint>

class Section;

// Input clock of every counter, in Hz.
constexpr double PIT_CLOCK_HZ = 1193182.0;

// Init function of the main section, and its shut-down function.
void TIMER_Startup(Section* section);
void TIMER_Teardown(Section* section);

// Gate input of counter 2 (bit 0 of port 61h); called by the keyboard
// controller whenever that bit changes.
void TIMER_SetChannel2Gate(bool level);

// Output level of counter 0-2 now (port 61h bit 5 shows counter 2's).
bool TIMER_OutputLevel(uint32_t counter);
