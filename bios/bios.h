// bios/bios.h -- the system BIOS: the BIOS data area, the machine services of
// the ROM BIOS (int 08h, 11h, 12h, 14h, 15h, 17h, 18h/19h, 1Ah, 1Ch, 70h) and
// the fixed bytes of the ROM segment F000h. BIOS_Startup (the first init
// function of the "joystick" section, machine/init_functions.h) builds it; the
// keyboard, disk and Tandy DAC BIOS are set up from its construction.
#pragma once

#include <cstdint>

class Section;

// Shut-down function of BIOS_Startup: takes the BIOS down and gives the
// vectors it hooked back.
void BIOS_Shutdown(Section* section);

// A memory manager (XMS, EMS) took all extended memory (true) or gave it back
// (false); int 15h AH=88h reports none while any holds it.
void BIOS_ClaimExtendedMemory(bool claim);

// The serial ports' base addresses (0 = none), from their start-up: stored at
// 40h:00h-07h and counted in bits 9-11 of the equipment word.
void BIOS_PublishComPorts(const uint16_t ports[4]);

// Writes the equipment word at 40h:10h and its low byte to CMOS register 14h,
// which must always agree.
void BIOS_StoreEquipment(uint16_t equipment);

// The model byte at F000:FFFEh: FFh Tandy, FDh PCjr, FCh (AT) otherwise.
uint8_t BIOS_ModelByte();
