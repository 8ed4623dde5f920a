// dos/drives/dir_cache.h -- each drive's cache of host names and their 8.3
// short names, and the drive's volume label. Every drive owns one; drives over
// images and the internal drive use only the label.
//
// For a drive over a host folder the cache reads each host directory once,
// gives every entry a unique upper-case 8.3 short name, turns DOS paths back
// into host paths, serves directory searches from snapshots of a directory,
// and forgets directories the drive has changed so that they are read again.
//
// Short names: a host name that is already a valid 8.3 name keeps it (upper
// case); any other gets NAME~N, numbered per directory. Every entry can also
// be reached by a second name computed from its host name alone, NAME~HHH
// (four characters, '~', three letters or digits from a hash), which stays the
// same whatever else the directory holds. Bytes a DOS path may not hold become
// '_' in both forms, so every listed name can be opened.
//
// Paths handed to the cache are the attached base path (a host folder ending
// in '/') followed by a drive-relative DOS path ("DIR\FILE.TXT"); the host
// paths it builds are the base followed by the host names, joined by '/'.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/host_paths.h"

// A volume label: 8 characters, a dot, 3 characters and a terminator.
constexpr uint32_t DOS_LABEL_SIZE = 13;
// A short name, 8.3 with the dot, and its terminator.
constexpr uint32_t DOS_SHORT_NAME_SIZE = 13;

constexpr uint16_t DIRCACHE_SLOTS = 2048;
constexpr uint16_t DIRCACHE_NO_SLOT = DIRCACHE_SLOTS;
constexpr uint16_t DIRCACHE_SEARCHES = 2048;
// The longest host path the cache builds (the host's own limit for a path
// handed to the system); a path that would be longer is not found.
constexpr size_t DIRCACHE_HOST_PATH_LIMIT = 4095;

struct CacheDirectory;

// One host directory entry; an entry that is a directory also carries the
// state of that directory.
struct CacheEntry {
    std::string host_name;
    char short_name[DOS_SHORT_NAME_SIZE] = {}; // upper case, at most 12 characters
    bool is_dir = false;
    uint64_t number = 0; // N of a generated NAME~N name; 0 for names not generated
    // Where the first '~' of a generated name is, and where the text after it
    // ends (the next dot or the end): what ShortNameOrder compares by.
    uint8_t tilde_at = 0;
    uint8_t tilde_end = 0;
    std::unique_ptr<CacheDirectory> directory; // for directories only
};

// A snapshot of a directory as a search lists it: directories first, then
// files, each in short-name order.
using CacheListing = std::vector<std::array<char, DOS_SHORT_NAME_SIZE>>;

struct CacheDirectory {
    uint16_t slot = DIRCACHE_NO_SLOT;
    uint64_t read_position = 0;
    bool listed = false; // read from the host since it was last forgotten
    // Always sorted by short name in byte order.
    std::vector<std::unique_ptr<CacheEntry>> entries;
    // The entries with generated names, sorted by short name; and those of
    // them whose '~' text ends before position 8 (only these can compare by
    // more than the characters before their '~').
    std::vector<CacheEntry*> generated;
    std::vector<CacheEntry*> short_generated;
    // Built on demand, dropped on every change.
    std::shared_ptr<const CacheListing> listing;
    // Hash name -> the first entry (in list order) that has it; on demand.
    std::unique_ptr<std::unordered_map<std::string, CacheEntry*>> hash_index;
    // Short name -> entry while the directory is being read from the host.
    std::unique_ptr<std::unordered_map<std::string, CacheEntry*>> fill_index;
};

class DirectoryCache {
public:
    // Empty, with an empty base path and label; the label may still change.
    DirectoryCache();
    ~DirectoryCache();
    DirectoryCache(const DirectoryCache&) = delete;
    DirectoryCache& operator=(const DirectoryCache&) = delete;

    // Takes the host folder a drive serves (ending in '/') and reads it.
    // Linux folders have no volume label of their own: the label stays as it is.
    void AttachHostBase(const std::string& base);
    const std::string& BasePath() const { return m_base; }
    // Forgets every directory read and reads the base again; searches that
    // are running keep their listings, and the label stays.
    void Reset();

    // While label updates are allowed: the label becomes the name as a volume
    // label (DOS_FormatVolumeLabel), and `allow` whether later updates may
    // change it again. Once refused, the label stays for the cache's life.
    void UpdateLabel(const char* name, bool cd, bool allow);
    const char* Label() const { return m_label; }

    // The host path of base + DOS path: every component the cache knows is
    // replaced by its host name, the others are kept as given. False when it
    // would be longer than DIRCACHE_HOST_PATH_LIMIT.
    bool LookupHostPath(const std::string& path, std::string& host);
    // The same, in place.
    bool MapToHostNames(std::string& path);

    // Starts a search of the directory base + DOS directory + '\' (the base
    // alone for the root): a snapshot of its entries under a new search id.
    bool BeginSearch(const std::string& directory, uint16_t& id);
    // The next short name of a search; false at its end (the search is then
    // over) and for ids that name no search.
    bool NextSearchEntry(uint16_t id, char name[DOS_SHORT_NAME_SIZE]);

    // Forgets the directory the path leads to (with `parent`, the one that
    // holds its last component), with everything below it; it is read from
    // the host again at its next use, and its generated names may change.
    void ForgetDirectory(const std::string& path, bool parent);
    void ForgetAfterDelete(const std::string& path, bool parent);
    // A file the drive has created under the name the path ends with; with
    // `check_existing`, nothing happens when that name is known already.
    void NoteNewFile(const std::string& path, bool check_existing);

    // The order in which NAME~N numbers are looked for: how `name` (a
    // prepared host name) compares with a generated short name.
    static int ShortNameOrder(const char* name, const char* short_name);
    // The NAME~HHH form of a host name.
    static std::string HashName(const std::string& host_name);
    // Removes one final '.', except from "." and ".." and a one-character
    // name; whether it did.
    static bool StripTrailingDot(std::string& name);

private:
    struct Search {
        std::shared_ptr<const CacheListing> listing; // null = free
        size_t next = 0;
    };

    void MakeShortName(CacheDirectory& dir, CacheEntry& entry);
    uint64_t NextShortNumber(const CacheDirectory& dir, const char* name) const;
    size_t RunEnd(const CacheDirectory& dir, size_t at, const char* name) const;
    CacheEntry* FindLongName(CacheDirectory& dir, std::string& name);
    CacheEntry* FindShortName(CacheDirectory& dir, const char* name) const;
    CacheEntry* InsertEntry(CacheDirectory& dir, const std::string& host_name, bool is_dir);
    bool OpenDirectory(CacheEntry& entry, const std::string& host_path, uint16_t& slot);
    bool FillDirectory(uint16_t slot, std::string& name);
    void ReadIfNeeded(CacheEntry& entry, const std::string& host_path);
    bool AdmitHostEntry(const HostDirectory::Entry& entry, bool& is_dir) const;
    CacheEntry* FindDirectory(const std::string& path, std::string& host, bool* complete = nullptr);
    std::shared_ptr<const CacheListing> ListingOf(CacheDirectory& dir);
    void ReleaseSlot(CacheEntry& entry);
    void ReleaseSlots(CacheEntry& entry);
    void FreeTree(CacheEntry& entry);
    void ClearMemo();

    CacheEntry m_root;
    std::string m_open_path; // the directory OpenDirectory last accepted, with its '/'
    std::string m_base;
    std::string m_resolved_base; // the base with every link resolved, without its '/'
    // The last FindDirectory: the path asked for, its answer and host path.
    std::string m_memo_path;
    CacheEntry* m_memo_dir = nullptr;
    std::string m_memo_host;
    bool m_memo_complete = false;
    std::vector<CacheEntry*> m_slots;
    std::vector<Search> m_searches;
    uint16_t m_next_search = 0;
    char m_label[DOS_LABEL_SIZE] = {};
    bool m_label_updates_allowed = true;
};
