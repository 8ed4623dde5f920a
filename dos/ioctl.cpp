/*
 * Answers the guest's IOCTL call by splitting it into questions about an open handle and questions
 * about a drive. Handle requests turn BX into an open file through the current PSP's handle table;
 * drive requests turn BL into a zero-based drive index and check it before any drive object is
 * used. Results go into the guest's registers or into a block at DS:DX, and failures pass through
 * one helper that records the error and yields false.
 */
#include "dos/ioctl.h"

#include <algorithm>
#include <cstring>

#include "dos/dos.h"
#include "dos/dos_devices.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/dos_file.h"
#include "dos/psp.h"
#include "dos/sda.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"

namespace {

// Bits of the device information word (MS-DOS Programmer's Reference,
// int 21h AX=4400h).
constexpr uint16_t DEVINFO_CHARACTER = 0x8000;
constexpr uint16_t DEVINFO_CONTROL_CHANNEL = 0x4000;
constexpr uint16_t DEVINFO_DRIVE_MASK = 0x001F;
// Zero-based like the other drive indexes, so a file that belongs to no drive is reported as being
// on C:.
constexpr uint8_t FILE_NO_DRIVE_INDEX = 2;

constexpr uint8_t LAST_SUBFUNCTION = 0x11;
constexpr uint8_t FIRST_FIXED_DRIVE = 2; // C:

// Generic block device request (AX=440Dh) minor codes.
constexpr uint8_t GET_DEVICE_PARAMETERS = 0x60;
constexpr uint8_t GET_MEDIA_ID = 0x66;
constexpr uint8_t GET_MEDIA_ID_OLD = 0x46;
constexpr uint32_t MEDIA_SERIAL = 0x1234;
constexpr uint32_t LABEL_FIELD = 11;

// The fixed false result lets a handler record the error and leave in one return statement.
bool Fail(DosError code)
{
    DOS_RecordError(code);
    return false;
}

DOS_File* FileOfRequest()
{
    // The translated index is checked against the table size before it is used, so a handle with
    // no usable entry gives null instead of a read past the table.
    const uint8_t index = GuestPsp(GuestSda().CurrentPsp()).TranslateHandle(reg_bx);
    if (index >= DOS_OPEN_FILES || !dos_open_files[index])
        return nullptr;
    return dos_open_files[index];
}

// The drive index of a drive request, checked: A: and B: pass unmounted.
bool DriveOfRequest(uint8_t& index)
{
    // BL counts from 1 and the index from 0: BL=3 gives index 2, which is C:. Success for index 0
    // or 1 does not promise a mounted drive, so callers must test for a floppy letter or an empty
    // slot before using the slot.
    index = reg_bl == 0 ? dos_state.current_drive : uint8_t(reg_bl - 1);
    if (index < FIRST_FIXED_DRIVE)
        return true;
    return index < DOS_DRIVES && dos_drive_slots[index];
}

bool IsFloppyLetter(uint8_t index)
{
    return index < FIRST_FIXED_DRIVE;
}

// An empty slot counts as not removable.
bool IsRemovable(uint8_t index)
{
    return dos_drive_slots[index] && dos_drive_slots[index]->IsRemovableMedia();
}

bool ControlData(DOS_File* file, bool write)
{
    const uint16_t info = file->DeviceInfoWord();
    auto* device = dynamic_cast<DOS_Device*>(file);
    if (!device || !(info & (DEVINFO_CHARACTER | DEVINFO_CONTROL_CHANNEL)))
        return Fail(DERR_BAD_FUNCTION);
    const LinearAddress buffer = DOS_Linear(segment_values[SEG_DS], reg_dx);
    uint16_t moved = 0;
    // The count comes back through `moved` and reaches AX only when the device accepted the
    // transfer.
    const bool ok = write ? device->IoctlWrite(buffer, reg_cx, moved)
                          : device->IoctlRead(buffer, reg_cx, moved);
    if (!ok)
        return Fail(DERR_BAD_FUNCTION);
    reg_ax = moved;
    return true;
}

bool InputStatus(DOS_File* file)
{
    const uint16_t info = file->DeviceInfoWord();
    if (info & DEVINFO_CHARACTER) {
        reg_al = (info & DEVINFO_NOT_READY) ? 0x00 : 0xFF;
        return true;
    }
    // A disk file has input as long as its position lies before its end: in a 100-byte file,
    // position 99 answers FFh and position 100 answers 00h. The end is found by seeking there, so
    // the last seek must put the guest's file position back.
    uint32_t position = 0;
    file->Seek(position, DOS_SEEK_CUR);
    uint32_t end = 0;
    file->Seek(end, DOS_SEEK_END);
    uint32_t back = position;
    file->Seek(back, DOS_SEEK_SET);
    reg_al = position < end ? 0xFF : 0x00;
    return true;
}

// The label without its dot in an 11-byte field that starts as a blank and
// zeros.
void StoreMediaLabel(LinearAddress field, const char* label)
{
    char text[LABEL_FIELD] = {' '};
    const char* dot = std::strchr(label, '.');
    // At most 8 characters of name and 3 of extension are copied, which together just fill the 11
    // bytes. "MYDISK.VOL" becomes "MYDISKVOL" followed by two zeros.
    const size_t name_length = std::min<size_t>(dot ? size_t(dot - label) : std::strlen(label), 8);
    std::memcpy(text, label, name_length);
    if (dot)
        std::memcpy(text + name_length, dot + 1, std::min<size_t>(std::strlen(dot + 1), 3));
    MEM_WriteFromHost(field, text, sizeof(text));
}

bool GenericBlockRequest(uint8_t index)
{
    // Floppy letters must be refused first, since they may have no slot. From C: on, the caller
    // has already made sure that the slot is filled, which the volume label below relies on.
    if (IsFloppyLetter(index) || IsRemovable(index))
        return Fail(DERR_BAD_FUNCTION);
    const LinearAddress block = DOS_Linear(segment_values[SEG_DS], reg_dx);
    switch (reg_cl) {
    case GET_DEVICE_PARAMETERS:
        MEM_WriteByte(block + 0x00, 0x03);
        MEM_WriteByte(block + 0x01, 0x05); // fixed disk
        MEM_WriteWord(block + 0x02, 0x0001);
        MEM_WriteWord(block + 0x04, 0x0000);
        MEM_WriteByte(block + 0x06, 0x00);
        MEM_WriteByte(block + 0x07, index);
        MEM_WriteByte(block + 0x08, 0x00);
        MEM_WriteDword(block + 0x1F, 0xFFFFFFFF);
        return true;
    case GET_MEDIA_ID:
    case GET_MEDIA_ID_OLD:
        MEM_WriteWord(block + 0x00, 0);
        MEM_WriteDword(block + 0x02, MEDIA_SERIAL);
        StoreMediaLabel(block + 0x06, dos_drive_slots[index]->VolumeLabel());
        // The label starts at offset 06h and takes 11 bytes, so the file system name follows at
        // 11h. The old minor code leaves those last 8 bytes of the guest's block untouched.
        if (reg_cl == GET_MEDIA_ID)
            MEM_WriteFromHost(block + 0x11, "FAT16   ", 8);
        return true;
    default:
        return Fail(DERR_BAD_FUNCTION);
    }
}

bool HandleRequest(uint8_t function)
{
    // The handle is checked before the function, so a bad handle is reported as such even for
    // subfunctions that are refused anyway.
    DOS_File* file = FileOfRequest();
    if (!file)
        return Fail(DERR_BAD_HANDLE);
    const uint16_t info = file->DeviceInfoWord();
    switch (function) {
    case 0x00: {
        uint16_t word = info;
        // For a file, the low five bits are replaced by its drive index; a file on D: carries 3
        // there. A character device's word goes out unchanged.
        if (!(info & DEVINFO_CHARACTER)) {
            const uint8_t drive
                = file->drive_index == DOS_NO_DRIVE ? FILE_NO_DRIVE_INDEX : file->drive_index;
            word = uint16_t((info & ~DEVINFO_DRIVE_MASK) | (drive & DEVINFO_DRIVE_MASK));
        }
        reg_dx = word;
        reg_ax = word;
        return true;
    }
    case 0x01:
        if (reg_dh != 0)
            return Fail(DERR_BAD_DATA);
        if (!(info & DEVINFO_CHARACTER))
            return Fail(DERR_BAD_FUNCTION);
        reg_al = uint8_t(info);
        return true;
    case 0x02:
        return ControlData(file, false);
    case 0x03:
        return ControlData(file, true);
    case 0x06:
        return InputStatus(file);
    case 0x07:
        // Output status: any valid handle is reported ready.
        reg_al = 0xFF;
        return true;
    default: // 0Ah, 0Ch, 10h
        return Fail(DERR_BAD_FUNCTION);
    }
}

bool DriveRequest(uint8_t function)
{
    // This must come before the drive lookup, because BL names no drive here. A retry count of
    // zero in DX is refused.
    if (function == 0x0B) // retry count: nothing to set
        return reg_dx != 0 || Fail(DERR_BAD_FUNCTION);
    uint8_t index = 0;
    if (!DriveOfRequest(index))
        return Fail(DERR_BAD_DRIVE);
    switch (function) {
    case 0x08:
        // AX=0 means removable and 1 fixed. A: and B: answer removable even when nothing is
        // mounted there.
        if (IsFloppyLetter(index)) {
            reg_ax = 0;
            return true;
        }
        if (IsRemovable(index))
            return Fail(DERR_BAD_FUNCTION);
        reg_ax = 1;
        return true;
    case 0x09: {
        // The floppy test also guards the slot, which may be empty for A: and B:.
        const bool remote = !IsFloppyLetter(index) && dos_drive_slots[index]->IsNetworkDrive();
        reg_dx = remote ? 0x1000 : 0x0802;
        reg_ax = 0x0300;
        return true;
    }
    case 0x0D:
        return GenericBlockRequest(index);
    case 0x0E:
        if (IsFloppyLetter(index)) {
            // A mounted floppy answers its own drive number, so B: (index 1) gives 2; an unmounted
            // one answers 1. Fixed drives answer 0.
            reg_al = dos_drive_slots[index] ? uint8_t(index + 1) : 1;
        } else {
            if (IsRemovable(index))
                return Fail(DERR_BAD_FUNCTION);
            reg_al = 0;
        }
        reg_ah = 0x07;
        return true;
    default: // 04h, 05h, 0Fh, 11h
        return Fail(DERR_BAD_FUNCTION);
    }
}

// Subfunctions 0Ah, 0Ch and 10h are listed although they are refused, so that BX is checked as a
// handle and BL is not taken for a drive.
bool IsHandleRequest(uint8_t function)
{
    switch (function) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x06:
    case 0x07:
    case 0x0A:
    case 0x0C:
    case 0x10:
        return true;
    default:
        return false;
    }
}

} // namespace

bool DOS_DeviceIoctl()
{
    // The subfunction is kept in a local because the handlers put their answers into AL.
    const uint8_t function = reg_al;
    if (function > LAST_SUBFUNCTION)
        return Fail(DERR_BAD_FUNCTION);
    return IsHandleRequest(function) ? HandleRequest(function) : DriveRequest(function);
}
