// The device table, the forwarding of device handles to it, and the two
// devices that need nothing: NUL, and LPT1, whose output goes nowhere (no
// printer is emulated).
#include "dos/dos_devices.h"

#include "config/fatal_error.h"
#include "config/string_util.h"
#include "dos/device_chain.h"
#include "dos/device_con.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/psp.h"
#include "dos/sda.h"

DOS_Device* dos_char_devices[DOS_DEVICES] = {};

namespace {

constexpr uint16_t DEVINFO_NUL = 0x8084;  // character device, NUL
constexpr uint16_t DEVINFO_LPT1 = 0x80A0; // character device, binary

DOS_Device* TableEntry(uint8_t index)
{
    return index < DOS_DEVICES ? dos_char_devices[index] : nullptr;
}

class device_NUL : public DOS_Device {
public:
    device_NUL() { SetName("NUL"); }

    bool Read(uint8_t* /*data*/, uint16_t& size) override
    {
        size = 0;
        return true;
    }
    bool Write(const uint8_t* /*data*/, uint16_t& /*size*/) override { return true; }
    bool Seek(uint32_t& /*position*/, uint32_t /*origin*/) override { return true; }
    bool Close() override { return true; }
    uint16_t DeviceInfoWord() override { return DEVINFO_NUL; }
    bool IoctlRead(LinearAddress /*buffer*/, uint16_t /*size*/, uint16_t& /*result*/) override
    {
        return false;
    }
    bool IoctlWrite(LinearAddress /*buffer*/, uint16_t /*size*/, uint16_t& /*result*/) override
    {
        return false;
    }
};

// The printer: output is accepted and dropped; there is nothing to read.
class device_LPT1 final : public device_NUL {
public:
    device_LPT1() { SetName("LPT1"); }

    bool Read(uint8_t* /*data*/, uint16_t& /*size*/) override
    {
        DOS_RecordError(DERR_ACCESS);
        return false;
    }
    uint16_t DeviceInfoWord() override { return DEVINFO_LPT1; }
};

} // namespace

// A handle's copy answers through the table entry it was copied from. When
// that device has left the table (its slot empty or taken by another device)
// the copy answers nothing; neither does a table device that lacks its own
// operation (it would call itself).
DOS_Device* DOS_Device::ForwardTarget()
{
    DOS_Device* device = TableEntry(device_index);
    if (!device || device == this || !device->NameEquals(GetName() ? GetName() : ""))
        return nullptr;
    return device;
}

bool DOS_Device::Read(uint8_t* data, uint16_t& size)
{
    DOS_Device* device = ForwardTarget();
    if (!device) {
        DOS_RecordError(DERR_BAD_HANDLE);
        return false;
    }
    return device->Read(data, size);
}

bool DOS_Device::Write(const uint8_t* data, uint16_t& size)
{
    DOS_Device* device = ForwardTarget();
    if (!device) {
        DOS_RecordError(DERR_BAD_HANDLE);
        return false;
    }
    return device->Write(data, size);
}

bool DOS_Device::Seek(uint32_t& position, uint32_t origin)
{
    DOS_Device* device = ForwardTarget();
    if (!device) {
        DOS_RecordError(DERR_BAD_HANDLE);
        return false;
    }
    return device->Seek(position, origin);
}

bool DOS_Device::Close()
{
    DOS_Device* device = ForwardTarget();
    return device ? device->Close() : true;
}

uint16_t DOS_Device::DeviceInfoWord()
{
    DOS_Device* device = ForwardTarget();
    return device ? device->DeviceInfoWord() : DEVINFO_NOT_READY;
}

bool DOS_Device::IoctlRead(LinearAddress buffer, uint16_t size, uint16_t& result)
{
    DOS_Device* device = ForwardTarget();
    return device && device->IoctlRead(buffer, size, result);
}

bool DOS_Device::IoctlWrite(LinearAddress buffer, uint16_t size, uint16_t& result)
{
    DOS_Device* device = ForwardTarget();
    return device && device->IoctlWrite(buffer, size, result);
}

void DOS_RegisterDevice(DOS_Device* device)
{
    for (uint8_t slot = 0; slot < DOS_DEVICES; ++slot) {
        if (!dos_char_devices[slot]) {
            dos_char_devices[slot] = device;
            device->device_index = slot;
            return;
        }
    }
    delete device;
    UTIL_FatalError("DOS:Too many devices added");
}

void DOS_UnregisterDevice(DOS_Device* device)
{
    const char* name = device ? device->GetName() : nullptr;
    if (!name)
        return;
    for (DOS_Device*& entry : dos_char_devices) {
        if (entry && entry->NameEquals(name)) {
            // The caller may hand in the table's own object.
            DOS_Device* gone = entry;
            entry = nullptr;
            delete gone;
            return;
        }
    }
}

void DOS_InstallStandardDevices()
{
    // Devices of sections set up before the kernel (the serial ports' COMn)
    // stay, behind CON, NUL and LPT1; a previous kernel's own devices go.
    DOS_ForgetChainDevices();
    DOS_Device* kept[DOS_DEVICES] = {};
    size_t kept_count = 0;
    for (DOS_Device*& entry : dos_char_devices) {
        if (entry && !entry->NameEquals("CON") && !entry->NameEquals("NUL")
            && !entry->NameEquals("LPT1"))
            kept[kept_count++] = entry;
        else
            delete entry;
        entry = nullptr;
    }
    DOS_RegisterDevice(new device_CON);
    DOS_RegisterDevice(new device_NUL);
    DOS_RegisterDevice(new device_LPT1);
    for (size_t i = 0; i < kept_count; ++i)
        DOS_RegisterDevice(kept[i]);
}

bool DOS_QueryInputStatus()
{
    const uint16_t psp = GuestSda().CurrentPsp();
    const uint8_t index = GuestPsp(psp).TranslateHandle(0);
    if (index == PSP_FREE_HANDLE)
        return false;
    DOS_File* file = index < DOS_OPEN_FILES ? dos_open_files[index] : nullptr;
    if (!file)
        return true;
    return !(file->DeviceInfoWord() & DEVINFO_NOT_READY);
}
