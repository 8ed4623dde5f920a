// dos/drives/dos_file.h -- an open file or character device as the kernel
// sees it. Every drive kind has its file kind; the kernel holds them in its
// open-file table and counts the references that handles and FCBs hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Seek origins of DOS_File::Seek (int 21h AH=42h AL).
constexpr uint32_t DOS_SEEK_SET = 0;
constexpr uint32_t DOS_SEEK_CUR = 1;
constexpr uint32_t DOS_SEEK_END = 2;

// Directory attribute bits (MS-DOS Programmer's Reference, int 21h AH=43h).
constexpr uint16_t DOS_ATTR_READ_ONLY = 0x01;
constexpr uint16_t DOS_ATTR_HIDDEN = 0x02;
constexpr uint16_t DOS_ATTR_SYSTEM = 0x04;
constexpr uint16_t DOS_ATTR_VOLUME = 0x08;
constexpr uint16_t DOS_ATTR_DIRECTORY = 0x10;
constexpr uint16_t DOS_ATTR_ARCHIVE = 0x20;

// Access modes, the low four bits of an open mode.
constexpr uint32_t DOS_OPEN_READ = 0;
constexpr uint32_t DOS_OPEN_WRITE = 1;
constexpr uint32_t DOS_OPEN_READWRITE = 2;
constexpr uint32_t DOS_OPEN_READ_NO_MODIFY = 4; // the kernel's own opens

constexpr uint8_t DOS_NO_DRIVE = 0xFF;

class DOS_File {
public:
    // Open mode 0, no references, no name, no drive, open.
    DOS_File() = default;
    // Copies carry every field and a copy of the name.
    DOS_File(const DOS_File& other) = default;
    DOS_File& operator=(const DOS_File& other) = default;
    virtual ~DOS_File() = default;

    // `size` in: bytes wanted, out: bytes moved.
    virtual bool Read(uint8_t* data, uint16_t& size) = 0;
    virtual bool Write(const uint8_t* data, uint16_t& size) = 0;
    // `position` in: a signed offset from the origin; out: the new position
    // from the start of the file.
    virtual bool Seek(uint32_t& position, uint32_t origin) = 0;
    virtual bool Close() = 0;
    // The IOCTL device information word (int 21h AX=4400h).
    virtual uint16_t DeviceInfoWord() = 0;

    virtual void SetName(const char* name);
    virtual const char* GetName(); // null when the file has no name
    virtual bool IsOpen();
    // Case-insensitive; false when the file has no name.
    virtual bool NameEquals(const char* name);
    virtual void Retain();
    virtual int64_t Release(); // the count after the release
    // Re-reads date and time from the medium; the base has nothing to read.
    virtual bool RefreshTimestamp();

    uint32_t open_flags = 0; // the DOS open mode; bits 0-3 the access mode
    uint16_t time = 0;       // DOS time word
    uint16_t date = 0;       // DOS date word
    uint16_t attributes = 0;
    int64_t ref_count = 0; // held by the open-file table's handles and FCBs
    bool is_open = true;
    std::optional<std::string> name;
    uint8_t drive_index = DOS_NO_DRIVE; // 0 = A:
};
