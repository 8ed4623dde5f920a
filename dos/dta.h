// dos/dta.h -- the disk transfer area of a directory search, 43 bytes (MS-DOS
// Programmer's Reference, int 21h AH=4Eh; RBIL table 01626). The first 21
// bytes belong to DOS and the drive that runs the search; the rest describe
// the entry found.
#pragma once

#include <cstdint>

#include "dos/guest_record.h"

constexpr uint32_t DTA_NAME_SIZE = 13;    // 8.3 with dot and terminator
constexpr uint32_t DTA_PATTERN_SIZE = 11; // 8 + 3, blank-padded, no dot

struct [[gnu::packed]] DtaLayout {
    uint8_t drive;                  // 00h drive index of the search, 0 = A:
    char pattern[DTA_PATTERN_SIZE]; // 01h
    uint8_t attribute_mask;         // 0Ch
    uint8_t search_state[8];        // 0Dh kept by the drive
    uint8_t attributes;             // 15h of the entry found
    uint16_t time;                  // 16h
    uint16_t date;                  // 18h
    uint32_t size;                  // 1Ah
    char name[DTA_NAME_SIZE];       // 1Eh zero-terminated
};
static_assert(sizeof(DtaLayout) == 43);
static_assert(offsetof(DtaLayout, pattern) == 0x01 && offsetof(DtaLayout, attribute_mask) == 0x0C);
static_assert(offsetof(DtaLayout, search_state) == 0x0D && offsetof(DtaLayout, attributes) == 0x15);
static_assert(offsetof(DtaLayout, time) == 0x16 && offsetof(DtaLayout, date) == 0x18);
static_assert(offsetof(DtaLayout, size) == 0x1A && offsetof(DtaLayout, name) == 0x1E);

// Where a drive keeps the state of a running search (16-bit words).
constexpr uint32_t DTA_SEARCH_STATE_OFFSET = offsetof(DtaLayout, search_state);

struct DtaResult {
    char name[DTA_NAME_SIZE] = {};
    uint32_t size = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    uint8_t attributes = 0;
};

class GuestDta : public GuestRecordView {
public:
    explicit GuestDta(LinearAddress address)
        : GuestRecordView(address)
    {
    }

    // Drive, the pattern's name (up to its first dot, 8 characters at most) and
    // extension (3 at most), blank-padded, and the attribute mask.
    void PrepareSearch(uint8_t drive, uint8_t attribute_mask, const char* pattern) const;
    // The entry found; the name is cut to 12 characters.
    void StoreResult(
        const char* name, uint32_t size, uint16_t date, uint16_t time, uint8_t attributes) const;
    DtaResult ReadResult() const;
    uint8_t SearchDriveIndex() const { return Get(GUEST_FIELD(DtaLayout, drive)); }
    // The drive's own search state, as 16-bit words from offset 0Dh on
    // (word 0 at 0Dh, word 1 at 0Fh, ...).
    uint16_t SearchStateWord(uint32_t index) const
    {
        return MEM_ReadWord(m_base + DTA_SEARCH_STATE_OFFSET + 2 * index);
    }
    void SetSearchStateWord(uint32_t index, uint16_t value) const
    {
        MEM_WriteWord(m_base + DTA_SEARCH_STATE_OFFSET + 2 * index, value);
    }
    // The mask, and the pattern as 8 name characters, '.', 3 extension
    // characters and a terminator.
    void ReadSearchParameters(uint8_t& attribute_mask, char pattern[DTA_NAME_SIZE]) const;
};
