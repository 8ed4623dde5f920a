// DOS path names: how a program's path becomes a drive and a drive-relative
// path, and which paths name a character device. The rules are those of DOS
// 5's own canonicalisation (int 21h AH=60h): names are upper-cased, cut to
// 8.3, and may use only the characters a FAT directory entry allows.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/string_util.h"
#include "dos/device_chain.h"
#include "dos/dos.h"
#include "dos/dos_devices.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_drive.h"

namespace {

// Source characters after the drive: at most 79, or 80 when the 80th is a
// blank (DOS paths hold 80 bytes with the terminator).
constexpr size_t SOURCE_LIMIT = 80;
constexpr size_t NAME_LENGTH = 8;
constexpr size_t EXTENSION_LENGTH = 3;

// Besides A-Z and 0-9: the symbols a FAT name may hold, and the code page
// 437 letters DOS accepts in names.
constexpr char NAME_SYMBOLS[] = "!#$%&'()*+-.?@^_{}~`\x9D\xA0\xBD\xE5\xF6\xFF";

bool Fail(DosError code)
{
    DOS_RecordError(code);
    return false;
}

// Goes up `levels` directories: the result ends before its levels-th
// backslash from the end, or is the root when it has fewer.
void GoUp(std::string& result, size_t levels)
{
    for (size_t i = 0; i < levels; ++i) {
        const size_t slash = result.rfind('\\');
        if (slash == std::string::npos) {
            result.clear();
            return;
        }
        result.resize(slash);
    }
}

// One component as DOS stores it: 8 name characters, and with one dot 3
// extension characters.
bool CutComponent(std::string& component, bool last)
{
    const size_t dot = component.find('.');
    if (dot == std::string::npos) {
        if (component.size() > NAME_LENGTH)
            component.resize(NAME_LENGTH);
        return true;
    }
    if (component.find('.', dot + 1) != std::string::npos)
        return Fail(last ? DERR_NO_FILE : DERR_NO_PATH);
    std::string name = component.substr(0, std::min(dot, NAME_LENGTH));
    name += '.';
    name += component.substr(dot + 1, EXTENSION_LENGTH);
    component = name;
    return true;
}

bool HasSeparator(const char* path)
{
    return std::strchr(path, '\\') || std::strchr(path, '/');
}

} // namespace

bool DOS_IsNameCharacter(uint8_t c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c != 0 && std::memchr(NAME_SYMBOLS, c, sizeof(NAME_SYMBOLS) - 1) != nullptr;
}

bool DOS_ResolvePath(const char* path, char resolved[DOS_RESOLVED_LENGTH], uint8_t& drive)
{
    if (!path || path[0] == 0 || path[0] == ' ')
        return Fail(DERR_NO_FILE);
    uint8_t index = dos_state.current_drive;
    const char* rest = path;
    if (path[1] == ':') {
        index = uint8_t((path[0] | 0x20) - 'a');
        rest = path + 2;
    }
    if (index >= DOS_DRIVES || !dos_drive_slots[index])
        return Fail(DERR_NO_PATH);

    std::string copy;
    for (size_t i = 0;; ++i) {
        if (i == SOURCE_LIMIT) {
            // An 80th character that is a blank ends the path; anything else
            // makes it too long.
            if (rest[SOURCE_LIMIT - 1] != ' ')
                return Fail(DERR_NO_PATH);
            break;
        }
        const char c = rest[i];
        if (c == 0)
            break;
        if (c == ' ')
            continue;
        copy += c == '/' ? '\\' : UTIL_UpperChar(c);
    }

    std::string result;
    if (copy.empty() || copy[0] != '\\')
        result = dos_drive_slots[index]->current_dir;
    size_t start = 0;
    while (start <= copy.size()) {
        size_t end = copy.find('\\', start);
        const bool last = end == std::string::npos;
        if (last)
            end = copy.size();
        std::string component = copy.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (component.find_first_not_of('.') == std::string::npos) {
            GoUp(result, component.size() - 1);
            continue;
        }
        if (!result.empty())
            result += '\\';
        if (!CutComponent(component, last))
            return false;
        for (const char c : component) {
            if (!DOS_IsNameCharacter(uint8_t(c)))
                return Fail(DERR_NO_PATH);
        }
        if (result.size() + component.size() >= DOS_RESOLVED_LENGTH)
            return Fail(DERR_NO_PATH);
        result += component;
    }
    std::memcpy(resolved, result.c_str(), result.size() + 1);
    drive = index;
    return true;
}

uint8_t DOS_LookupDevice(const char* path)
{
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t drive = 0;
    if (!DOS_ResolvePath(path, resolved, drive))
        return DOS_NO_DEVICE;
    const char* name = resolved;
    if (char* slash = std::strrchr(resolved, '\\')) {
        // NAME in an existing directory names the device as well.
        *slash = 0;
        if (!dos_drive_slots[drive]->IsDirectory(resolved))
            return DOS_NO_DEVICE;
        name = slash + 1;
    }
    std::string device_name = name;
    const size_t dot = device_name.rfind('.');
    if (dot != std::string::npos)
        device_name.resize(dot);
    if (device_name == "AUX")
        device_name = "COM1";
    if (device_name == "PRN")
        device_name = "LPT1";
    const FarPtr16 chained = DOS_ScanDeviceChain(device_name);
    for (uint8_t i = 0; i < DOS_DEVICES; ++i) {
        DOS_Device* device = dos_char_devices[i];
        const char* pattern = device ? device->GetName() : nullptr;
        if (pattern && DOS_MatchWildcard(device_name.c_str(), pattern))
            return i;
    }
    return DOS_ChainDeviceSlot(chained, device_name);
}

bool DOS_TestParentDirectory(const char* path)
{
    const char* last = nullptr;
    for (const char* c = path; *c; ++c) {
        if (*c == '\\' || *c == '/')
            last = c;
    }
    if (!last || last == path)
        return true;
    // The directory with its backslash, so that "X:\" is the root.
    const std::string directory(path, size_t(last - path) + 1);
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t drive = 0;
    if (!DOS_ResolvePath(directory.c_str(), resolved, drive))
        return false;
    return dos_drive_slots[drive]->IsDirectory(resolved);
}

bool DOS_TestFileExists(const char* path)
{
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t drive = 0;
    if (!DOS_ResolvePath(path, resolved, drive))
        return false;
    return dos_drive_slots[drive]->Exists(resolved);
}

bool DOS_QueryTrueName(const char* path, char text[DOS_TRUENAME_LENGTH])
{
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t drive = 0;
    if (!DOS_ResolvePath(path, resolved, drive))
        return false;
    std::snprintf(text, DOS_TRUENAME_LENGTH, "%c:\\%s", 'A' + drive, resolved);
    return true;
}

// Whether a failed open or create should blame a missing directory.
bool DOS_MissingParentDirectory(const char* path)
{
    return HasSeparator(path) && !DOS_TestParentDirectory(path);
}
