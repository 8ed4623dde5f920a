// shell/programs/mount.h -- MOUNT.COM: host folders as DOS drives.
#pragma once

#include <cstdint>

// The letter (0 = A:) that holds the internal drive; Z: until MOUNT -z moves it.
extern uint8_t mount_virtual_drive_index;

// MOUNT's messages, in the order a language file lists them.
void MOUNT_DefineMessages();
