// dos/dos_devices.h -- the DOS character devices.
#pragma once

// Start-up: CON, NUL and LPT1 in the device table.
void DOS_InstallStandardDevices();
