// dos/int21.h -- the int 21h function table and what its rows share.
//
// Every function AH = 00h-71h is one row: the function number and a handler
// that takes its arguments from the guest registers and answers in them. Rows
// come in groups, one table per file, named after what they serve; the
// dispatcher joins the groups into one table at start-up and refuses a
// function that two groups claim. A function no group serves answers AL = 00h,
// as DOS does for a function it does not know, and is logged once.
//
// Results follow the DOS convention: a function that can fail clears CF in the
// caller's flags on success, or sets CF and returns the recorded DosError in AX
// (DOS_ReturnResult). The old character and FCB functions report in AL (00h
// success, FFh failure) and leave CF alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/cpu/registers.h"
#include "machine/types.h"

using DosServiceFn = void (*)();

struct DosService {
    uint8_t function; // AH
    DosServiceFn handler;
};

struct DosServiceGroup {
    const DosService* rows;
    size_t count;
};

template <size_t N> constexpr DosServiceGroup DOS_ServiceGroup(const DosService (&rows)[N])
{
    return {rows, N};
}

// The groups. Each is defined in the file that implements its rows.
extern const DosServiceGroup dos_kernel_services;    // version, vectors, PSP, tables, errors
extern const DosServiceGroup dos_clock_services;     // date and time
extern const DosServiceGroup dos_country_services;   // country data and capitalisation
extern const DosServiceGroup dos_memory_services;    // memory blocks, strategy, UMB link
extern const DosServiceGroup dos_character_services; // keyboard, screen, serial, printer
extern const DosServiceGroup dos_file_services;      // handles, directories, drives, paths
extern const DosServiceGroup dos_fcb_services;       // file control blocks and IOCTL
extern const DosServiceGroup dos_program_services;   // loading and ending programs

// The last function number the table serves; AH above it answers AL = 00h.
constexpr uint8_t DOS_LAST_FUNCTION = 0x71;

// Joins the groups into the dispatch table (DOS start-up). Fatal when two
// groups serve the same function.
void DOS_BuildServiceTable();

// --- What the rows share ---------------------------------------------------

// The CF/AX convention: success clears CF; failure sets CF and copies the
// last recorded error into AX.
void DOS_ReturnResult(bool ok);
// Fails with a code the function answers itself: AX := code, CF set; the
// recorded error is left alone.
void DOS_ReturnCode(uint16_t code);
// A sub-function DOS does not offer: error 1 recorded, AX := 1, CF set, and
// the call logged once per AX value.
void DOS_RefuseSubfunction();

// The int 21h stub holds, after its IRET, a RETF and a short delay routine
// that ends with IRET. A row that should cost the caller some time leaves
// through the delay routine; EXEC leaves through the RETF.
void DOS_UseSlowReturn();
void DOS_UseFarReturn();

// Guest addresses and segment results of the calling program.
inline LinearAddress DOS_CallerAddress(SegmentIndex segment, uint16_t offset)
{
    return segment_bases[segment] + offset;
}
// Loads DS or ES as a result for the caller (in whatever mode it runs).
void DOS_ReturnSegment(SegmentIndex segment, uint16_t value);
