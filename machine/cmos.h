// machine/cmos.h -- the AT real-time clock and its 64 bytes of CMOS memory at
// ports 70h (index) and 71h (data). The clock follows the host's local time;
// the periodic interrupt arrives on IRQ 8.
#pragma once

#include <cstdint>

class Section;

// Init function of the "quarvo" section, and its shut-down function.
void CMOS_Startup(Section* section);
void CMOS_Teardown(Section* section);

// Port handlers: the index at 70h (bit 7, the NMI mask, is accepted and has no
// effect), the selected register at 71h.
void CMOS_WriteIndexPort(uint32_t port, uint32_t value, uint32_t width);
void CMOS_WriteDataPort(uint32_t port, uint32_t value, uint32_t width);
uint64_t CMOS_ReadDataPort(uint32_t port, uint32_t width);

// (Re)starts the periodic interrupt from the rate and enable bits.
void CMOS_ProgramPeriodic();
// Timed event of the periodic interrupt.
void CMOS_PeriodicEvent(uintptr_t value);

// Stores a byte straight into register `index` (0-3Fh), as the BIOS does when
// it mirrors its equipment byte into register 14h.
void CMOS_StoreByte(uint32_t index, uint8_t value);
