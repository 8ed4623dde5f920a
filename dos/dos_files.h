// dos/dos_files.h -- the kernel's file layer between the int 21h functions
// and the drives: DOS paths, the open-file table, handles, directories,
// attributes, searches and the current drive.
//
// A PSP's job file table holds indices into dos_open_files; every handle and
// FCB that refers to an entry holds one reference to its DOS_File. The handle
// functions take a `direct` flag: with it the handle is an index into the
// open-file table itself and no PSP is consulted or changed (the shell, the
// built-in programs and the FCB functions work so).
//
// Every function that can fail returns true on success and otherwise records a
// DosError and returns false.
#pragma once

#include <cstdint>

class DOS_File;

constexpr uint32_t DOS_OPEN_FILES = 127;
extern DOS_File* dos_open_files[DOS_OPEN_FILES]; // null = free

// A resolved path: drive-relative, upper case, without a leading backslash,
// components separated by '\' and cut to 8.3; the root is the empty text.
constexpr uint32_t DOS_RESOLVED_LENGTH = 80; // 79 characters and the terminator
// "X:\" and a resolved path.
constexpr uint32_t DOS_TRUENAME_LENGTH = DOS_RESOLVED_LENGTH + 3;

// --- Paths --------------------------------------------------------------

// Resolves a DOS path against its drive's current directory: a-z upper-cased,
// blanks dropped, '/' read as '\', "." and runs of dots (".." up one level,
// "..." up two) applied, each component cut to 8.3 and checked for the
// characters DOS allows. Errors: 2 for an empty path or a last component with
// two dots, 3 for everything else that is wrong (drive, characters, length).
bool DOS_ResolvePath(const char* path, char resolved[DOS_RESOLVED_LENGTH], uint8_t& drive);
// Whether a name component may hold the (upper-case) character: A-Z, 0-9, the
// symbols a FAT name allows and the code page 437 letters DOS accepts.
bool DOS_IsNameCharacter(uint8_t c);
// The index in dos_char_devices of the device the path names (also as
// NAME.EXT in an existing directory; AUX and PRN as COM1 and LPT1), or
// DOS_NO_DEVICE.
uint8_t DOS_LookupDevice(const char* path);
// Whether the directory part of the path (up to its last '\') exists.
bool DOS_TestParentDirectory(const char* path);
bool DOS_TestFileExists(const char* path);
// "X:\" and the resolved path.
bool DOS_QueryTrueName(const char* path, char text[DOS_TRUENAME_LENGTH]);
// Whether a path with a directory part names a directory that does not exist:
// the reason (error 3 rather than 2) a refused open or create reports.
bool DOS_MissingParentDirectory(const char* path);

// --- Handles -------------------------------------------------------------

bool DOS_OpenHandle(const char* path, uint8_t open_mode, uint16_t& handle, bool direct = false);
// Creates the file, or empties it when it exists; a device name opens the device.
bool DOS_CreateHandle(const char* path, uint16_t attributes, uint16_t& handle, bool direct = false);
// Extended open (int 21h AH=6Ch). Action bits 0-3: 0 fail, 1 open, 2 replace an
// existing file; bits 4-7: 0 fail, 1 create a missing one. `result`: 1 opened,
// 2 created, 3 replaced.
bool DOS_OpenOrCreate(const char* path, uint8_t open_mode, uint16_t attributes, uint8_t action,
    uint16_t& handle, uint16_t& result);
bool DOS_ReadHandle(uint16_t handle, uint8_t* data, uint16_t& count, bool direct = false);
bool DOS_WriteHandle(uint16_t handle, const uint8_t* data, uint16_t& count, bool direct = false);
// `position` in: a signed offset from `origin` (DOS_SEEK_*); out: the new position.
bool DOS_SeekHandle(uint16_t handle, uint32_t& position, uint32_t origin, bool direct = false);
bool DOS_CloseHandle(uint16_t handle, bool direct = false);
bool DOS_CommitHandle(uint16_t handle); // nothing is held back to flush
bool DOS_DupHandle(uint16_t handle, uint16_t& new_handle);
// Makes `target` refer to the file of `handle`, closing what it held.
bool DOS_ForceDupHandle(uint16_t handle, uint16_t target);
bool DOS_QueryHandleDateTime(uint16_t handle, uint16_t& time, uint16_t& date);
// Creates a new file with a generated name of 8 letters in the directory
// `text` names and appends the name to it; an existing file is never touched.
// `text` must have room for DOS_UNIQUE_NAME_ROOM more bytes than it holds.
constexpr uint32_t DOS_UNIQUE_NAME_ROOM = 10; // separator, 8 letters, terminator
bool DOS_CreateUniqueFile(char* text, uint32_t capacity, uint16_t& handle);

// Gives up one reference to entry `index`: the file is closed first when it
// is open, then released; at a count of 0 or less it is deleted and the entry
// freed. Nothing for an empty entry or an index beyond the table.
void DOS_CloseOpenFile(uint8_t index);
// The open-file table entry handle refers to (through the current PSP unless
// direct), or null after recording error 6.
DOS_File* DOS_FileOfHandle(uint16_t handle, bool direct);

// --- Directories, attributes, searches ------------------------------------

// Drive numbers: 0 the current drive, 1 A:.
bool DOS_QueryCurrentDirectory(uint8_t drive_number, char text[DOS_RESOLVED_LENGTH]);
bool DOS_SetCurrentDirectory(const char* path);
bool DOS_CreateDirectory(const char* path);
bool DOS_DeleteDirectory(const char* path);
bool DOS_RenamePath(const char* old_path, const char* new_path);
bool DOS_DeleteFile(const char* path);
bool DOS_QueryAttributes(const char* path, uint16_t& attributes);
// Checks the file; no attributes are changed on any drive.
bool DOS_ChangeAttributes(const char* path, uint16_t attributes);
// Searches run in the current DTA (the swappable data area's pointer).
bool DOS_SearchFirst(const char* pattern, uint8_t attribute_mask, bool fcb_search = false);
bool DOS_SearchNext();

// --- Drives --------------------------------------------------------------

bool DOS_QueryFreeSpace(uint8_t drive_number, uint16_t& bytes_per_sector,
    uint8_t& sectors_per_cluster, uint16_t& total_clusters, uint16_t& free_clusters);
uint8_t DOS_QueryDefaultDrive(); // 0 = A:
// Makes a drive the current one (int 21h AH=0Eh and start-up). An index
// beyond Z: or an unmounted drive from C: on is ignored; A: and B: are always
// taken.
void DOS_SetCurrentDriveIndex(uint8_t index);
// The shell's and the mount programs' drive change: false for an unmounted drive.
bool DOS_SelectDefaultDrive(uint8_t index);

// Start-up: an empty open-file table and drive table, the internal drive
// mounted at Z:.
void DOS_InitOpenFileTable();
