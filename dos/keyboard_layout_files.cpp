// Layout files: "<name>.kl" (KLF: "KLF", two bytes, the ID list and the
// layout data) first, then the KCF libraries keyboard.sys, keybrd2.sys and
// keybrd3.sys (a description, then entries of a length word, the ID list and
// the layout data), then the same search in the built-in libraries.
#include "dos/keyboard_layout_files.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr const char* LIBRARY_FILES[] = {"keyboard.sys", "keybrd2.sys", "keybrd3.sys"};

// An ID of "gr" with number 129 matches "GR" and, unless only first names are wanted, "gr129".
// Number 0 adds no such second form.
bool Matches(const KeyboardLayoutId& id, const char* name, bool first_only)
{
    if (strcasecmp(id.name.c_str(), name) == 0)
        return true;
    return !first_only && id.number != 0
        && strcasecmp((id.name + std::to_string(id.number)).c_str(), name) == 0;
}

// Copies from the entry to the end of the library or up to the read limit, so bytes of later
// entries may follow the layout's own. `entry` must lie within the data, or the subtraction would
// wrap.
void CopyEntry(const uint8_t* data, size_t size, long entry, std::vector<uint8_t>& out)
{
    const size_t length = std::min(size - size_t(entry), KEYBLAYOUT_READ_LIMIT);
    out.assign(data + entry, data + entry + length);
}

// Searches the libraries in order by each entry's first name, then again by
// every name and name+number.
bool FindInLibraries(
    const KeyboardBuiltinFile* libraries, size_t count, const char* name, std::vector<uint8_t>& out)
{
    // The name pass covers all the libraries before the second starts, so a first name in a later
    // library wins over a secondary name in an earlier one.
    for (const bool first_only : {true, false}) {
        for (size_t i = 0; i < count; ++i) {
            const KeyboardBuiltinFile& library = libraries[i];
            const long entry
                = KEYBLAYOUT_FindInLibrary(library.data, library.size, name, first_only);
            if (entry >= 0) {
                CopyEntry(library.data, library.size, entry, out);
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Takes over the open file and closes it. A short read shrinks the result, down to an empty
// vector.
std::vector<uint8_t> KEYBLAYOUT_ReadFile(FILE* file, size_t limit)
{
    std::vector<uint8_t> bytes(limit);
    std::rewind(file);
    const size_t count = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    bytes.resize(count);
    return bytes;
}

std::vector<KeyboardLayoutId> KEYBLAYOUT_ParseIdList(const uint8_t* list, size_t length)
{
    std::vector<KeyboardLayoutId> ids;
    size_t at = 0;
    // The bytes 07 04 'G' 'R' ',' give number 0407h and the name "GR". A single leftover byte
    // cannot hold a number and is ignored.
    while (at + 2 <= length) {
        KeyboardLayoutId id {"", uint16_t(list[at] | (list[at + 1] << 8))};
        at += 2;
        while (at < length && list[at] != ',')
            id.name.push_back(char(list[at++]));
        ++at; // the comma
        ids.push_back(id);
    }
    return ids;
}

long KEYBLAYOUT_FindInLibrary(const uint8_t* data, size_t size, const char* name, bool first_only)
{
    if (size < 7 || std::memcmp(data, "KCF", 3) != 0)
        return -1;
    // Byte 6 holds the length of the description that follows the 7-byte header: with 20 there,
    // the first entry starts at 27.
    size_t entry = 7 + size_t(data[6]);
    while (entry + 5 <= size) {
        const size_t rest = size_t(data[entry] | (data[entry + 1] << 8));
        const size_t id_length = data[entry + 2];
        const size_t list = entry + 3;
        // The ID list is cut at the end of the data, so a damaged length byte cannot lead the
        // parser past it.
        const std::vector<KeyboardLayoutId> ids
            = KEYBLAYOUT_ParseIdList(data + list, std::min(id_length, size - list));
        for (size_t i = 0; i < ids.size(); ++i) {
            if (Matches(ids[i], name, first_only))
                return long(entry + 2);
            if (first_only)
                break;
        }
        // The length word does not count itself or the ID-length byte: an entry at 27 with length
        // 100 is followed by one at 130. The step is at least 3, so the loop ends even on zero
        // lengths.
        entry += rest + 3;
    }
    return -1;
}

KeybResult KEYBLAYOUT_ReadLayout(const char* name, bool host_fallback, std::vector<uint8_t>& out)
{
    if (std::strlen(name) > KEYBLAYOUT_NAME_LIMIT)
        return LAYOUT_NO_FILE;
    const std::string klf = std::string(name) + ".kl";
    if (FILE* file = KEYBLAYOUT_OpenFile(klf.c_str(), host_fallback)) {
        const std::vector<uint8_t> bytes = KEYBLAYOUT_ReadFile(file, KEYBLAYOUT_READ_LIMIT);
        // A file that exists but fails this test ends the search; the libraries are not tried. Six
        // bytes are the five skipped below plus the ID-list length byte.
        if (bytes.size() < 6 || std::memcmp(bytes.data(), "KLF", 3) != 0)
            return LAYOUT_BAD_FILE;
        out.assign(bytes.begin() + 5, bytes.end());
        return LAYOUT_OK;
    }
    // These vectors own the bytes that `libraries` points into, so they must live until the search
    // is over. A library that cannot be opened stays empty and is passed over for its size.
    std::vector<uint8_t> files[std::size(LIBRARY_FILES)];
    KeyboardBuiltinFile libraries[std::size(LIBRARY_FILES)] = {};
    for (size_t i = 0; i < std::size(LIBRARY_FILES); ++i) {
        if (FILE* file = KEYBLAYOUT_OpenFile(LIBRARY_FILES[i], host_fallback))
            files[i] = KEYBLAYOUT_ReadFile(file, KEYBLAYOUT_READ_LIMIT);
        libraries[i] = {files[i].data(), files[i].size()};
    }
    // Both passes over the library files finish before the built-in ones are searched, so any
    // match in a file takes precedence.
    if (FindInLibraries(libraries, std::size(libraries), name, out)
        || FindInLibraries(
            keyblayout_builtin_libraries, std::size(keyblayout_builtin_libraries), name, out))
        return LAYOUT_OK;
    return LAYOUT_NO_FILE;
}
