// bios/disk_bios.h -- the disk BIOS: four BIOS drive slots served through
// int 13h, the fixed-disk parameter tables at int 41h and 46h, the floppies
// of the equipment word, and the swap list that the "swapimg" hot key cycles
// through the two floppy slots.
#pragma once

#include <cstdint>
#include <memory>

#include "bios/disk_image.h"

// Slots 0 and 1 are the floppy drives A: and B: (BIOS drives 00h and 01h),
// slots 2 and 3 the hard disks 80h and 81h; an empty slot holds no image. The
// slots share their images with the swap list and the FAT drives, so
// replacing a slot never frees an image another holder still uses.
constexpr int BIOS_DISK_SLOTS = 4;
constexpr int BIOS_SWAP_LIST_SIZE = 20;
extern std::shared_ptr<DiskImage> biosdisk_slots[BIOS_DISK_SLOTS];
extern std::shared_ptr<DiskImage> biosdisk_swap_list[BIOS_SWAP_LIST_SIZE];
extern int32_t biosdisk_swap_position; // the entry that goes into slot 0

// Called by the BIOS construction: int 13h, the int 41h/46h tables, empty
// slots and swap list, two hard disks in the data area, the hot key.
void BIOSDISK_Setup();
// Writes the 16-byte parameter table of each hard-disk slot that holds an
// image (IBM PC AT Technical Reference, fixed disk parameter table).
void BIOSDISK_WriteFixedDiskTables();
// Byte 4 of the diskette parameter table (vector 1Eh): the sectors per track
// of the disk in slot 0, 18 when it holds none. Called whenever slot 0 changes.
void BIOSDISK_UpdateDisketteTable();
// One more floppy drive in the equipment word (40h:10h): bit 0 for the first,
// bits 6-7 = 01b for the second; the low byte goes to CMOS register 14h.
void BIOSDISK_AddFloppyToEquipment();
// Fills slots 0 and 1 with the first two images of the swap list from the
// swap position on (a single image goes into both).
void BIOSDISK_LoadSwapPair();
// The "swapimg" hot key: the next disk of every drive swap list, the caches
// of every drive flushed, the next BIOS floppy pair, and the swap notice.
void BIOSDISK_NextSwapDisk(bool pressed);
// Whether a disk was swapped since the last call.
bool BIOSDISK_TakeSwapNotice();
// The int 13h service (as the guest reaches it through vector 13h).
uintptr_t BIOSDISK_ServiceInt13();
