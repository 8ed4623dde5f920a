// dos/fcb.h -- the file control block of the CP/M-style file functions
// (MS-DOS Programmer's Reference, "File Control Blocks"; RBIL tables 01345
// and 01346). A normal FCB is 37 bytes; an extended one puts FFh, five
// reserved bytes and an attribute byte in front of it.
#pragma once

#include <cstdint>

#include "dos/guest_record.h"

struct [[gnu::packed]] FcbLayout {
    uint8_t drive;          // 00h 0 = default, 1 = A:
    char name[8];           // 01h blank-padded
    char extension[3];      // 09h blank-padded
    uint16_t current_block; // 0Ch
    uint16_t record_size;   // 0Eh
    uint32_t file_size;     // 10h
    uint16_t date;          // 14h
    uint16_t time;          // 16h
    uint8_t reserved_18[3]; // 18h
    uint8_t file_index;     // 1Bh open-file table index, FFh after close
    uint8_t reserved_1c[4]; // 1Ch
    uint8_t current_record; // 20h within the block, 0-127
    uint32_t random_record; // 21h
};
static_assert(sizeof(FcbLayout) == 0x25);
static_assert(offsetof(FcbLayout, name) == 0x01 && offsetof(FcbLayout, extension) == 0x09);
static_assert(
    offsetof(FcbLayout, current_block) == 0x0C && offsetof(FcbLayout, record_size) == 0x0E);
static_assert(offsetof(FcbLayout, file_size) == 0x10 && offsetof(FcbLayout, date) == 0x14);
static_assert(offsetof(FcbLayout, time) == 0x16 && offsetof(FcbLayout, file_index) == 0x1B);
static_assert(offsetof(FcbLayout, current_record) == 0x20);
static_assert(offsetof(FcbLayout, random_record) == 0x21);

// A search result written as an unopened FCB: the drive byte, then the entry
// in the form of a directory entry.
struct [[gnu::packed]] FcbDirEntryLayout {
    uint8_t drive;          // 00h
    char name[8];           // 01h
    char extension[3];      // 09h
    uint8_t attributes;     // 0Ch
    uint8_t reserved[10];   // 0Dh
    uint16_t time;          // 17h
    uint16_t date;          // 19h
    uint16_t first_cluster; // 1Bh
    uint32_t size;          // 1Dh
};
static_assert(sizeof(FcbDirEntryLayout) == 0x21);
static_assert(offsetof(FcbDirEntryLayout, attributes) == 0x0C);
static_assert(
    offsetof(FcbDirEntryLayout, time) == 0x17 && offsetof(FcbDirEntryLayout, date) == 0x19);
static_assert(offsetof(FcbDirEntryLayout, size) == 0x1D);

struct [[gnu::packed]] ExtendedFcbHeader {
    uint8_t flag; // FFh
    uint8_t reserved[5];
    uint8_t attribute;
};
static_assert(sizeof(ExtendedFcbHeader) == 7 && offsetof(ExtendedFcbHeader, attribute) == 6);

constexpr uint8_t FCB_EXTENDED_FLAG = 0xFF;
constexpr uint32_t FCB_NORMAL_SIZE = 33;   // what a program must provide
constexpr uint32_t FCB_EXTENDED_SIZE = 40; // header and normal part
constexpr uint32_t FCB_FILENAME_SIZE = 15; // "D:NNNNNNNN.EEE" and a terminator

class GuestFcb : public GuestRecordView {
public:
    // Only with allow_extended does an FFh first byte make the FCB extended;
    // the view then points at the normal part behind the header.
    GuestFcb(uint16_t segment, uint16_t offset, bool allow_extended = true);

    bool IsExtended() const { return m_extended; }
    // Zeroes the FCB (40 bytes with FFh at 00h when extended) and takes it
    // as that kind.
    void Clear(bool extended);

    // The name and extension fields as given: 8 and 3 characters, blank-padded.
    void StoreName(uint8_t drive, const char* name, const char* extension) const;
    void StoreSizeDateTime(uint32_t size, uint16_t date, uint16_t time) const;
    void LoadSizeDateTime(uint32_t& size, uint16_t& date, uint16_t& time) const;
    void StorePosition(uint16_t block, uint8_t record) const;
    void LoadPosition(uint16_t& block, uint8_t& record) const;
    void StoreHandleAndRecordSize(uint8_t index, uint16_t record_size) const;
    void LoadHandleAndRecordSize(uint8_t& index, uint16_t& record_size) const;
    uint32_t LoadRandomRecord() const { return Get(GUEST_FIELD(FcbLayout, random_record)); }
    void StoreRandomRecord(uint32_t record) const
    {
        Set(GUEST_FIELD(FcbLayout, random_record), record);
    }
    void ResetBlockAndRecordSize() const;
    bool LooksValid() const;    // a name or an open file
    uint8_t TakeHandle() const; // the open-file index, FFh left in its place
    uint8_t DriveIndex() const; // 0 = A:; the default drive for a drive byte of 0
    // Opened on open-file entry `index`: drive, index, block 0, records of
    // 128 bytes, the file's size, date and time.
    void MarkOpened(uint8_t index) const;
    void ComposeFileName(char name[FCB_FILENAME_SIZE]) const;
    uint8_t LoadAttribute() const; // 0 for a normal FCB
    void StoreAttribute(uint8_t attribute) const;
    void StoreDirEntryFields(uint32_t size, uint16_t date, uint16_t time, uint8_t attributes) const;

private:
    LinearAddress m_start; // of the whole FCB, extended header included
    bool m_extended = false;
};
