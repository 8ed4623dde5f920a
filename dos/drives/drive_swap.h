// dos/drives/drive_swap.h -- the disks of a drive letter: a letter mounted
// with several images keeps them in its swap list, one of them current (the
// one in dos_drive_slots), and the "swapimg" hot key moves every such letter
// on to its next disk.
#pragma once

#include <cstdint>

class DOS_Drive;
class Section;

// Init function of the "dos" section; its shut-down deletes every disk.
void DISKSWAP_Startup(Section* section);
void DISKSWAP_Shutdown(Section* section);
// Every letter back to its first disk; the disks stay.
void DISKSWAP_Reset();
// Appends a disk to the letter's list, which owns it from then on.
void DISKSWAP_AppendDisk(uint8_t drive_index, DOS_Drive* drive);
// The letter's first disk becomes current and goes into dos_drive_slots.
void DISKSWAP_ActivateFirst(uint8_t drive_index);
// Every letter with more than one disk moves on to the next one, which takes
// over the current directory.
void DISKSWAP_CycleAll();
// The number of disks of a letter's list (0 without one).
uint32_t DISKSWAP_DiskCount(uint8_t drive_index);
// Detaches the letter's drive and, when it goes, every other disk of its list:
// DOS_DETACHED, or the refusal of the current disk (nothing changes then).
// The caller clears the letter's entry in dos_drive_slots.
int DISKSWAP_UnmountLetter(uint8_t drive_index);
