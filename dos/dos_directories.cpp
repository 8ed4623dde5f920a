// Directories, attributes, directory searches and the current drive
// (MS-DOS Programmer's Reference, int 21h AH=0Eh, 19h, 36h, 39h-3Bh, 41h,
// 43h, 47h, 4Eh, 4Fh, 56h).
#include <cstring>
#include <string>

#include "dos/dos.h"
#include "dos/dos_devices.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/dos_file.h"
#include "dos/dta.h"
#include "dos/sda.h"

namespace {

// Returns false so that a caller can record the error and leave in one statement. DOS_RecordError
// keeps just the latest code, so this replaces one that a drive function recorded just before.
bool Fail(DosError code)
{
    DOS_RecordError(code);
    return false;
}

// Takes both separators, and an empty path has none; the length test keeps the index from going
// below zero.
bool EndsWithSeparator(const char* path)
{
    const size_t length = std::strlen(path);
    return length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/');
}

// A drive number (0 current, 1 A:) as a mounted drive, or null after error 15.
DOS_Drive* DriveOfNumber(uint8_t number, uint8_t& index)
{
    // For example, 3 gives index 2, which is C:. The index is written even when the drive is then
    // refused.
    index = number == 0 ? dos_state.current_drive : uint8_t(number - 1);
    // The current drive can fail here too: DOS_SetCurrentDriveIndex accepts A: or B: with nothing
    // mounted, and number 0 then ends in error 15.
    if (index >= DOS_DRIVES || !dos_drive_slots[index]) {
        DOS_RecordError(DERR_BAD_DRIVE);
        return nullptr;
    }
    return dos_drive_slots[index];
}

// Looked up afresh on each call, so a search uses whichever DTA is current at that moment.
GuestDta CurrentDta()
{
    return GuestDta(FarPtr16Linear(GuestSda().CurrentDta()));
}

} // namespace

bool DOS_QueryCurrentDirectory(uint8_t drive_number, char text[DOS_RESOLVED_LENGTH])
{
    uint8_t index = 0;
    const DOS_Drive* drive = DriveOfNumber(drive_number, index);
    if (!drive)
        return false;
    std::strncpy(text, drive->current_dir, DOS_RESOLVED_LENGTH - 1);
    // strncpy writes no terminator when the source fills the count, so the last byte is set here.
    text[DOS_RESOLVED_LENGTH - 1] = 0;
    return true;
}

bool DOS_SetCurrentDirectory(const char* path)
{
    // Skips a drive prefix only for this test: "C:" alone names no directory and gets error 3,
    // while "C:\" goes on to be resolved.
    const char* rest = (path[0] && path[1] == ':') ? path + 2 : path;
    if (*rest == 0)
        return Fail(DERR_NO_PATH);
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t index = 0;
    if (!DOS_ResolvePath(path, resolved, index))
        return false;
    // "DIR\" is refused, "\" is the root.
    DOS_Drive* drive = dos_drive_slots[index];
    // The root resolves to an empty string, which is why an empty result is exempt from the
    // separator test.
    if ((resolved[0] == 0 || !EndsWithSeparator(path)) && drive->IsDirectory(resolved)) {
        drive->SetCurrentDir(resolved);
        return true;
    }
    return Fail(DERR_NO_PATH);
}

bool DOS_CreateDirectory(const char* path)
{
    if (path[0] == 0 || EndsWithSeparator(path))
        return Fail(DERR_NO_PATH);
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t index = 0;
    if (!DOS_ResolvePath(path, resolved, index))
        return false;
    DOS_Drive* drive = dos_drive_slots[index];
    // The reason is looked up only after the drive has refused, since both tests serve just to
    // choose the error code.
    if (drive->CreateDir(resolved))
        return true;
    // A name that is taken (by a directory or a file) is access denied.
    return Fail(
        drive->IsDirectory(resolved) || drive->Exists(resolved) ? DERR_ACCESS : DERR_NO_PATH);
}

bool DOS_DeleteDirectory(const char* path)
{
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t index = 0;
    if (!DOS_ResolvePath(path, resolved, index))
        return false;
    DOS_Drive* drive = dos_drive_slots[index];
    if (!drive->IsDirectory(resolved))
        return Fail(DERR_NO_PATH);
    // An exact text comparison: it relies on current_dir holding the same form that
    // DOS_ResolvePath produces. It comes after the existence test, so a missing directory reports
    // error 3, not 16.
    if (std::strcmp(resolved, drive->current_dir) == 0)
        return Fail(DERR_CURRENT_DIRECTORY);
    if (!drive->DeleteDir(resolved))
        return Fail(DERR_ACCESS);
    return true;
}

bool DOS_RenamePath(const char* old_path, const char* new_path)
{
    char old_resolved[DOS_RESOLVED_LENGTH];
    char new_resolved[DOS_RESOLVED_LENGTH];
    uint8_t old_drive = 0;
    uint8_t new_drive = 0;
    if (!DOS_ResolvePath(old_path, old_resolved, old_drive)
        || !DOS_ResolvePath(new_path, new_resolved, new_drive))
        return false;
    if (DOS_LookupDevice(old_path) != DOS_NO_DEVICE || DOS_LookupDevice(new_path) != DOS_NO_DEVICE)
        return Fail(DERR_NO_FILE);
    // Both names go to one drive object below, so a rename across drives has to stop here.
    if (old_drive != new_drive)
        return Fail(DERR_DIFFERENT_DEVICE);
    DOS_Drive* drive = dos_drive_slots[old_drive];
    uint16_t attributes = 0;
    // Any existing target blocks the rename, even when both names are the same file. The
    // attributes themselves are not used; the calls serve as existence tests.
    if (drive->GetAttributes(new_resolved, attributes))
        return Fail(DERR_ACCESS);
    if (drive->GetAttributes(old_resolved, attributes)
        && drive->RenameEntry(old_resolved, new_resolved))
        return true;
    return Fail(DERR_NO_FILE);
}

bool DOS_DeleteFile(const char* path)
{
    // Tested before the path is resolved, so a device name gets error 5 whatever the rest of the
    // path is.
    if (DOS_LookupDevice(path) != DOS_NO_DEVICE)
        return Fail(DERR_ACCESS);
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t index = 0;
    if (!DOS_ResolvePath(path, resolved, index))
        return false;
    if (!dos_drive_slots[index]->RemoveFile(resolved))
        return Fail(DERR_NO_FILE);
    return true;
}

// Also serves as an existence test: DOS_CreateUniqueFile takes false as a free name and then
// clears the error recorded here.
bool DOS_QueryAttributes(const char* path, uint16_t& attributes)
{
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t index = 0;
    if (!DOS_ResolvePath(path, resolved, index))
        return false;
    if (!dos_drive_slots[index]->GetAttributes(resolved, attributes))
        return Fail(DERR_NO_FILE);
    return true;
}

bool DOS_ChangeAttributes(const char* path, uint16_t /*attributes*/)
{
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t index = 0;
    if (!DOS_ResolvePath(path, resolved, index))
        return false;
    DOS_Drive* drive = dos_drive_slots[index];
    // CD-ROMs cannot change; on the other drives the attributes stay as
    // the host has them, and the call answers whether the file is there.
    const std::string info = drive->InfoText();
    // rfind with position 0 matches only at the start, so this is a prefix test. The drive kind is
    // recognised by its InfoText, and a change to those texts has to be matched here.
    if (info.rfind("CDRom ", 0) == 0 || info.rfind("isoDrive ", 0) == 0)
        return Fail(DERR_ACCESS);
    uint16_t current = 0;
    if (!drive->GetAttributes(resolved, current))
        return Fail(DERR_NO_FILE);
    return true;
}

bool DOS_SearchFirst(const char* pattern, uint8_t attribute_mask, bool fcb_search)
{
    // A pattern that ends in '\' names no file; only "X:\" with the label
    // mask asks for something (the volume label).
    const size_t length = std::strlen(pattern);
    if (length > 0 && pattern[length - 1] == '\\') {
        // "C:\" has length 3 with the colon just before the backslash and passes; "\" and "DIR\"
        // do not. The mask must equal the label bit exactly, with no other bits set.
        const bool drive_root = length > 2 && pattern[length - 2] == ':';
        if (!drive_root || attribute_mask != DOS_ATTR_VOLUME)
            return Fail(DERR_NO_MORE_FILES);
    }
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t index = 0;
    if (!DOS_ResolvePath(pattern, resolved, index))
        return false;
    const char* name = resolved;
    std::string directory;
    // Splits at the last backslash: "DOS\*.COM" becomes directory "DOS" and name "*.COM". Without
    // a backslash the directory stays empty and the whole text is the name.
    if (const char* slash = std::strrchr(resolved, '\\')) {
        directory.assign(resolved, size_t(slash - resolved));
        name = slash + 1;
    }
    const GuestDta dta = CurrentDta();
    // Stores the drive index, mask and name in the DTA before anything is searched; DOS_SearchNext
    // has no other record of which drive to continue on.
    dta.PrepareSearch(index, attribute_mask, name);
    if (DOS_LookupDevice(pattern) != DOS_NO_DEVICE) {
        // A device is answered without asking the drive, and its extension is dropped, so
        // "CON.TXT" is reported as "CON".
        std::string device = name;
        const size_t dot = device.rfind('.');
        if (dot != std::string::npos)
            device.resize(dot);
        dta.StoreResult(device.c_str(), 0, 0, 0, 0x40);
        return true;
    }
    return dos_drive_slots[index]->SearchFirst(directory.c_str(), dta, fcb_search);
}

bool DOS_SearchNext()
{
    const GuestDta dta = CurrentDta();
    const uint8_t index = dta.SearchDriveIndex();
    // The index comes from guest memory and the drive may have been unmounted since the first
    // call, so both are checked before the slot is used. Either case simply ends the search with
    // error 18.
    if (index >= DOS_DRIVES || !dos_drive_slots[index])
        return Fail(DERR_NO_MORE_FILES);
    return dos_drive_slots[index]->SearchNext(dta);
}

bool DOS_QueryFreeSpace(uint8_t drive_number, uint16_t& bytes_per_sector,
    uint8_t& sectors_per_cluster, uint16_t& total_clusters, uint16_t& free_clusters)
{
    uint8_t index = 0;
    DOS_Drive* drive = DriveOfNumber(drive_number, index);
    // With no drive the outputs stay untouched and DriveOfNumber has already recorded error 15.
    return drive
        && drive->QuerySpace(bytes_per_sector, sectors_per_cluster, total_clusters, free_clusters);
}

uint8_t DOS_QueryDefaultDrive()
{
    return dos_state.current_drive;
}

void DOS_SetCurrentDriveIndex(uint8_t index)
{
    // A: and B: are taken even when empty, as DOS takes a floppy drive letter.
    if (index >= DOS_DRIVES || (index >= 2 && !dos_drive_slots[index]))
        return;
    // The current drive is held twice, in the kernel state and in the guest's SDA; both are
    // written together so that they agree.
    dos_state.current_drive = index;
    GuestSda().SetCurrentDrive(index);
}

// Stricter than DOS_SetCurrentDriveIndex: an empty A: or B: is refused as well. The result tells
// the caller whether the drive changed, and no error code is recorded.
bool DOS_SelectDefaultDrive(uint8_t index)
{
    if (index >= DOS_DRIVES || !dos_drive_slots[index])
        return false;
    dos_state.current_drive = index;
    GuestSda().SetCurrentDrive(index);
    return true;
}
