// Stand-in for the Tandy DAC sound BIOS until it is built: there is no DAC to
// offer, so the data area keeps 40h:D4h at 0 and int 1Ah AH=81h-85h return
// with nothing changed, as on a machine without the DAC BIOS. Weak: the real
// definitions replace them.
#include "bios/tandy_dac.h"

__attribute__((weak)) void TANDYDAC_Setup(bool /*requested*/) { }

__attribute__((weak)) void TANDYDAC_Teardown() { }

__attribute__((weak)) void TANDYDAC_ServiceInt1A() { }
