#include "dos/drives/dir_cache.h"

#include "dos/drives/dos_drive.h"

void DirectoryCache::UpdateLabel(const char* name, bool cd, bool allow)
{
    if (!m_label_updates_allowed)
        return;
    m_label_updates_allowed = allow;
    DOS_FormatVolumeLabel(name, m_label, cd);
}

void DirectoryCache::Reset()
{
    // The cache holds only the label, and a reset keeps the label.
}
