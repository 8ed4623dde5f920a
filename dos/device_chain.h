// dos/device_chain.h -- character devices that programs link into the
// device chain in guest memory (after NUL), as memory managers, CD-ROM and
// network drivers loaded from the command line do. The kernel finds them by
// name after its own devices and drives them through their strategy and
// interrupt entries, as DOS drives any installed driver.
#pragma once

#include <cstdint>
#include <string>

#include "machine/types.h"

// One walk of the chain from NUL, before every lookup by name: a driver that
// has left the chain gives its table slot back (its open handles answer
// nothing from then on), and the header of the character device named `name`
// (upper case, no extension) is returned, or 0 when there is none.
FarPtr16 DOS_ScanDeviceChain(const std::string& name);

// The device-table slot of the chain's device at `header` (as the scan found
// it, named `name`); the first lookup of a driver puts a device for it into
// the table. DOS_NO_DEVICE for header 0 or when the table has no free slot.
uint8_t DOS_ChainDeviceSlot(FarPtr16 header, const std::string& name);

// Kernel start: the table's devices for chained drivers go, and with them
// the request area (the table area it lay in starts afresh).
void DOS_ForgetChainDevices();
