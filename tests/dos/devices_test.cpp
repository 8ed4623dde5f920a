// Character devices by name: CON also as NAME.EXT in an existing directory,
// AUX and PRN as COM1 and LPT1, NUL and LPT1 themselves, the device table's
// limit, handles that outlive their device, and a driver a program links
// into the device chain (DEVLINK.COM).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "dos/dos_devices.h"
#include "dos/drives/dos_drive.h"
#include "support/dos_machine.h"
#include "support/int21_calls.h"
#include "support/memory_drive.h"

using dos_machine::DosMachine;
using dos_machine::ExpectCalls;
using dos_machine::Int21Calls;

namespace {

constexpr int ANY = -1;

// The serial ports' COM1 and COM2 stay out of the device table.
const std::vector<std::string> NO_SERIAL_PORTS
    = {"serial.serial1=disabled", "serial.serial2=disabled"};

// A serial port as a device: it keeps what is written to it.
class RecordingDevice final : public DOS_Device {
public:
    RecordingDevice(const char* name, std::string* written)
        : m_written(written)
    {
        SetName(name);
    }
    bool Read(uint8_t* /*data*/, uint16_t& size) override
    {
        size = 0;
        return true;
    }
    bool Write(const uint8_t* data, uint16_t& size) override
    {
        m_written->append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    bool Seek(uint32_t& position, uint32_t /*origin*/) override
    {
        position = 0;
        return true;
    }
    bool Close() override { return true; }
    uint16_t DeviceInfoWord() override { return 0x80C0; }
    bool IoctlRead(LinearAddress /*buffer*/, uint16_t /*size*/, uint16_t& /*result*/) override
    {
        return false;
    }
    bool IoctlWrite(LinearAddress /*buffer*/, uint16_t /*size*/, uint16_t& /*result*/) override
    {
        return false;
    }

private:
    std::string* m_written;
};

} // namespace

TEST(DosDevices, NamesThatOpenDevices)
{
    DosMachine machine(NO_SERIAL_PORTS);
    auto* c = new MemoryDrive;
    c->AddDirectory("DIR");
    dos_drive_slots[2] = c;
    Int21Calls program(machine);
    const uint16_t con_txt = program.Place("C:\\DIR\\CON.TXT");
    const uint16_t con_nodir = program.Place("C:\\NODIR\\CON");
    const uint16_t aux = program.Place("AUX");
    const uint16_t prn = program.Place("prn");
    const uint16_t nul = program.Place("C:NUL.DAT");
    const uint16_t lpt1 = program.Place("LPT1");
    const uint16_t data = program.Place("hello");
    const uint16_t buffer = program.Reserve(16);
    ExpectCalls(program,
        {
            {{0x3D02, 0, 0, con_txt}, false, 0, ANY, "CON.TXT in an existing directory is CON"},
            {{0x4000, 0, 5, data}, false, 5, ANY, "and writes to the screen"},
            {{0x3D02, 0, 0, con_nodir}, true, 3, ANY, "not in a missing one"},
            {{0x3D02, 0, 0, aux}, true, 2, ANY, "AUX without a COM1 is a file name"},
            {{0x3D02, 0, 0, prn}, false, 1, ANY, "PRN is LPT1"},
            {{0x4000, 1, 5, data}, false, 5, ANY, "which takes what is printed"},
            {{0x3F00, 1, 5, buffer}, true, 5, ANY, "and has nothing to read"},
            {{0x3C00, 0, 0, nul}, false, 2, ANY, "creating NUL opens it"},
            {{0x3F00, 2, 5, buffer}, false, 0, ANY, "NUL reads nothing"},
            {{0x4000, 2, 5, data}, false, 5, ANY, "and takes everything"},
            {{0x4202, 2, 0, 9}, false, ANY, ANY, "and seeks anywhere"},
            {{0x3D00, 0, 0, lpt1}, false, 3, ANY, "LPT1 by its own name"},
            {{0x4100, 0, 0, nul}, true, 5, ANY, "a device cannot be deleted"},
            {{0x5600, 0, 0, data, 0, nul}, true, 2, ANY, "nor be a rename target"},
        });
    EXPECT_EQ(c->Find("DIR\\CON.TXT"), nullptr);
    EXPECT_EQ(c->Find("NUL.DAT"), nullptr);
}

TEST(DosDevices, AuxNamesARegisteredCom1)
{
    DosMachine machine(NO_SERIAL_PORTS);
    std::string written;
    DOS_RegisterDevice(new RecordingDevice("COM1", &written));
    Int21Calls program(machine);
    const uint16_t aux = program.Place("AUX");
    const uint16_t data = program.Place("modem");
    ExpectCalls(program,
        {
            {{0x3D02, 0, 0, aux}, false, 0, ANY, "AUX"},
            {{0x4000, 0, 5, data}, false, 5, ANY, "written to COM1"},
        });
    EXPECT_EQ(written, "modem");
    // A handle outlives its device: once COM1 is gone it answers nothing.
    RecordingDevice same("com1", &written);
    DOS_UnregisterDevice(&same);
    ExpectCalls(program, {{{0x4000, 0, 5, data}, true, 6, ANY, "the device is gone"}});
    EXPECT_EQ(written, "modem");
    std::string other;
    DOS_RegisterDevice(new RecordingDevice("OTHER", &other));
    ExpectCalls(program, {{{0x4000, 0, 5, data}, true, 6, ANY, "another device in its slot"}});
    EXPECT_EQ(other, "") << "gets nothing meant for COM1";
}

TEST(DosDevices, TheTableHoldsTenDevices)
{
    DosMachine machine(NO_SERIAL_PORTS);
    std::string written;
    // CON, NUL, LPT1 and the devices of the modules (MSCD001) take some of
    // the ten slots; the test fills the rest.
    int free_slots = 0;
    for (DOS_Device* device : dos_char_devices)
        free_slots += device == nullptr;
    EXPECT_LE(free_slots, 7);
    for (int i = 0; i < free_slots; ++i)
        DOS_RegisterDevice(new RecordingDevice("DEV", &written));
    EXPECT_EQ(dos_char_devices[9]->device_index, 9);
    try {
        DOS_RegisterDevice(new RecordingDevice("ELEVENTH", &written));
        ADD_FAILURE() << "an eleventh device was taken";
    } catch (const FatalError& error) {
        EXPECT_EQ(error.Text(), "DOS:Too many devices added\n");
    }
}

// The driver's interrupt entry answers the read; the open, IOCTL and close
// send it nothing. Its header's attributes are 8000h, so the information word
// is 8080h: bit 7, a device (MS-DOS Programmer's Reference, int 21h AX=4400h).
TEST(DosDevices, ADriverLinkedAfterNulOpensByName)
{
    DosMachine machine;
    dos_machine::ExpectLines(machine.Run("devlink"),
        {
            {"3D before link CF=1 AX=0002", "no such file before the header is linked"},
            {"3D linked CF=0 AX=0000", "found in the chain after the kernel's devices"},
            {"3F AX=0005 data=48 45 4C 4C 4F", "the count and bytes the driver answered"},
            {"4400 DX=8080", "a character device"},
            {"3E CF=0", "closed"},
            {"calls strategy=0001 interrupt=0001", "one request, through both entries"},
            {"3D unlinked CF=1 AX=0002", "gone with its header"},
        });
}
