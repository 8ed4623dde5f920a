// The open-file table and the handle functions on it: opening, creating,
// reading, writing, seeking, closing and duplicating through a program's
// handles (MS-DOS Programmer's Reference, int 21h AH=3Ch-46h, 5Ah, 5Bh, 6Ch).
#include "dos/dos_files.h"

#include <cstdlib>
#include <cstring>

#include "dos/dos.h"
#include "dos/dos_devices.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/dos_file.h"
#include "dos/drives/virtual_drive.h"
#include "dos/psp.h"
#include "dos/sda.h"

DOS_File* dos_open_files[DOS_OPEN_FILES] = {};

namespace {

constexpr uint8_t NO_SLOT = 0xFF;
constexpr uint8_t ACCESS_MASK = 0x03;
constexpr uint32_t UNIQUE_NAME_LETTERS = 8;
// Generated names that exist already are passed over; this many in a row end
// the search (26^8 names make it practically unreachable).
constexpr uint32_t UNIQUE_NAME_TRIES = 64;

bool Fail(DosError code)
{
    DOS_RecordError(code);
    return false;
}

// The current PSP, or 0 before the first program: segment 0 holds the
// interrupt vectors, never a PSP, so it has no handles.
uint16_t CurrentPsp()
{
    return GuestSda().CurrentPsp();
}

uint8_t TranslateHandle(uint16_t handle, bool direct)
{
    if (direct)
        return handle < DOS_OPEN_FILES ? uint8_t(handle) : NO_SLOT;
    const uint16_t psp = CurrentPsp();
    return psp ? GuestPsp(psp).TranslateHandle(handle) : NO_SLOT;
}

uint8_t FreeOpenFileSlot()
{
    for (uint8_t slot = 0; slot < DOS_OPEN_FILES; ++slot) {
        if (!dos_open_files[slot])
            return slot;
    }
    return NO_SLOT;
}

// The handle a new file gets: the slot itself when direct, else the PSP's
// lowest free handle.
bool TakeHandle(uint8_t slot, bool direct, uint16_t& handle)
{
    if (slot == NO_SLOT)
        return Fail(DERR_NO_HANDLES);
    if (direct) {
        handle = slot;
        return true;
    }
    const uint16_t psp = CurrentPsp();
    const uint8_t free = psp ? GuestPsp(psp).FreeHandleSlot() : PSP_FREE_HANDLE;
    if (free == PSP_FREE_HANDLE)
        return Fail(DERR_NO_HANDLES);
    handle = free;
    return true;
}

void Install(DOS_File* file, uint8_t slot, uint16_t handle, bool direct)
{
    file->Retain();
    dos_open_files[slot] = file;
    if (!direct)
        GuestPsp(CurrentPsp()).StoreHandle(handle, slot);
}

// A drive that refused may still have handed back an object.
void Discard(DOS_File*& file)
{
    delete file;
    file = nullptr;
}

} // namespace

DOS_File* DOS_FileOfHandle(uint16_t handle, bool direct)
{
    const uint8_t index = TranslateHandle(handle, direct);
    DOS_File* file = index < DOS_OPEN_FILES ? dos_open_files[index] : nullptr;
    if (!file || !file->IsOpen()) {
        DOS_RecordError(DERR_BAD_HANDLE);
        return nullptr;
    }
    return file;
}

void DOS_CloseOpenFile(uint8_t index)
{
    if (index >= DOS_OPEN_FILES || !dos_open_files[index])
        return;
    DOS_File* file = dos_open_files[index];
    // Close comes first and may run while other references remain; the file
    // kinds act on it only for the last one.
    if (file->IsOpen())
        file->Close();
    if (file->Release() <= 0) {
        delete file;
        dos_open_files[index] = nullptr;
    }
}

bool DOS_OpenHandle(const char* path, uint8_t open_mode, uint16_t& handle, bool direct)
{
    const uint8_t device = DOS_LookupDevice(path);
    if (device == DOS_NO_DEVICE) {
        uint16_t attributes = 0;
        if (DOS_QueryAttributes(path, attributes)
            && (attributes & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME)))
            return Fail(DERR_ACCESS);
    }
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t drive = 0;
    if (!DOS_ResolvePath(path, resolved, drive))
        return false;
    const uint8_t slot = FreeOpenFileSlot();
    if (!TakeHandle(slot, direct, handle))
        return false;

    if (device != DOS_NO_DEVICE) {
        // The handle's object passes everything on to the table's device.
        DOS_Device* copy = new DOS_Device(*dos_char_devices[device]);
        copy->device_index = device;
        copy->is_open = true;
        copy->ref_count = 0;
        copy->open_flags = open_mode;
        copy->drive_index = DOS_NO_DRIVE;
        Install(copy, slot, handle, direct);
        return true;
    }
    DOS_File* file = nullptr;
    if (!dos_drive_slots[drive]->OpenFile(file, resolved, open_mode)) {
        Discard(file);
        const uint8_t access = open_mode & ACCESS_MASK;
        const bool writing = access == DOS_OPEN_WRITE || access == DOS_OPEN_READWRITE;
        if (writing && dos_drive_slots[drive]->Exists(resolved))
            return Fail(DERR_ACCESS);
        return Fail(DOS_MissingParentDirectory(path) ? DERR_NO_PATH : DERR_NO_FILE);
    }
    file->drive_index = drive;
    Install(file, slot, handle, direct);
    return true;
}

bool DOS_CreateHandle(const char* path, uint16_t attributes, uint16_t& handle, bool direct)
{
    if (DOS_LookupDevice(path) != DOS_NO_DEVICE)
        return DOS_OpenHandle(path, DOS_OPEN_READ, handle, direct);
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t drive = 0;
    if (!DOS_ResolvePath(path, resolved, drive))
        return false;
    const uint8_t slot = FreeOpenFileSlot();
    if (!TakeHandle(slot, direct, handle))
        return false;
    if (attributes & DOS_ATTR_DIRECTORY)
        return Fail(DERR_ACCESS);
    DOS_File* file = nullptr;
    if (!dos_drive_slots[drive]->CreateNewFile(file, resolved, attributes)) {
        Discard(file);
        return Fail(DOS_MissingParentDirectory(path) ? DERR_NO_PATH : DERR_NO_FILE);
    }
    file->drive_index = drive;
    Install(file, slot, handle, direct);
    return true;
}

bool DOS_OpenOrCreate(const char* path, uint8_t open_mode, uint16_t attributes, uint8_t action,
    uint16_t& handle, uint16_t& result)
{
    constexpr uint8_t IF_EXISTS_OPEN = 1;
    constexpr uint8_t IF_EXISTS_REPLACE = 2;
    constexpr uint8_t IF_MISSING_CREATE = 1;
    const uint8_t if_exists = action & 0x0F;
    const uint8_t if_missing = action >> 4;
    if (action == 0 || if_exists > IF_EXISTS_REPLACE || if_missing > IF_MISSING_CREATE)
        return Fail(DERR_BAD_FUNCTION);
    if (DOS_OpenHandle(path, open_mode, handle)) {
        if (if_exists == IF_EXISTS_OPEN) {
            result = 1;
            return true;
        }
        DOS_CloseHandle(handle);
        if (if_exists == 0)
            return Fail(DERR_FILE_EXISTS);
        if (!DOS_CreateHandle(path, attributes, handle))
            return false;
        result = 3;
        return true;
    }
    // Only a file that is not there is created: one that exists but cannot be
    // opened (a directory, a read-only file opened for writing) keeps the
    // open's error and is not emptied.
    const uint16_t open_error = dos_state.last_error;
    if (if_missing != IF_MISSING_CREATE
        || (open_error != DERR_NO_FILE && open_error != DERR_NO_PATH))
        return false;
    if (!DOS_CreateHandle(path, attributes, handle))
        return false;
    result = 2;
    return true;
}

bool DOS_ReadHandle(uint16_t handle, uint8_t* data, uint16_t& count, bool direct)
{
    DOS_File* file = DOS_FileOfHandle(handle, direct);
    return file && file->Read(data, count);
}

bool DOS_WriteHandle(uint16_t handle, const uint8_t* data, uint16_t& count, bool direct)
{
    DOS_File* file = DOS_FileOfHandle(handle, direct);
    return file && file->Write(data, count);
}

bool DOS_SeekHandle(uint16_t handle, uint32_t& position, uint32_t origin, bool direct)
{
    DOS_File* file = DOS_FileOfHandle(handle, direct);
    return file && file->Seek(position, origin);
}

bool DOS_CommitHandle(uint16_t handle)
{
    return DOS_FileOfHandle(handle, false) != nullptr;
}

bool DOS_CloseHandle(uint16_t handle, bool direct)
{
    const uint8_t index = TranslateHandle(handle, direct);
    if (index >= DOS_OPEN_FILES || !dos_open_files[index])
        return Fail(DERR_BAD_HANDLE);
    if (!direct)
        GuestPsp(CurrentPsp()).StoreHandle(handle, PSP_FREE_HANDLE);
    DOS_CloseOpenFile(index);
    return true;
}

bool DOS_DupHandle(uint16_t handle, uint16_t& new_handle)
{
    DOS_File* file = DOS_FileOfHandle(handle, false);
    if (!file)
        return false;
    const GuestPsp psp(CurrentPsp());
    const uint8_t free = psp.FreeHandleSlot();
    if (free == PSP_FREE_HANDLE)
        return Fail(DERR_NO_HANDLES);
    file->Retain();
    psp.StoreHandle(free, psp.TranslateHandle(handle));
    new_handle = free;
    return true;
}

bool DOS_ForceDupHandle(uint16_t handle, uint16_t target)
{
    if (handle == target)
        return Fail(DERR_BAD_HANDLE);
    DOS_File* file = DOS_FileOfHandle(handle, false);
    if (!file)
        return false;
    const GuestPsp psp(CurrentPsp());
    // A target beyond the program's table could not hold the file.
    if (target >= psp.HandleCount())
        return Fail(DERR_BAD_HANDLE);
    const uint8_t held = psp.TranslateHandle(target);
    if (held < DOS_OPEN_FILES && dos_open_files[held])
        DOS_CloseHandle(target);
    file->Retain();
    psp.StoreHandle(target, psp.TranslateHandle(handle));
    return true;
}

bool DOS_QueryHandleDateTime(uint16_t handle, uint16_t& time, uint16_t& date)
{
    DOS_File* file = DOS_FileOfHandle(handle, false);
    if (!file)
        return false;
    if (!file->RefreshTimestamp())
        return Fail(DERR_BAD_HANDLE);
    time = file->time;
    date = file->date;
    return true;
}

bool DOS_CreateUniqueFile(char* text, uint32_t capacity, uint16_t& handle)
{
    size_t length = std::strlen(text);
    if (length + DOS_UNIQUE_NAME_ROOM > capacity)
        return Fail(DERR_NO_PATH);
    if (length == 0 || (text[length - 1] != '\\' && text[length - 1] != '/'))
        text[length++] = '\\';
    DOS_RecordError(DERR_NONE);
    for (uint32_t attempt = 0; attempt < UNIQUE_NAME_TRIES; ++attempt) {
        for (uint32_t i = 0; i < UNIQUE_NAME_LETTERS; ++i)
            text[length + i] = char('A' + std::rand() % 26);
        text[length + UNIQUE_NAME_LETTERS] = 0;
        // The name must be new: an existing file is never emptied.
        uint16_t attributes = 0;
        if (DOS_QueryAttributes(text, attributes))
            continue;
        DOS_RecordError(DERR_NONE);
        return DOS_CreateHandle(text, 0, handle);
    }
    return Fail(DERR_FILE_EXISTS);
}

void DOS_InitOpenFileTable()
{
    for (DOS_File*& file : dos_open_files)
        file = nullptr;
    for (DOS_Drive*& drive : dos_drive_slots)
        drive = nullptr;
    dos_drive_slots[DOS_DRIVE_Z] = new Virtual_Drive;
}
