// video/prevga.h -- the Hercules, CGA, Tandy and PCjr adapters.
#pragma once

// Attaches the ports of the pre-VGA adapter of the machine and sets up its
// banking and colours (start-up; nothing on EGA and VGA machines).
void VGA_SetupPreVgaAdapters();
