// bios/disk_bios.h -- what the system BIOS asks of the disk BIOS (int 13h and
// the fixed-disk parameter tables).
#pragma once

// Called by the BIOS construction: int 13h, the int 41h/46h tables, empty
// drive slots and the number of hard disks in the data area.
void BIOSDISK_Setup();
// One more floppy drive in the equipment word (40h:10h): bit 0 for the first,
// bits 6-7 = 01b for the second; the low byte goes to CMOS register 14h.
void BIOSDISK_AddFloppyToEquipment();
