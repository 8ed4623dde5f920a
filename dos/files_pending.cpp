// Stand-ins for the file, handle and device services until they are built:
// no character or file rows in the int 21h table, no devices, no drive Z:.
// Weak: the real definitions replace them.
#include "dos/dos.h"
#include "dos/dos_devices.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_drive.h"
#include "dos/int21.h"
#include "dos/sda.h"

extern const DosServiceGroup dos_character_services __attribute__((weak)) = {nullptr, 0};
extern const DosServiceGroup dos_file_services __attribute__((weak)) = {nullptr, 0};

__attribute__((weak)) void DOS_InitOpenFileTable()
{
    for (DOS_File*& file : dos_open_files)
        file = nullptr;
    for (DOS_Drive*& drive : dos_drive_slots)
        drive = nullptr;
}

__attribute__((weak)) void DOS_SetCurrentDriveIndex(uint8_t index)
{
    if (index >= DOS_DRIVES)
        return;
    dos_state.current_drive = index;
    GuestSda().SetCurrentDrive(index);
}

__attribute__((weak)) void DOS_InstallStandardDevices() { }
