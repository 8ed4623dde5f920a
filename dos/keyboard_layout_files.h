// dos/keyboard_layout_files.h -- finding a keyboard layout in a KLF file, a
// KCF library file or the built-in libraries, and the built-in data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/keyboard_layout.h"

struct KeyboardBuiltinFile {
    const uint8_t* data;
    size_t size;
};
// Three KCF libraries, searched in order; three CPI files for the code pages
// of the EGA.CPI, EGA5.CPI and EGA3.CPI groups.
extern const KeyboardBuiltinFile keyblayout_builtin_libraries[3];
extern const KeyboardBuiltinFile keyblayout_builtin_codepages[3];

// Longest layout or file name taken; longer ones are not found.
constexpr size_t KEYBLAYOUT_NAME_LIMIT = 64;
// At most this many bytes of a layout file or library are read.
constexpr size_t KEYBLAYOUT_READ_LIMIT = 65535;

// Reads at most `limit` bytes of an opened file from its start, and closes it.
std::vector<uint8_t> KEYBLAYOUT_ReadFile(FILE* file, size_t limit);

// One entry of an ID list: a language code and its numeric identifier.
struct KeyboardLayoutId {
    std::string name;
    uint16_t number;
};
// Splits an ID list: 16-bit numbers each followed by a name ended by ','
// (or by the list's end).
std::vector<KeyboardLayoutId> KEYBLAYOUT_ParseIdList(const uint8_t* list, size_t length);

// The layout's bytes from its ID-list length byte on (at most 65,535 bytes).
// LAYOUT_BAD_FILE when "<name>.kl" exists but is no KLF file, LAYOUT_NO_FILE
// when nothing has the layout.
KeybResult KEYBLAYOUT_ReadLayout(const char* name, bool host_fallback, std::vector<uint8_t>& out);
// The entry offset (its ID-list length byte) of `name` in a KCF library, or
// -1: only each entry's first name, or every name and name+number.
long KEYBLAYOUT_FindInLibrary(const uint8_t* data, size_t size, const char* name, bool first_only);
