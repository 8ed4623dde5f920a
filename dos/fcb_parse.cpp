// The rules of int 21h AH=29h as DOS applies them: leading blanks and one
// separator may go, a drive letter is checked against the mounted drives, '*'
// fills the rest of its field with '?', and a field the text does not give is
// either blanked or kept as the flags say.
#include "dos/fcb_parse.h"

#include <cstring>

#include "config/string_util.h"
#include "dos/drives/dos_drive.h"
#include "dos/fcb.h"

namespace {

constexpr size_t NAME_LENGTH = 8;
constexpr size_t EXTENSION_LENGTH = 3;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsSeparator(char c)
{
    return std::strchr(":;,=+", c) != nullptr && c != 0;
}

bool IsTerminator(char c)
{
    if (uint8_t(c) < 0x20)
        return true;
    return std::strchr(":.;,=+ \t/\"[]<>|", c) != nullptr;
}

// Upper case of a drive letter through code page 437: a-z, and the accented
// letters as their base letters (or as their own capitals where the code page
// has them).
struct CaseRow {
    uint8_t from;
    uint8_t to;
};
constexpr CaseRow DRIVE_LETTER_CASE[] = {{0x81, 0x9A}, {0x82, 0x45}, {0x83, 0x41}, {0x84, 0x8E},
    {0x85, 0x41}, {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45},
    {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F}, {0x94, 0x99},
    {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59}, {0xA0, 0x41}, {0xA1, 0x49},
    {0xA2, 0x4F}, {0xA3, 0x55}, {0xA4, 0xA5}};

uint8_t DriveLetterUpper(uint8_t c)
{
    if (c >= 'a' && c <= 'z')
        return uint8_t(c - 0x20);
    for (const CaseRow& row : DRIVE_LETTER_CASE) {
        if (row.from == c)
            return row.to;
    }
    return c;
}

// One field (name or extension) of `length` places from the text at `at`.
// Returns whether it holds a wildcard.
bool ParseField(const char* text, size_t& at, char* field, size_t length)
{
    bool wildcard = false;
    bool star = false;
    size_t place = 0;
    while (!IsTerminator(text[at])) {
        const char c = text[at++];
        if (place >= length)
            continue; // consumed, not stored
        if (star || c == '*' || c == '?') {
            wildcard = true;
            star = star || c == '*';
            field[place++] = '?';
        } else {
            field[place++] = UTIL_UpperChar(c);
        }
    }
    for (; place < length; ++place)
        field[place] = star ? '?' : ' ';
    return wildcard;
}

} // namespace

uint8_t DOS_ParseFcbName(
    uint16_t segment, uint16_t offset, uint8_t flags, const char* text, uint32_t& consumed)
{
    const GuestFcb fcb(segment, offset, false);
    if (!(flags & FCB_PARSE_KEEP_DRIVE))
        fcb.Set(GUEST_FIELD(FcbLayout, drive), uint8_t(0));
    uint8_t drive = fcb.Get(GUEST_FIELD(FcbLayout, drive));
    char name[NAME_LENGTH];
    char extension[EXTENSION_LENGTH];
    fcb.ReadBytes(offsetof(FcbLayout, name), name, NAME_LENGTH);
    fcb.ReadBytes(offsetof(FcbLayout, extension), extension, EXTENSION_LENGTH);

    uint8_t result = FCB_PARSE_PLAIN;
    bool drive_given = false;
    bool name_given = false;
    bool extension_given = false;
    size_t at = 0;
    while (IsBlank(text[at]))
        ++at;
    if ((flags & FCB_PARSE_SKIP_SEPARATOR) && IsSeparator(text[at])) {
        ++at;
        while (IsBlank(text[at]))
            ++at;
    }

    bool fields = true;
    if (text[at] && text[at + 1] == ':') {
        const uint8_t letter = DriveLetterUpper(uint8_t(text[at]));
        if (letter < 0x20 || IsTerminator(char(letter))) {
            at += 2;
            fields = false; // "::" and the like give nothing more
        } else {
            const bool mounted
                = letter >= 'A' && letter <= 'Z' && dos_drive_slots[letter - 'A'] != nullptr;
            result = mounted ? FCB_PARSE_PLAIN : FCB_PARSE_BAD_DRIVE;
            drive = uint8_t(letter - 0x40);
            drive_given = true;
            at += 2;
        }
    }
    if (fields) {
        char new_name[NAME_LENGTH];
        if (text[at] != '.' && !IsTerminator(text[at])) {
            if (ParseField(text, at, new_name, NAME_LENGTH) && result == FCB_PARSE_PLAIN)
                result = FCB_PARSE_WILDCARDS;
            std::memcpy(name, new_name, NAME_LENGTH);
            name_given = true;
        }
        if (text[at] == '.') {
            ++at;
            char new_extension[EXTENSION_LENGTH];
            if (ParseField(text, at, new_extension, EXTENSION_LENGTH) && result == FCB_PARSE_PLAIN)
                result = FCB_PARSE_WILDCARDS;
            std::memcpy(extension, new_extension, EXTENSION_LENGTH);
            extension_given = true;
        }
    }

    if (!drive_given && !(flags & FCB_PARSE_KEEP_DRIVE))
        drive = 0;
    if (!name_given && !(flags & FCB_PARSE_KEEP_NAME))
        std::memset(name, ' ', NAME_LENGTH);
    if (!extension_given && !(flags & FCB_PARSE_KEEP_EXTENSION))
        std::memset(extension, ' ', EXTENSION_LENGTH);
    fcb.StoreName(drive, name, extension);
    fcb.ResetBlockAndRecordSize();
    consumed = uint32_t(at);
    return result;
}
