// dos/dos_tables.h -- the kernel's fixed guest places and its private tables.
//
// Guest memory from 0080:0000 holds the DOS information block with the list
// of lists, the system file table headers, the CON device header and the
// swappable data area; 0108:0000 the current-directory table. The private
// table area CA00h-CFFFh is handed out paragraph by paragraph to the kernel
// and to the BIOS, mouse, XMS, EMS and CD-ROM modules for small fixed guest
// structures, which stay until the kernel ends; only the handle tables that
// programs grow are given back, when their program ends. It lies above
// C0000h-C9FFFh, which a video BIOS of up to 40 KB fills (real VGA BIOSes
// take 32 to 40 KB).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t DOS_TABLE_AREA_START = 0xCA00;
constexpr uint16_t DOS_TABLE_AREA_LAST = 0xCFFF; // the last paragraph of the area

constexpr uint16_t DOS_SFT_SEGMENT = 0x0080; // first system file table header at 0080:00CC
constexpr uint16_t DOS_SFT_OFFSET = 0x00CC;
constexpr uint16_t DOS_SFT2_SEGMENT = 0x00A6; // the second header
constexpr uint16_t DOS_SFT_ENTRIES = 100;
constexpr uint32_t DOS_SFT_ENTRY_SIZE = 59;
constexpr uint16_t DOS_CON_HEADER_SEGMENT = 0x00A0;
constexpr uint16_t DOS_CDS_SEGMENT = 0x0108; // current-directory table

// The next free paragraph of the area (CA00h at start-up).
extern uint16_t dos_table_next_segment;

// Reserves `count` paragraphs and returns the first; fatal "DOS:Not enough
// memory for internal tables" when the area cannot hold them.
uint16_t DOS_AllocTableParagraphs(uint16_t count);
// The same for a request a program makes: false when the area cannot hold it.
bool DOS_TryAllocTableParagraphs(uint16_t count, uint16_t& segment);
// A block a program's PSP owns (its grown handle table): taken from what
// programs gave back first, else as above.
bool DOS_AllocProgramTable(uint16_t owner_psp, uint16_t count, uint16_t& segment);
// Gives back the owner's block at `segment`; nothing for any other segment.
void DOS_FreeProgramTable(uint16_t owner_psp, uint16_t segment);
// Gives back every block the PSP owns (its program ends).
void DOS_FreeProgramTables(uint16_t owner_psp);
// A module's table that outlives restarts of the module: `segment` is 0 until
// the first call reserves the paragraphs; later calls keep them. The kernel's
// end sets it to 0 again, as the area then starts afresh.
uint16_t DOS_KeptTableParagraphs(uint16_t& segment, uint16_t count);
// The kernel ends: the area is empty again.
void DOS_ResetTableArea();

// The country-information record (MS-DOS Programmer's Reference, int 21h
// AH=38h; RBIL table 01399): a host record that AH=38h and AH=65h AL=01h copy
// to the guest.
struct [[gnu::packed]] CountryInfo {
    uint16_t date_format;        // 00h 0: month-day-year
    char currency[5];            // 02h
    char thousands_separator[2]; // 07h
    char decimal_separator[2];   // 09h
    char date_separator[2];      // 0Bh
    char time_separator[2];      // 0Dh
    uint8_t currency_format;     // 0Fh
    uint8_t currency_digits;     // 10h
    uint8_t time_format;         // 11h 0: 12-hour clock
    uint32_t case_map;           // 12h far pointer to the case-map routine
    char list_separator[2];      // 16h
    uint8_t reserved[10];        // 18h
};
static_assert(sizeof(CountryInfo) == 34);
static_assert(
    offsetof(CountryInfo, currency_format) == 0x0F && offsetof(CountryInfo, case_map) == 0x12);
static_assert(offsetof(CountryInfo, list_separator) == 0x16);

// Start-up: the private tables, the information block, the swappable data
// area, the CON header, the current-directory table and the "DOS CaseMap"
// callback.
void DOS_InitTables();
