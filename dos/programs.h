// dos/programs.h -- loading, starting and ending DOS programs (int 21h AH=4Bh
// EXEC, AH=00h, 31h, 4Ch, int 20h and 27h), the PSPs of AH=26h and AH=55h, and
// the name of the running program that the window caption shows.
//
// A parent waits for its child in an 18-byte frame of its registers on its own
// stack; the parent's PSP keeps that stack (offset 2Eh) and the child's PSP
// keeps the parent's return address as its int 22h vector. Ending the child
// takes the frame back and returns to the parent through the dispatcher's IRET.
#pragma once

#include <cstdint>

#include "machine/types.h"

// EXEC modes (AL; bit 7 is ignored).
constexpr uint8_t DOS_EXEC_LOAD_AND_RUN = 0;
constexpr uint8_t DOS_EXEC_LOAD_ONLY = 1;
constexpr uint8_t DOS_EXEC_OVERLAY = 3;

// Loads the program at `path` with the parameter block at `block` in the mode.
// False with the DosError recorded (2 no file, 5 empty file, 8 memory, 10
// environment too long, 11 bad mode or bad EXE header).
bool DOS_LaunchProgram(const char* path, LinearAddress block, uint8_t mode);
// Ends the program of `psp`: its handles, vectors 22h-24h and (unless it stays
// resident) memory go back; the guest registers and stack become the parent's,
// so that the dispatcher's IRET returns there.
void DOS_EndProgram(uint16_t psp, bool resident, uint8_t return_code);
// int 21h AH=26h: a PSP at `segment` copied from the current one.
bool DOS_MakePspAt(uint16_t segment, uint16_t memory_top);
// int 21h AH=55h: a child PSP at `segment` with the parent's handles, tail,
// FCBs and environment.
bool DOS_MakeChildPspAt(uint16_t segment, uint16_t memory_top);
// SP -= 18; AX, CX, DX, BX, SI, DI, BP, DS, ES at SS:SP+0 .. +16.
void DOS_PushGuestRegisters();
// Copies the current PSP's MCB name into dos_running_program_name.
void DOS_UpdateRunningProgramName();

// At most 8 characters; "QUARVO" while no named program runs.
extern const char* dos_running_program_name;
