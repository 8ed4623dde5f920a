// tests/support/emulated_time.h -- emulated time driven as the main loop
// drives it between CPU slices, for tests that run devices without a CPU.
#pragma once

// Emulated time forward by `ms`: every event and tick listener that falls due
// on the way runs. It stops between slices, so that the test's own port
// accesses afterwards charge no I/O delay.
void EMULATED_RunFor(double ms);
