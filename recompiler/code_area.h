// recompiler/code_area.h -- host memory that holds translated code, never
// writable and executable at the same time.
//
// The preferred form is one memfd object mapped twice: a read-write view that
// the emitter writes through and a read-execute view that every jump, call and
// encoded address refers to. Where that cannot be had, one private mapping is
// switched with mprotect: read-write while code is written, read-execute while
// it runs. Heap memory is never used (Linux maps it without execute rights).
//
// The executable view is placed within 1.5 GB of `guest_registers`, so RIP-
// relative operands of generated code reach every global of the program, and a
// PROT_NONE page follows it, so running off its end faults at once.
#pragma once

#include <cstddef>
#include <cstdint>

enum class CodeAreaForm {
    Views,    // two views of one memfd object
    Switched, // one mapping switched between read-write and read-execute
};

struct DynrecCodeArea {
    uint8_t* exec = nullptr;   // start of the read-execute view
    size_t size = 0;           // bytes usable for code (page multiple)
    intptr_t write_offset = 0; // writable byte of exec + n: exec + n + write_offset
    CodeAreaForm form = CodeAreaForm::Views;
    uint32_t write_depth = 0; // Switched: nested BeginWrite calls
};

// Maps an area of at least `size` bytes in the best form available, or only in
// `only` when given. False when no executable memory can be had (nothing is
// left mapped then).
bool DYNREC_MapCodeArea(DynrecCodeArea& area, size_t size);
bool DYNREC_MapCodeArea(DynrecCodeArea& area, size_t size, CodeAreaForm only);
void DYNREC_UnmapCodeArea(DynrecCodeArea& area);

// The writable address of an executable byte of the area.
inline uint8_t* DYNREC_WritableByte(const DynrecCodeArea& area, const uint8_t* exec_byte)
{
    return const_cast<uint8_t*>(exec_byte) + area.write_offset;
}

// Brackets every write into the area (translation, stub set-up). With views
// they cost nothing; the switched form becomes writable at the outermost
// BeginWrite and executable again at the matching EndWrite.
void DYNREC_BeginCodeWrite(DynrecCodeArea& area);
void DYNREC_EndCodeWrite(DynrecCodeArea& area);

// Largest distance from `guest_registers` at which the area may lie.
constexpr int64_t DYNREC_AREA_REACH = int64_t(3) << 29; // 1.5 GB
