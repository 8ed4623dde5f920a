// shell/programs/mount.h -- MOUNT.COM: host folders as DOS drives.
#pragma once

#include <cstdint>
#include <string>

class Program;

// The letter (0 = A:) that holds the internal drive; Z: until MOUNT -z moves it.
extern uint8_t mount_virtual_drive_index;

// MOUNT's messages, in the order a language file lists them.
void MOUNT_DefineMessages();

// Unmounts the drive a "-u" argument names (every disk of a letter's swap
// list), printing the outcome through the program; shared by MOUNT and
// IMGMOUNT, whose -u behave alike.
void MOUNT_UnmountDrive(Program& program, const std::string& value);
