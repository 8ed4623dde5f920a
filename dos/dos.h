// dos/dos.h -- the DOS kernel's own state, its error codes and the services
// bound to the DOS interrupt vectors (20h, 21h, 25h-29h). The kernel is host
// code entered from guest code through callbacks; DOS_Startup (the "dos"
// section's first init function, machine/init_functions.h) builds it.
#pragma once

#include <cstdint>

#include "machine/types.h"

class DOS;
class Section;
struct CountryInfo;

// The error codes the kernel records (MS-DOS Programmer's Reference, extended
// error codes). A failing kernel or drive function records one with
// DOS_RecordError and returns false.
enum DosError : uint16_t {
    DERR_NONE = 0,
    DERR_BAD_FUNCTION = 1,
    DERR_NO_FILE = 2,
    DERR_NO_PATH = 3,
    DERR_NO_HANDLES = 4,
    DERR_ACCESS = 5,
    DERR_BAD_HANDLE = 6,
    DERR_MCB_DESTROYED = 7,
    DERR_NO_MEMORY = 8,
    DERR_BAD_BLOCK = 9,
    DERR_BAD_ENVIRONMENT = 10,
    DERR_BAD_FORMAT = 11,
    DERR_BAD_ACCESS_MODE = 12,
    DERR_BAD_DATA = 13,
    DERR_BAD_DRIVE = 15,
    DERR_CURRENT_DIRECTORY = 16,
    DERR_DIFFERENT_DEVICE = 17,
    DERR_NO_MORE_FILES = 18,
    DERR_FILE_EXISTS = 80,
};

struct DosDate {
    uint16_t year = 1980;
    uint8_t month = 1; // 1-12
    uint8_t day = 1;   // 1-31
};

struct DosVersion {
    uint8_t major = 5;
    uint8_t minor = 0;
    uint8_t revision = 0;
};

// Far pointers to the private tables DOS_InitTables builds.
struct DosTablePointers {
    FarPtr16 media = 0;          // 26 words, the AH=1Bh/1Ch media bytes
    FarPtr16 fcb_search_dta = 0; // DTA an FCB search runs in
    FarPtr16 fcb_delete_dta = 0; // DTA of FCB delete
    FarPtr16 dbcs = 0;           // lead-byte ranges (none)
    FarPtr16 filename_chars = 0; // characters that end a file name
    FarPtr16 collating = 0;      // sort order
    FarPtr16 upcase = 0;         // upper case of 80h-FFh
};

struct DosState {
    DosDate date;
    DosVersion version;
    uint16_t first_mcb = 0;
    uint16_t last_error = DERR_NONE; // written only by DOS_RecordError
    uint8_t return_code = 0;         // of the last program that ended
    uint8_t termination_type = 0;    // 0 normal, 3 resident
    uint8_t current_drive = 0;       // 0 = A:
    bool verify = false;
    bool break_check = false;
    bool echo = false;          // CON echoes what it reads (AH=01h, AH=3Fh)
    bool direct_output = false; // CON writes TAB unexpanded (AH=06h)
    DosTablePointers tables;
    const CountryInfo* country_info = nullptr;
    uint16_t drive_param_segment = 0;
    uint16_t loaded_codepage = 437;
    DOS* module = nullptr;
    uint64_t time_correction = 0; // BIOS ticks subtracted from the clock (AH=2Dh)
};
extern DosState dos_state;

// Moves guest data for the handle, FCB and country services.
constexpr uint32_t DOS_TRANSFER_BUFFER_SIZE = 0x10000;
extern uint8_t dos_transfer_buffer[DOS_TRANSFER_BUFFER_SIZE];

// Guest strings are read with a bound: paths are at most this long.
constexpr uint32_t DOS_PATH_LENGTH = 256;

inline void DOS_RecordError(DosError code)
{
    dos_state.last_error = code;
}

// Shut-down function of the "dos" section: deletes the kernel's module object,
// which deletes the mounted drives and gives the interrupt vectors back.
void DOS_Teardown(Section* section);

// Callback handlers of the DOS vectors.
uintptr_t DOS_ServiceInt21();
uintptr_t DOS_ServiceInt20(); // AH := 00h, then int 21h
uintptr_t DOS_ServiceInt25(); // also int 26h
uintptr_t DOS_ServiceInt27(); // terminate and stay resident

// Date arithmetic of the clock services: DOS counts every year divisible by 4
// as a leap year (its dates run from 1980 to 2107).
uint8_t DOS_DaysInMonth(uint16_t year, uint8_t month);
void DOS_AdvanceDate(uint32_t days);
uint8_t DOS_DayOfWeek(uint16_t year, uint8_t month, uint8_t day); // 0 = Sunday
// The date and time of this moment as directory entries pack them (FAT
// specification, section 6.1: year-1980, month, day; hours, minutes, seconds
// in 2-second steps), from the date DOS keeps and the BIOS tick count; read
// from memory, so a drive may call it in the middle of a service.
void DOS_PackedNow(uint16_t& date, uint16_t& time);

// The built-in programs' files on drive Z: (the program framework).
void PROGRAMS_RegisterBuiltins();
