// cores/simple/coresimple.h -- the simple core: the normal core's instruction
// handlers over a code pointer into the host's guest RAM array. Code bytes are
// plain host loads, with no accessor, TLB or page handler in between; operands
// still go through the memory accessors. It serves only while paging is off:
// turning paging on hands the machine to the normal core.
//
// Because code comes straight from the RAM array, the simple core executes the
// array's bytes where the normal core would see something else:
//   - pages whose handler keeps its data elsewhere (video memory): the array's
//     bytes at that address, which guest writes to the page never reach;
//   - 100000h-10FFEFh with the A20 gate closed: the array above 1 MB, not the
//     wrapped bytes at 0-FFEFh;
//   - a low-memory page remapped to another physical page (an EMS frame page):
//     the array at the frame's own address.
// Code at or beyond the end of the array (less than a dword before it, or past
// it) is read through the memory accessors instead, as the normal core reads it.
#pragma once

#include <array>
#include <cstdint>

#include "cores/decode.h"
#include "cores/normal/corenormal.h"

// A CoreRunFunction with the contract of CORENORMAL_Run. Entered while paging is
// on, it installs the normal core and runs the slice on it.
int64_t CORESIMPLE_Run();

// Init hook of the core; there is nothing to set up.
void CORESIMPLE_Init();

// The simple core's string executor: the string instruction of the current
// code and address size at CS:EIP, without prefixes.
void CORESIMPLE_ExecuteString(StringOpKind kind);

// 512 effective-address functions in the layout of corenormal_ea_table, reading
// their SIB bytes and displacements from the simple core's code pointer.
extern const std::array<EffectiveAddressFnOf<const uint8_t*>, 512> coresimple_ea_table;
