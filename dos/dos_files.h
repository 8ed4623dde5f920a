// dos/dos_files.h -- the kernel's open-file table and the file services on it.
//
// A PSP's job file table holds indices into dos_open_files; every handle and
// FCB that refers to an entry holds one reference to its DOS_File.
#pragma once

#include <cstdint>

class DOS_File;

constexpr uint32_t DOS_OPEN_FILES = 127;
extern DOS_File* dos_open_files[DOS_OPEN_FILES]; // null = free

// Gives up one reference to entry `index`: the file is closed first when it
// is open, then released; at a count of 0 or less it is deleted and the entry
// freed. Nothing for an empty entry or an index beyond the table.
void DOS_CloseOpenFile(uint8_t index);

// Start-up: an empty open-file table and drive table, the internal drive
// mounted at Z:.
void DOS_InitOpenFileTable();
// Makes a drive the current one (int 21h AH=0Eh and start-up).
void DOS_SetCurrentDriveIndex(uint8_t index);
