/*
 * Default name, open-state and reference-count handling that concrete file kinds inherit or
 * override.
 */
#include "dos/drives/dos_file.h"

#include "config/string_util.h"

void DOS_File::SetName(const char* text)
{
    // Null text stores an empty name, so GetName then returns "" rather than null.
    name = std::string(text ? text : "");
}

const char* DOS_File::GetName()
{
    return name ? name->c_str() : nullptr;
}

bool DOS_File::IsOpen()
{
    return is_open;
}

bool DOS_File::NameEquals(const char* text)
{
    return name && text && UTIL_EqualsIgnoreCase(*name, text);
}

void DOS_File::Retain()
{
    ++ref_count;
}

int64_t DOS_File::Release()
{
    // Reaching zero destroys nothing here; the caller gets the count.
    return --ref_count;
}

bool DOS_File::RefreshTimestamp()
{
    return true;
}
