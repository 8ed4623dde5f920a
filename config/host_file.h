// config/host_file.h -- the one way the program reads a host file whole
// (configuration, language and mapper files, cue sheets, bezel pictures), and
// the regular-file open that disk and CD images share with it.
//
// Only a regular file is read: a FIFO, a device or a directory is refused, as
// is a file larger than the cap its kind allows. The file is read in pieces,
// never more than the cap, with a termination signal checked between them. A
// refusal is logged naming the file and why; the caller then treats the file
// as missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>

// The cap for text files: configuration, language, mapper files, cue sheets.
constexpr size_t HOST_TEXT_FILE_LIMIT = size_t(1) << 20;

enum class HostFileRead {
    Read,    // contents holds the whole file
    Missing, // it does not exist or cannot be opened (nothing logged)
    Refused, // not a regular file, larger than the cap, or a read error (logged)
};

// Reads the whole file into contents (emptied first). kind names the file in
// the refusal line ("config file", "language file").
HostFileRead HOST_ReadWholeFile(
    const std::string& path, size_t limit, const char* kind, std::string& contents);

// Opens path read-only (or, with writable, for reading and writing) when it is
// a regular file, without waiting on a FIFO or touching a device: the
// descriptor (closed on exec) with the file's size, or -1 with refusal saying
// why ("a FIFO, not a regular file"); refusal stays empty when the file does
// not exist or cannot be opened.
int HOST_OpenRegularFile(
    const std::string& path, uint64_t& size, std::string& refusal, bool writable = false);

// Positioned reads and writes of image files (disk, CD and raw images): a
// short transfer is continued and one a signal interrupted (EINTR) is tried
// again, so that neither reaches the guest as a media error. HOST_ReadAt
// gives the bytes read, fewer than count only where the file ends, or -1 when
// a read fails; HOST_WriteAt the bytes written, fewer than count when a write
// fails.
ssize_t HOST_ReadAt(int fd, void* data, size_t count, uint64_t offset);
size_t HOST_WriteAt(int fd, const void* data, size_t count, uint64_t offset);

// Creates the file, or empties an existing regular file, for writing text (the
// configuration and language files the program writes): null when that fails
// or when the name is a FIFO, a device or a directory, whose open would wait
// for a reader or write somewhere else.
FILE* HOST_CreateTextFile(const std::string& path);
