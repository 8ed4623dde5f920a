// dos/dos_devices.h -- the DOS character devices: files with a name and no
// drive. The kernel keeps up to ten device objects in its device table; a
// handle to a device holds a plain DOS_Device copy of the table entry that
// passes every operation on to that entry, so a device that leaves the table
// stops answering its open handles.
#pragma once

#include <cstdint>

#include "dos/drives/dos_file.h"
#include "machine/types.h"

constexpr uint8_t DOS_DEVICES = 10;
constexpr uint8_t DOS_NO_DEVICE = DOS_DEVICES; // DOS_LookupDevice: the name is no device

// Device information words (int 21h AX=4400h; MS-DOS Programmer's Reference).
constexpr uint16_t DEVINFO_NOT_READY = 0x0040; // bit 6: no input waiting (end of file)

class DOS_Device : public DOS_File {
public:
    DOS_Device() = default;
    DOS_Device(const DOS_Device& other) = default;
    DOS_Device& operator=(const DOS_Device& other) = default;

    // These pass the call to the table entry at device_index; every device
    // class placed in the table answers them itself.
    bool Read(uint8_t* data, uint16_t& size) override;
    bool Write(const uint8_t* data, uint16_t& size) override;
    bool Seek(uint32_t& position, uint32_t origin) override;
    bool Close() override;
    uint16_t DeviceInfoWord() override;
    // IOCTL read and write of control data (int 21h AX=4402h/4403h) at a guest
    // address; `result` receives the bytes moved.
    virtual bool IoctlRead(LinearAddress buffer, uint16_t size, uint16_t& result);
    virtual bool IoctlWrite(LinearAddress buffer, uint16_t size, uint16_t& result);

    uint8_t device_index = DOS_NO_DEVICE; // slot in dos_char_devices

private:
    DOS_Device* ForwardTarget();
};

// The device table; it owns its devices. CON is slot 0, NUL 1, LPT1 2.
extern DOS_Device* dos_char_devices[DOS_DEVICES];

// Stores the device in the lowest free slot; fatal "DOS:Too many devices
// added" when all ten are taken.
void DOS_RegisterDevice(DOS_Device* device);
// Deletes the first table device whose name equals the device's (ignoring
// case) and frees its slot; nothing when none does.
void DOS_UnregisterDevice(DOS_Device* device);

// Start-up: CON, NUL and LPT1 in the device table, then the devices that were
// registered before (other than those three).
void DOS_InstallStandardDevices();

// Whether standard input (handle 0 of the current PSP) has a character
// waiting: no handle, false; a handle on no file, true; otherwise bit 6 of the
// file's device information word clear.
bool DOS_QueryInputStatus();
