// dos/exec_block.h -- the parameter block of int 21h AH=4Bh (EXEC) at ES:BX
// (MS-DOS Programmer's Reference; RBIL table 01590). Modes 0 and 1 read the
// first form; mode 3 (overlay) reads the first two words as a load segment and
// a relocation factor. Mode 1 writes the initial stack and entry point back.
#pragma once

#include <cstdint>

#include "dos/guest_record.h"

struct [[gnu::packed]] ExecBlockLayout {
    uint16_t environment;   // 00h 0 = a copy of the parent's; overlay: load segment
    uint32_t command_tail;  // 02h far pointer; overlay: relocation factor (low word)
    uint32_t fcb1;          // 06h
    uint32_t fcb2;          // 0Ah
    uint32_t initial_stack; // 0Eh SS:SP
    uint32_t initial_entry; // 12h CS:IP
};
static_assert(sizeof(ExecBlockLayout) == 0x16);
static_assert(
    offsetof(ExecBlockLayout, command_tail) == 0x02 && offsetof(ExecBlockLayout, fcb1) == 0x06);
static_assert(
    offsetof(ExecBlockLayout, fcb2) == 0x0A && offsetof(ExecBlockLayout, initial_stack) == 0x0E);
static_assert(offsetof(ExecBlockLayout, initial_entry) == 0x12);

// The host copy of a block.
struct ExecBlockData {
    uint16_t environment = 0;
    FarPtr16 command_tail = 0;
    FarPtr16 fcb1 = 0;
    FarPtr16 fcb2 = 0;
    FarPtr16 initial_stack = 0;
    FarPtr16 initial_entry = 0;
    uint16_t overlay_load_segment = 0;
    uint16_t overlay_relocation = 0;
};

class GuestExecBlock : public GuestRecordView {
public:
    explicit GuestExecBlock(LinearAddress address)
        : GuestRecordView(address)
    {
    }
    void Reset() { data = ExecBlockData {}; }
    void LoadFromGuest();      // every field, both readings of the first words
    void StoreToGuest() const; // environment, the pointers 02h-0Eh and the entry point

    ExecBlockData data;
};
