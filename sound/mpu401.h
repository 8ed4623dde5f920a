// sound/mpu401.h -- the Roland MPU-401 at 330h (data) and 331h (command and
// status): UART mode, and the intelligent mode's eight play tracks, conductor
// and clock, which interrupt the guest on IRQ 9.
#pragma once

#include <cstdint>

class Section;

// Init function registered on the "midi" section after MIDI_Startup, and the
// shut-down it registers (both changeable while running).
void MPU401_Startup(Section* section);
void MPU401_Teardown(Section* section);

// Timed events (exposed so that tests can find them in the event queue).
void MPU401_ClockTick(uintptr_t value);
void MPU401_EoiHandler(uintptr_t value);
void MPU401_ResetDone(uintptr_t value);
