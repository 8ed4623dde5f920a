// dos/list_of_lists.h -- the DOS information block at 0080:0000 and the list
// of lists inside it (int 21h AH=52h returns 0080:0026; RBIL table 01627).
// Offsets here are from the start of the block, so the list's documented
// negative offsets (first MCB at -2) lie below 26h. The NUL device header is
// part of the block and starts the device chain.
#pragma once

#include <cstdint>
#include <functional>

#include "dos/guest_record.h"

constexpr uint16_t DOS_INFO_SEGMENT = 0x0080;
constexpr uint16_t DOS_LIST_OF_LISTS_OFFSET = 0x0026;
constexpr uint32_t DOS_INFO_SIZE = 0x90;
// A chain is a few dozen drivers at most.
constexpr uint32_t DEVICE_CHAIN_LIMIT = 256;

// A device driver header (MS-DOS Programmer's Reference, "Device Drivers").
struct [[gnu::packed]] DeviceHeaderLayout {
    uint32_t next;       // far pointer, FFFFFFFFh at the end of the chain
    uint16_t attributes; // 8000h character device; 8004h NUL; 8013h CON
    uint16_t strategy;
    uint16_t interrupt;
    char name[8]; // blank-padded
};
static_assert(sizeof(DeviceHeaderLayout) == 18 && offsetof(DeviceHeaderLayout, name) == 10);

struct [[gnu::packed]] DosInfoLayout {
    uint8_t reserved_00[4];     // 00h
    uint16_t word_04;           // 04h
    uint8_t reserved_06[8];     // 06h
    uint16_t word_0e;           // 0Eh
    uint16_t word_10;           // 10h
    uint16_t word_12;           // 12h
    uint8_t unset_14[6];        // 14h
    uint16_t share_retries;     // 1Ah
    uint16_t share_delay;       // 1Ch
    uint32_t current_buffer;    // 1Eh
    uint16_t con_input;         // 22h unread CON input
    uint16_t first_mcb;         // 24h
    uint32_t first_dpb;         // 26h: the list of lists proper starts here
    uint32_t first_sft;         // 2Ah system file table
    uint32_t clock_device;      // 2Eh
    uint32_t con_device;        // 32h
    uint16_t max_sector_size;   // 36h
    uint32_t buffer_info;       // 38h
    uint32_t current_dirs;      // 3Ch current-directory table
    uint32_t fcb_table;         // 40h system FCB table
    uint16_t protected_fcbs;    // 44h
    uint8_t block_devices;      // 46h
    uint8_t last_drive;         // 47h
    DeviceHeaderLayout nul;     // 48h
    uint8_t joined_drives;      // 5Ah
    uint16_t word_5b;           // 5Bh
    uint32_t setver_list;       // 5Dh
    uint16_t word_61;           // 61h
    uint16_t word_63;           // 63h
    uint16_t buffers;           // 65h
    uint16_t lookahead_buffers; // 67h
    uint8_t boot_drive;         // 69h
    uint8_t dword_moves;        // 6Ah 386 or better
    uint16_t extended_kb;       // 6Bh
    uint32_t disk_buffer;       // 6Dh disk buffer header
    uint16_t word_71;           // 71h
    uint32_t dword_73;          // 73h
    uint16_t word_77;           // 77h
    uint8_t byte_79;            // 79h
    uint32_t dword_7a;          // 7Ah
    uint8_t unset_7e[11];       // 7Eh
    uint8_t umb_link;           // 89h bit 0: UMBs linked
    uint16_t word_8a;           // 8Ah
    uint16_t umb_start;         // 8Ch first UMB MCB, FFFFh without upper memory
    uint16_t search_start;      // 8Eh first MCB for searches
};
static_assert(sizeof(DosInfoLayout) == DOS_INFO_SIZE);
static_assert(
    offsetof(DosInfoLayout, share_retries) == 0x1A && offsetof(DosInfoLayout, first_mcb) == 0x24);
static_assert(offsetof(DosInfoLayout, first_dpb) == DOS_LIST_OF_LISTS_OFFSET);
static_assert(
    offsetof(DosInfoLayout, first_sft) == 0x2A && offsetof(DosInfoLayout, max_sector_size) == 0x36);
static_assert(
    offsetof(DosInfoLayout, buffer_info) == 0x38 && offsetof(DosInfoLayout, current_dirs) == 0x3C);
static_assert(offsetof(DosInfoLayout, fcb_table) == 0x40 && offsetof(DosInfoLayout, nul) == 0x48);
static_assert(
    offsetof(DosInfoLayout, joined_drives) == 0x5A && offsetof(DosInfoLayout, buffers) == 0x65);
static_assert(
    offsetof(DosInfoLayout, boot_drive) == 0x69 && offsetof(DosInfoLayout, extended_kb) == 0x6B);
static_assert(
    offsetof(DosInfoLayout, disk_buffer) == 0x6D && offsetof(DosInfoLayout, dword_7a) == 0x7A);
static_assert(
    offsetof(DosInfoLayout, umb_link) == 0x89 && offsetof(DosInfoLayout, umb_start) == 0x8C);
static_assert(offsetof(DosInfoLayout, search_start) == 0x8E);

class GuestListOfLists : public GuestRecordView {
public:
    explicit GuestListOfLists(uint16_t segment)
        : GuestRecordView(DOS_Linear(segment, 0))
        , m_segment(segment)
    {
    }

    // Builds the block at `segment` as DOS start-up leaves it.
    void Place(uint16_t segment);
    FarPtr16 Address() const { return FarPtr16Make(m_segment, DOS_LIST_OF_LISTS_OFFSET); }

    uint16_t FirstMcb() const { return Get(GUEST_FIELD(DosInfoLayout, first_mcb)); }
    void StoreFirstMcb(uint16_t segment) const
    {
        Set(GUEST_FIELD(DosInfoLayout, first_mcb), segment);
    }
    FarPtr16 SystemFileTable() const { return Get(GUEST_FIELD(DosInfoLayout, first_sft)); }
    void StoreBufferCounts(uint16_t buffers, uint16_t lookahead) const;
    void StoreCurrentDirTable(FarPtr16 table) const
    {
        Set(GUEST_FIELD(DosInfoLayout, current_dirs), table);
    }
    void StoreFcbTable(FarPtr16 table) const { Set(GUEST_FIELD(DosInfoLayout, fcb_table), table); }
    // The device after NUL.
    void StoreDeviceChain(FarPtr16 device) const;
    FarPtr16 FirstDeviceAfterNul() const;
    // The first header of the chain after NUL for which `match` is true, or
    // 0. The walk stops at the chain's end or after DEVICE_CHAIN_LIMIT
    // headers, so a chain a program has looped cannot hang it.
    FarPtr16 FindDevice(const std::function<bool(FarPtr16)>& match) const;
    // The header whose next pointer ends the chain after NUL, or 0 when
    // nothing follows NUL (or the chain never ends).
    FarPtr16 LastDevice() const;
    void StoreDiskBuffer(FarPtr16 header) const
    {
        Set(GUEST_FIELD(DosInfoLayout, disk_buffer), header);
    }
    uint16_t GetUmbChainStart() const { return Get(GUEST_FIELD(DosInfoLayout, umb_start)); }
    void SetUmbChainStart(uint16_t segment) const
    {
        Set(GUEST_FIELD(DosInfoLayout, umb_start), segment);
    }
    uint8_t GetUmbLinkState() const { return Get(GUEST_FIELD(DosInfoLayout, umb_link)); }
    void SetUmbLinkState(uint8_t state) const { Set(GUEST_FIELD(DosInfoLayout, umb_link), state); }

private:
    uint16_t m_segment;
};

// The kernel's block at 0080h.
extern GuestListOfLists dos_list_of_lists;
