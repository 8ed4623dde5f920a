// bios/tandy_dac.h -- the Tandy DAC sound BIOS (int 1Ah AH=81h-85h), which the
// system BIOS sets up when the Tandy sound device asked for it.
#pragma once

// Called by the BIOS construction, after the data area was cleared; requested
// when the byte at 40h:D4h held FFh before that.
void TANDYDAC_Setup(bool requested);
// Called first by the BIOS destructor.
void TANDYDAC_Teardown();
// int 1Ah AH=81h-85h, from the BIOS's int 1Ah handler.
void TANDYDAC_ServiceInt1A();
