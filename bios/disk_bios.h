// bios/disk_bios.h -- what the system BIOS asks of the disk BIOS (int 13h and
// the fixed-disk parameter tables).
#pragma once

// Called by the BIOS construction: int 13h, the int 41h/46h tables, empty
// drive slots and the number of hard disks in the data area.
void BIOSDISK_Setup();
