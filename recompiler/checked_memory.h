// recompiler/checked_memory.h -- guest memory access for translated code, with
// page faults reported instead of delivered.
//
// The helper contract shared by every run-time helper: arguments are 32-bit
// guest quantities (an 8- or 16-bit operand in the low bits), results 32-bit.
// A helper that can fail returns 0 when it completed and 1 when a guest
// exception is pending in cpu_state (EXC_BLOCK_OVERWRITTEN when the running
// block wrote into its own code); generated code then leaves the block through
// its exception exit without using anything the helper produced.
//
// The checked helpers below serve the memory operands of translated code. On
// a page whose TLB entry holds a host pointer the access is one page-offset
// test, one table load and one load or store, without a call; word accesses at
// page offset FFFh and dword accesses at FFDh-FFFh are split byte by byte, and
// other pages go through their handler's checked operation. A read leaves its
// value in `dynrec_read_result` (a byte its low 8 bits, a word its low 16),
// valid until the next helper call and unspecified after a fault. They guard
// themselves (helper_guard.h).
#pragma once

#include <cstdint>

extern uint32_t dynrec_read_result;

uint32_t DYNREC_ReadByteChecked(uint32_t address);
uint32_t DYNREC_ReadWordChecked(uint32_t address);
uint32_t DYNREC_ReadDwordChecked(uint32_t address);
uint32_t DYNREC_WriteByteChecked(uint32_t address, uint32_t value);
uint32_t DYNREC_WriteWordChecked(uint32_t address, uint32_t value);
uint32_t DYNREC_WriteDwordChecked(uint32_t address, uint32_t value);
