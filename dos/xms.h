// dos/xms.h -- the XMS driver (eXtended Memory Specification 3.00): extended
// memory in numbered blocks, the A20 gate and upper memory blocks, reached
// through int 2Fh AX=4300h/4310h and a far call to the driver entry with the
// function in AH. There is no high memory area. XMS_Startup (an init function
// of the "dos" section, machine/init_functions.h) builds it.
#pragma once

#include <cstdint>

#include "machine/memory.h"
#include "machine/types.h"

class Section;

// Result codes in BL (XMS 3.0, "Error codes").
constexpr uint8_t XMS_NOT_IMPLEMENTED = 0x80;
constexpr uint8_t XMS_A20_STILL_ENABLED = 0x94;
constexpr uint8_t XMS_NO_HMA = 0x90;
constexpr uint8_t XMS_OUT_OF_MEMORY = 0xA0;
constexpr uint8_t XMS_OUT_OF_HANDLES = 0xA1;
constexpr uint8_t XMS_INVALID_HANDLE = 0xA2;
constexpr uint8_t XMS_INVALID_SOURCE_HANDLE = 0xA3;
constexpr uint8_t XMS_INVALID_SOURCE_OFFSET = 0xA4;
constexpr uint8_t XMS_INVALID_DEST_HANDLE = 0xA5;
constexpr uint8_t XMS_INVALID_DEST_OFFSET = 0xA6;
constexpr uint8_t XMS_INVALID_LENGTH = 0xA7;
constexpr uint8_t XMS_BLOCK_NOT_LOCKED = 0xAA;
constexpr uint8_t XMS_BLOCK_LOCKED = 0xAB;
constexpr uint8_t XMS_UMB_SMALLER = 0xB0;
constexpr uint8_t XMS_NO_UMB = 0xB1;
constexpr uint8_t XMS_INVALID_UMB = 0xB2;

constexpr uint32_t XMS_HANDLES
    = 50; // 0 is never handed out: in a move it means conventional memory

// One entry of the handle table.
struct XmsHandleSlot {
    uint32_t size_kb = 0;   // 32-bit through functions 89h and 8Fh
    PageChainId chain = -1; // a zero-size block records a page it does not own
    uint8_t locks = 0;      // counts to 255 and stays there
    bool free = true;
};
extern XmsHandleSlot xms_handle_table[XMS_HANDLES];

// The driver entry's far address (int 2Fh AX=4310h).
extern FarPtr16 xms_entry_farptr;

void XMS_Teardown(Section* section);

// int 2Fh: true when it handled the call.
bool XMS_ServiceMultiplex();
// The driver entry's handler; its stub's RETF returns to the caller.
uintptr_t XMS_ServiceCall();

// Block operations; each answers 0 or the result code the entry puts into BL.
uint8_t XMS_TakeBlock(uint32_t size_kb, uint16_t& handle);
uint8_t XMS_CopyBlock(LinearAddress record);
uint8_t XMS_ResizeBlock(uint16_t handle, uint32_t size_kb);
uint8_t XMS_CountFreeKb(uint32_t& largest_kb, uint32_t& total_kb);
// Lock count, number of free handles among 1-49 and size of a handle in use.
uint8_t XMS_DescribeHandle(
    uint16_t handle, uint8_t& locks, uint16_t& free_handles, uint32_t& size_kb);
uint8_t XMS_DropHandle(uint16_t handle);
uint8_t XMS_SwitchA20(bool open);
