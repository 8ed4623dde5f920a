// bios/serial_direct.h -- "directserial": a port whose line is a serial port
// of the host.
#pragma once

#include "bios/host_serial.h"
#include "bios/serial_port.h"

// Opens the host port named by "realport:"; the port answers IsInstalled()
// false when there is none or it could not be opened. host null: the real
// system calls.
CSerial* SERIAL_CreateDirect(
    uint32_t port_index, const ArgumentList& parameters, HostSerial* host = nullptr);
