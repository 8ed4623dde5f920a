// bios/bios_services.h -- the system BIOS's handlers and the state its files
// share. Only the BIOS's own files include it.
#pragma once

#include <cstdint>

// Callback handlers.
uintptr_t BIOS_ServiceIrq0();
uintptr_t BIOS_ServiceInt11();
uintptr_t BIOS_ServiceInt12();
uintptr_t BIOS_ServiceInt14();
uintptr_t BIOS_ServiceInt15();
uintptr_t BIOS_ServiceInt17();
uintptr_t BIOS_ServiceInt1A();
uintptr_t BIOS_ServiceInt1C();
uintptr_t BIOS_ServiceInt70();
uintptr_t BIOS_Reboot();

// Extended memory in KB from CMOS registers 30h/31h, read at construction.
extern uint16_t bios_ext_memory_kb;
// Memory managers holding all of it.
extern int32_t bios_ext_memory_claims;
// Segment of the int 15h AH=C0h configuration table, 0 until first asked.
extern uint16_t bios_config_table_segment;

// The time of day from the host's local clock: the DOS date and the tick
// count at 40h:6Ch.
void BIOS_SetTimeOfDay();

// The event wait of int 15h AH=83h/86h, counted down by int 70h: the CMOS
// periodic interrupt (register B bit 6) on or off, and the end of the wait
// (user flag bit 7 set, the wait idle again).
void BIOS_SetPeriodicInterrupt(bool on);
void BIOS_EndEventWait();

// Reads and writes of a CMOS register through ports 70h/71h.
uint8_t BIOS_ReadCmos(uint8_t index);
void BIOS_WriteCmos(uint8_t index, uint8_t value);
