// dos/device_chain.h -- character devices that programs link into the
// device chain in guest memory (after NUL), as memory managers, CD-ROM and
// network drivers loaded from the command line do. The kernel finds them by
// name after its own devices and drives them through their strategy and
// interrupt entries, as DOS drives any installed driver.
#pragma once

#include <cstdint>
#include <string>

// The device-table slot of the character device named `name` (upper case,
// no extension) in the chain from NUL; the first lookup of a driver puts a
// device for it into the table. DOS_NO_DEVICE when the chain has no such
// device or the table has no free slot.
uint8_t DOS_FindChainDevice(const std::string& name);

// A driver that has left the chain gives its table slot back; its open
// handles answer nothing from then on. Runs before every lookup by name.
void DOS_DropUnlinkedChainDevices();

// Kernel start: the table's devices for chained drivers go, and with them
// the request area (the table area it lay in starts afresh).
void DOS_ForgetChainDevices();
