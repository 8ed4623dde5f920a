// dos/drives/dir_cache.h -- each drive's cache of host names and their 8.3
// short names, and the drive's volume label. Every drive owns one; drives over
// images and the internal drive use only the label.
#pragma once

#include <cstdint>

// A volume label: 8 characters, a dot, 3 characters and a terminator.
constexpr uint32_t DOS_LABEL_SIZE = 13;

class DirectoryCache {
public:
    // Empty, with an empty label that may still be changed.
    DirectoryCache() = default;
    DirectoryCache(const DirectoryCache&) = delete;
    DirectoryCache& operator=(const DirectoryCache&) = delete;

    // While label updates are allowed: the label becomes the name as a volume
    // label (DOS_FormatVolumeLabel), and `allow` whether later updates may
    // change it again. Once refused, the label stays for the cache's life.
    void UpdateLabel(const char* name, bool cd, bool allow);
    const char* Label() const { return m_label; }
    // Forgets what the cache has read; the label stays.
    void Reset();

private:
    char m_label[DOS_LABEL_SIZE] = {};
    bool m_label_updates_allowed = true;
};
