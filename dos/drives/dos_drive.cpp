#include "dos/drives/dos_drive.h"

#include <cstring>

#include "config/string_util.h"

DOS_Drive* dos_drive_slots[DOS_DRIVES] = {};

DOS_Drive::DOS_Drive() = default;

void DOS_Drive::SetCurrentDir(const char* dir)
{
    std::strncpy(current_dir, dir, sizeof(current_dir) - 1);
    current_dir[sizeof(current_dir) - 1] = 0;
}

void DOS_Drive::FlushCache()
{
    dir_cache.Reset();
}

const char* DOS_Drive::VolumeLabel()
{
    return dir_cache.Label();
}

void DOS_Drive::SwapIn() { }

namespace {
// 8 name and 3 extension characters, blank-filled and upper case, split at
// the last dot.
struct SplitName {
    char name[8];
    char extension[3];
};

SplitName SplitAtLastDot(const char* text)
{
    SplitName split;
    std::memset(split.name, ' ', sizeof(split.name));
    std::memset(split.extension, ' ', sizeof(split.extension));
    const char* dot = std::strrchr(text, '.');
    const size_t name_length = dot ? size_t(dot - text) : std::strlen(text);
    for (size_t i = 0; i < name_length && i < sizeof(split.name); ++i)
        split.name[i] = UTIL_UpperChar(text[i]);
    if (dot) {
        for (size_t i = 0; dot[1 + i] && i < sizeof(split.extension); ++i)
            split.extension[i] = UTIL_UpperChar(dot[1 + i]);
    }
    return split;
}

bool MatchPart(const char* name, const char* pattern, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (pattern[i] == '*')
            return true;
        if (pattern[i] != '?' && pattern[i] != name[i])
            return false;
    }
    return true;
}
} // namespace

DOS_Wildcard::DOS_Wildcard(const char* pattern)
{
    const SplitName split = SplitAtLastDot(pattern);
    std::memcpy(m_name, split.name, sizeof(m_name));
    std::memcpy(m_extension, split.extension, sizeof(m_extension));
}

bool DOS_Wildcard::Matches(const char* name) const
{
    const SplitName n = SplitAtLastDot(name);
    return MatchPart(n.name, m_name, sizeof(m_name))
        && MatchPart(n.extension, m_extension, sizeof(m_extension));
}

bool DOS_MatchWildcard(const char* name, const char* pattern)
{
    return DOS_Wildcard(pattern).Matches(name);
}

void DOS_FormatVolumeLabel(const char* name, char label[DOS_LABEL_SIZE], bool cd)
{
    size_t out = 0;
    int allowed = 8;
    bool dot_copied = false;
    for (const char* in = name; *in && allowed > 0; ++in) {
        if (!dot_copied && *in == '.') {
            dot_copied = true;
            allowed = 4; // the dot and three characters
        }
        label[out++] = cd ? *in : UTIL_UpperChar(*in);
        --allowed;
        if (allowed == 0 && !dot_copied) {
            // Eight name characters: the extension follows a dot of our own,
            // and the name's own dot, when it comes next, is not copied twice.
            if (in[1] == '.')
                ++in;
            label[out++] = '.';
            dot_copied = true;
            allowed = 3;
        }
    }
    label[out] = 0;
    // A trailing dot goes, but a CD label of eight characters keeps its dot.
    if (out > 0 && label[out - 1] == '.' && !(cd && out == 9))
        label[out - 1] = 0;
}
