// bios/serial_ports.h -- the serial module: SERIAL_Startup (init function of
// the "serial" section) builds COM1 to COM4 from serial1 to serial4 ("dummy" or
// "directserial"), registers their DOS devices and publishes their base ports
// in the BIOS data area.
#pragma once

#include "bios/serial_port.h"

class Section;

void SERIAL_Teardown(Section* section);
// Deletes every port in serial_port_table and clears its entries.
void SERIAL_DeletePorts();
