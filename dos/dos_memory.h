// dos/dos_memory.h -- DOS memory: the chain of memory control blocks from
// 016Fh to the end of conventional memory and, when upper memory exists, on
// through the upper memory blocks from D000h; allocation strategies; the UMB
// link (MS-DOS Programmer's Reference, int 21h AH=48h-4Ah and AH=58h).
//
// Every walk along the chain checks each step: an MCB must have the type 'M'
// or 'Z' and end inside the first megabyte, and the next one lies higher. A
// chain that breaks these rules (a program wrote over an MCB) fails the call
// with error 7 instead of hanging or ending the run.
#pragma once

#include <cstdint>

class CallbackHolder;

// Strategy word of AH=58h: bits 0-5 the fit, bit 6 upper memory only, bit 7
// upper memory first.
constexpr uint16_t DOS_FIT_FIRST = 0;
constexpr uint16_t DOS_FIT_BEST = 1;
constexpr uint16_t DOS_FIT_LAST = 2;
constexpr uint16_t DOS_FIT_MASK = 0x3F;
constexpr uint16_t DOS_ALLOC_UMB_ONLY = 0x40;
constexpr uint16_t DOS_ALLOC_UMB_FIRST = 0x80;

extern uint16_t dos_alloc_strategy;

// Start-up: the "DOS default int" on vectors 1-4, bound to the kernel's
// holder, and the initial chain of the machine kind.
void DOS_InitMemory(CallbackHolder& default_int);

// A block of `paragraphs` owned by the current PSP; on failure error 8 and the
// largest free size in `paragraphs` (or error 7 for a broken chain).
bool DOS_AllocateBlock(uint16_t& segment, uint16_t& paragraphs);
// The block at `segment` to `paragraphs`; on failure error 7 (no MCB) or
// error 8 with the largest possible size in `paragraphs`. A grow that cannot
// be met still takes all the free space behind the block.
bool DOS_ResizeBlock(uint16_t segment, uint16_t& paragraphs);
// Error 9 when `segment` has no MCB.
bool DOS_FreeBlock(uint16_t segment);
// Frees every block owned by `psp` (program end).
void DOS_FreeOwnerBlocks(uint16_t psp);
// Joins neighbouring free blocks; false (error 7 recorded) for a broken chain.
bool DOS_MergeFreeBlocks();

uint16_t DOS_QueryAllocStrategy();
bool DOS_ChangeAllocStrategy(uint16_t strategy); // false for a fit above 2

// Upper memory (the XMS driver's start-up): with UMBs enabled, and not on
// Tandy machines, a free block from D000h up to E000h (EMS, or a PCjr) or
// F000h, reached from the conventional chain through a DOS block at 9FFFh
// that covers the video and ROM area.
void DOS_CreateUpperMemoryChain(bool umb_enabled, bool ems_enabled);
bool DOS_UpperMemoryExists();
// Whether `segment` is the data segment of a block taken from the upper chain
// (the kernel's own block over the video and ROM area does not count).
bool DOS_IsUpperBlock(uint16_t segment);
// Links (1) or unlinks (0) the upper memory blocks into the chain (AX=5803h).
bool DOS_SetUmbLink(uint16_t state);
