/*
 * Keeps an in-memory tree of host folders in which each entry has a DOS short name, and uses it to
 * turn DOS paths into host paths and to list folders. FindDirectory walks a path and has each
 * folder read on the first visit; the reading inserts the entries, names them and then sorts them
 * by short name. Lookup and numbering search these sorted vectors, so new entries have to go
 * through InsertEntry. A search works on a shared snapshot of names and so outlives changes to its
 * folder. The slots and the memo of the last path hold plain pointers into the tree and must be
 * cleared whenever nodes go.
 */
#include "dos/drives/dir_cache.h"

#include <algorithm>
#include <cstring>

#include "config/string_util.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_drive.h"

namespace {

constexpr size_t NAME_LENGTH = 8;
constexpr size_t EXTENSION_LENGTH = 3;
constexpr size_t SHORT_LENGTH = 12;
constexpr size_t HASH_PREFIX_LENGTH = 4;
constexpr size_t HASH_NAME_LENGTH = 5; // the prefix padded with '~'
// 32 characters, so that five bits of the hash pick one: 0-25 give letters, 26-31 the digits 0-5.
constexpr char HASH_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

// The one order of every sorted vector here. The binary searches compare by the same bytes, so a
// change of order must reach them too.
bool ShortLess(const CacheEntry* a, const CacheEntry* b)
{
    return std::strcmp(a->short_name, b->short_name) < 0;
}

bool IsDots(const std::string& name)
{
    return name == "." || name == "..";
}

// Whether DOS path resolution keeps a prepared name as it is: one component
// with at most one dot that does not end in a dot ("." and ".." aside).
bool ResolvesAsItself(const std::string& name)
{
    if (IsDots(name))
        return true;
    if (name.empty() || name.back() == '.')
        return false;
    return std::count(name.begin(), name.end(), '.') <= 1;
}

// The names DOS takes for its character devices in any folder and with any
// extension (MS-DOS 3.3 and later); a host file called so would be the device
// to every DOS program.
bool IsDeviceName(const std::string& name)
{
    // Compared exactly, so the caller passes the name part in upper case and without its
    // extension.
    static constexpr const char* DEVICES[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3",
        "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    return std::any_of(
        std::begin(DEVICES), std::end(DEVICES), [&](const char* device) { return name == device; });
}

// A character of the NAME~HHH form: the ones a FAT short name cannot hold,
// and every byte above 7Fh, become '_'.
char HashNameCharacter(char c)
{
    static constexpr char REPLACED[] = "*?<>|\"+=,;[] \xE5~.";
    if ((uint8_t(c) & 0x80) || std::memchr(REPLACED, c, sizeof(REPLACED) - 1))
        return '_';
    c = UTIL_UpperChar(c);
    return DOS_IsNameCharacter(uint8_t(c)) ? c : '_';
}

// The sign matters: C3h becomes -61 and enters the hash as FFFFFFC3h, which also flips its upper
// bits. An unsigned value would give other short names to host names with bytes above 7Fh.
int LowerSigned(char c)
{
    return int(static_cast<signed char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
}

void CopyShortName(char destination[DOS_SHORT_NAME_SIZE], const std::string& name)
{
    // A longer name is cut so that the terminating zero still fits.
    const size_t length = std::min<size_t>(name.size(), DOS_SHORT_NAME_SIZE - 1);
    std::memcpy(destination, name.data(), length);
    destination[length] = 0;
}

} // namespace

DirectoryCache::DirectoryCache()
    : m_slots(DIRCACHE_SLOTS, nullptr)
    , m_searches(DIRCACHE_SEARCHES)
{
    // The root has a directory from the start, because the walk and the slot code use it without a
    // null test.
    m_root.is_dir = true;
    m_root.directory = std::make_unique<CacheDirectory>();
}

DirectoryCache::~DirectoryCache() = default;

void DirectoryCache::UpdateLabel(const char* name, bool cd, bool allow)
{
    if (!m_label_updates_allowed)
        return;
    // `allow` governs later calls: with false, this label is still stored and then stays.
    m_label_updates_allowed = allow;
    DOS_FormatVolumeLabel(name, m_label, cd);
}

// Takes off one dot at most: "NAME." gives "NAME" and "A.." gives "A.". The names "." and ".."
// stay, and the result tells whether anything changed.
bool DirectoryCache::StripTrailingDot(std::string& name)
{
    if (name.size() <= 1 || name == ".." || name.back() != '.')
        return false;
    name.pop_back();
    return true;
}

// Compares a full name with a generated one as if the '~' text were absent. LONGNAME.TXT against
// LONGNA~1.TXT: six characters before the '~', two in the tail and a name part of eight, so six
// characters are compared and the two are equal.
int DirectoryCache::ShortNameOrder(const char* name, const char* short_name)
{
    const char* tilde = std::strchr(short_name, '~');
    if (!tilde)
        return std::strcmp(name, short_name);
    const size_t before = size_t(tilde - short_name);
    const char* dot = std::strchr(tilde, '.');
    const size_t tail = dot ? size_t(dot - tilde) : std::strlen(tilde);
    const size_t name_part = std::min(std::strcspn(name, "."), NAME_LENGTH);
    // A '~' text that ends before the name part does makes more characters count. For ABCDEFGH
    // against AB~1, 2 + 2 is below 8, so 8 - 2 = 6 are compared and the names differ, although
    // both begin with AB. The subtraction cannot go below zero, since the tail is then shorter
    // than the name part.
    const size_t count = before + tail < name_part ? name_part - tail : before;
    return std::strncmp(name, short_name, count);
}

// Builds the second short form of a name, four characters, '~' and three hash characters, from the
// host name alone. It therefore does not depend on the other entries, unlike the numbered form.
std::string DirectoryCache::HashName(const std::string& host_name)
{
    if (host_name.empty())
        return {};
    // A 16-bit hash over the lower-cased name; the characters enter as signed
    // bytes, as the short names of existing FAT volumes were made with.
    uint32_t hash = 0xBEEF;
    int previous = LowerSigned(host_name[0]);
    for (size_t i = 1; i < host_name.size(); ++i) {
        const int c = LowerSigned(host_name[i]);
        // Each character enters twice, first shifted up by eight bits and in the next round
        // unshifted, so the order of the characters counts.
        hash = ((hash << 3) ^ (hash >> 5) ^ uint32_t(previous) ^ (uint32_t(c) << 8)) & 0xFFFF;
        previous = c;
    }
    // The last character has no follower and gets its unshifted turn here. For "a" this is the
    // only step: BEEFh becomes F2EEh, whose three groups of five bits are 28, 23 and 14, and the
    // result is A~~~~2XO.
    hash = ((hash << 3) ^ (hash >> 5) ^ uint32_t(previous)) & 0xFFFF;

    // The last dot that is neither the first nor the last character.
    size_t dot = std::string::npos;
    // Runs from the last but one character down to index 1, and not at all for names of one or two
    // characters. ".profile" and "name." thus have no extension.
    for (size_t i = host_name.size() - 1; i-- > 1;) {
        if (host_name[i] == '.') {
            dot = i;
            break;
        }
    }
    std::string result;
    const size_t stop = std::min(dot, host_name.size());
    for (size_t i = 0; i < stop && i < HASH_PREFIX_LENGTH; ++i)
        result += HashNameCharacter(host_name[i]);
    // Pads with '~' to five characters, or adds just the one after a full prefix. FindLongName
    // recognises the form by the '~' at index 4.
    result.resize(HASH_NAME_LENGTH, '~');
    result += HASH_ALPHABET[(hash >> 10) & 31];
    result += HASH_ALPHABET[(hash >> 5) & 31];
    result += HASH_ALPHABET[hash & 31];
    if (dot != std::string::npos) {
        result += '.';
        for (size_t i = dot + 1; i < host_name.size() && i <= dot + EXTENSION_LENGTH; ++i)
            result += HashNameCharacter(host_name[i]);
    }
    return result;
}

// Keeps the cleaned host name if it is a valid short name that leads to no other entry, and
// otherwise makes NAME~N. It must run before the entry joins `dir.entries`, which it searches for
// clashes; the numbers so depend on the order in which entries arrive.
void DirectoryCache::MakeShortName(CacheDirectory& dir, CacheEntry& entry)
{
    // Upper case without blanks; a byte DOS cannot resolve becomes '_'.
    std::string name;
    bool changed = false;
    for (char c : entry.host_name) {
        if (c == ' ') {
            // A dropped blank forces a number: "My File" becomes MYFILE~1.
            changed = true;
            continue;
        }
        c = UTIL_UpperChar(c);
        if (!DOS_IsNameCharacter(uint8_t(c))) {
            c = '_';
            changed = true;
        }
        name += c;
    }

    bool generate = changed;
    size_t start = 0; // where the name part begins
    size_t name_length = 0;
    const size_t dot = name.find('.');
    if (dot == std::string::npos) {
        name_length = name.size();
        generate = generate || name_length > NAME_LENGTH;
    } else if (name.size() - dot - 1 <= EXTENSION_LENGTH) {
        name_length = dot;
        generate = generate || name_length > NAME_LENGTH;
    } else {
        // A longer tail: leading dots are skipped, the name part runs to the
        // next dot.
        generate = true;
        // ".gitignore" starts at 1 and gives GITIGN~1; "archive.tar.gz" starts at 0, its name part
        // ends at the first dot, and it gives ARCHIV~1.GZ. A name of nothing but dots leaves an
        // empty name part.
        start = std::min(name.find_first_not_of('.'), name.size());
        const size_t next = name.find('.', start);
        name_length = (next == std::string::npos ? name.size() : next) - start;
    }
    // CON.TXT becomes CON~1.TXT: a file to DOS, never the console.
    generate = generate || IsDeviceName(name.substr(start, name_length));

    if (!generate) {
        std::string candidate = name;
        StripTrailingDot(candidate);
        // FindLongName overwrites its argument with the host name it finds, so it gets a copy.
        std::string probe = name;
        if (ResolvesAsItself(candidate) && !FindLongName(dir, probe)) {
            CopyShortName(entry.short_name, candidate);
            // Number 0 marks a name that was not generated; such an entry stays out of both lists
            // of generated names.
            entry.number = 0;
            return;
        }
    }

    const std::string text = name.substr(start);
    const size_t last_dot = text.rfind('.');
    std::string short_name;
    // A generated name that an entry holds already as its own name is passed
    // over, so that no two entries share a short name.
    for (uint64_t number = NextShortNumber(dir, text.c_str());; ++number) {
        const std::string digits = std::to_string(number);
        size_t length = name_length;
        // Makes room for '~' and the digits within eight characters: an eight-letter name keeps
        // six letters with number 1 and five with number 12, as in LONGN~12.
        if (length + digits.size() + 1 > NAME_LENGTH)
            length = digits.size() < NAME_LENGTH ? NAME_LENGTH - 1 - digits.size() : 0;
        short_name = text.substr(0, length) + '~' + digits;
        if (last_dot != std::string::npos)
            short_name += text.substr(last_dot, 1 + EXTENSION_LENGTH);
        if (short_name.size() > SHORT_LENGTH)
            short_name.resize(SHORT_LENGTH);
        StripTrailingDot(short_name);
        // NextShortNumber gives just a starting point; this test is what keeps the name unique in
        // the folder.
        if (!FindShortName(dir, short_name.c_str())) {
            entry.number = number;
            break;
        }
    }
    CopyShortName(entry.short_name, short_name);
    const char* tilde = std::strchr(entry.short_name, '~');
    // This is the first '~', as in ShortNameOrder. In a host name with a '~' of its own it is not
    // the one before the number, and RunEnd needs the two to agree.
    entry.tilde_at = uint8_t(tilde - entry.short_name);
    entry.tilde_end = uint8_t(entry.tilde_at + std::strcspn(tilde, "."));
    // The lists hold the entry's address, so the entry must stay where it is on the heap while
    // they name it.
    CacheEntry* raw = &entry;
    dir.generated.insert(
        std::upper_bound(dir.generated.begin(), dir.generated.end(), raw, ShortLess), raw);
    // Here go the names whose '~' text ends before the eighth character, the only ones for which
    // ShortNameOrder may compare more than the text before the '~'.
    if (entry.tilde_end < NAME_LENGTH) {
        dir.short_generated.insert(std::upper_bound(dir.short_generated.begin(),
                                       dir.short_generated.end(), raw, ShortLess),
            raw);
    }
}

// Returns one more than the number of the last generated name that counts as equal. With
// LONGNA~1.TXT and LONGNA~2.TXT in the folder, LONGNAME.TXT gets 3.
uint64_t DirectoryCache::NextShortNumber(const CacheDirectory& dir, const char* name) const
{
    // A binary search whose order (ShortNameOrder) is not the list's own:
    // where it lands depends on its exact steps, so these are kept.
    const auto& generated = dir.generated;
    // Signed, because `hi` is -1 for an empty list and can drop to -1 when the name sorts before
    // the first one.
    int lo = 0;
    int hi = int(generated.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int order = ShortNameOrder(name, generated[size_t(mid)]->short_name);
        if (order > 0)
            lo = mid + 1;
        else if (order < 0)
            hi = mid - 1;
        else
            return generated[RunEnd(dir, size_t(mid), name)]->number + 1;
    }
    return 1;
}

// The last generated name, from `at` (which compares equal) on, of the run that
// compares equal with `name`. Names that share their text up to the first '~'
// lie together in the sorted list, and once one of them compares equal all do,
// except those whose '~' text ends before the name part of `name` does: they
// compare by more characters and are looked at one by one. So the run is
// followed block by block instead of name by name.
size_t DirectoryCache::RunEnd(const CacheDirectory& dir, size_t at, const char* name) const
{
    const auto& generated = dir.generated;
    const size_t name_part = std::min(std::strcspn(name, "."), NAME_LENGTH);
    for (;;) {
        const CacheEntry* first = generated[at];
        // Counts the '~' as well, so that LONG~1 and LONGER~1 fall into different blocks.
        const size_t prefix = size_t(first->tilde_at) + 1;
        const auto same_block = [first, prefix](const CacheEntry* e) {
            return std::strncmp(e->short_name, first->short_name, prefix) == 0;
        };
        const size_t end = size_t(
            std::partition_point(generated.begin() + long(at) + 1, generated.end(), same_block)
            - generated.begin());
        // A '~' text has two characters or more, so it ends at prefix + 1 at the earliest. Unless
        // the name part is longer than that, no member of the block can break the run and the scan
        // is skipped.
        if (name_part > prefix + 1) {
            const auto& shorter = dir.short_generated;
            for (auto it = std::upper_bound(shorter.begin(), shorter.end(), first, ShortLess);
                 it != shorter.end() && same_block(*it); ++it) {
                if ((*it)->tilde_end < name_part && ShortNameOrder(name, (*it)->short_name) != 0) {
                    const auto breaker
                        = std::lower_bound(generated.begin(), generated.end(), *it, ShortLess);
                    // The breaker lies after `at` in the same block, so the run ends just before
                    // it and the result is never below `at`.
                    return size_t(breaker - generated.begin()) - 1;
                }
            }
        }
        // One comparison with the first name of the next block decides whether the run goes on,
        // for example from LONGNA~9 to LONGN~10.
        if (end == generated.size() || ShortNameOrder(name, generated[end]->short_name) != 0)
            return end - 1;
        at = end;
    }
}

CacheEntry* DirectoryCache::FindShortName(CacheDirectory& dir, const char* name) const
{
    // While a folder is being read its entries are still unsorted and a binary search would miss
    // some, so the map of names answers instead.
    if (dir.fill_index) {
        const auto found = dir.fill_index->find(name);
        return found == dir.fill_index->end() ? nullptr : found->second;
    }
    const auto found = std::lower_bound(dir.entries.begin(), dir.entries.end(), name,
        [](const std::unique_ptr<CacheEntry>& e, const char* key) {
            return std::strcmp(e->short_name, key) < 0;
        });
    if (found == dir.entries.end() || std::strcmp((*found)->short_name, name) != 0)
        return nullptr;
    return found->get();
}

// Finds an entry by its own short name first and by its hash form second, and puts the host name
// into `name`. If nothing is found, `name` keeps its text apart from one trailing dot.
CacheEntry* DirectoryCache::FindLongName(CacheDirectory& dir, std::string& name)
{
    StripTrailingDot(name);
    if (dir.entries.empty())
        return nullptr;
    CacheEntry* found = FindShortName(dir, name.c_str());
    // The length test comes first, since the others read up to index 7. The three hash characters
    // are never dots.
    const bool hash_form = name.size() >= NAME_LENGTH && name[4] == '~' && name[5] != '.'
        && name[6] != '.' && name[7] != '.';
    if (!found && hash_form) {
        // Built at the first miss of a name in hash form, so folders that are never asked for one
        // do not pay for it.
        if (!dir.hash_index) {
            dir.hash_index = std::make_unique<std::unordered_map<std::string, CacheEntry*>>();
            for (const auto& e : dir.entries) {
                const auto [at, added] = dir.hash_index->emplace(HashName(e->host_name), e.get());
                // When two host names give the same hash form, the one with the lower short name
                // wins, whatever the order of arrival. InsertEntry follows the same rule for later
                // entries.
                if (!added && ShortLess(e.get(), at->second))
                    at->second = e.get();
            }
        }
        const auto at = dir.hash_index->find(name);
        if (at != dir.hash_index->end())
            found = at->second;
    }
    if (found)
        name = found->host_name;
    return found;
}

CacheEntry* DirectoryCache::InsertEntry(
    CacheDirectory& dir, const std::string& host_name, bool is_dir)
{
    auto entry = std::make_unique<CacheEntry>();
    entry->host_name = host_name;
    entry->is_dir = is_dir;
    if (is_dir)
        entry->directory = std::make_unique<CacheDirectory>();
    MakeShortName(dir, *entry);
    CacheEntry* raw = entry.get();
    if (dir.fill_index) {
        // Sorted once the whole directory is read.
        dir.fill_index->emplace(raw->short_name, raw);
        dir.entries.push_back(std::move(entry));
    } else {
        const auto at = std::upper_bound(dir.entries.begin(), dir.entries.end(), raw,
            [](const CacheEntry* e, const std::unique_ptr<CacheEntry>& other) {
                return ShortLess(e, other.get());
            });
        dir.entries.insert(at, std::move(entry));
    }
    if (dir.hash_index) {
        const auto [at, added] = dir.hash_index->emplace(HashName(host_name), raw);
        if (!added && ShortLess(raw, at->second))
            at->second = raw;
    }
    // Drops the folder's hold on the old snapshot; open searches keep it alive through their own
    // pointers, and the next search builds one with the new entry.
    dir.listing.reset();
    return raw;
}

// Needs an entry with a directory. The slot is emptied only if it still points here, as another
// folder may have taken it over.
void DirectoryCache::ReleaseSlot(CacheEntry& entry)
{
    CacheDirectory& dir = *entry.directory;
    if (dir.slot < DIRCACHE_SLOTS && m_slots[dir.slot] == &entry)
        m_slots[dir.slot] = nullptr;
    dir.slot = DIRCACHE_NO_SLOT;
}

void DirectoryCache::ReleaseSlots(CacheEntry& entry)
{
    if (!entry.directory)
        return;
    ReleaseSlot(entry);
    for (const auto& e : entry.directory->entries)
        ReleaseSlots(*e);
}

void DirectoryCache::FreeTree(CacheEntry& entry)
{
    // The slots go first, because the walk that finds them needs the subtree that the next line
    // destroys.
    ReleaseSlots(entry);
    entry.directory.reset();
}

void DirectoryCache::ClearMemo()
{
    m_memo_path.clear();
    m_memo_dir = nullptr;
    m_memo_host.clear();
    m_memo_complete = false;
}

// Gives the folder a slot, or keeps the one it has, and checks that the host can open it. It also
// sets `m_open_path`, from which FillDirectory reads, so the two calls belong together with no
// other opening between them.
bool DirectoryCache::OpenDirectory(CacheEntry& entry, const std::string& host_path, uint16_t& slot)
{
    CacheDirectory& dir = *entry.directory;
    if (dir.slot == DIRCACHE_NO_SLOT) {
        const auto free = std::find(m_slots.begin(), m_slots.end(), nullptr);
        uint16_t taken = 0;
        if (free == m_slots.end()) {
            // Every slot is in use: slot 0 is taken over, and the directory
            // that held it no longer claims it.
            m_slots[0]->directory->slot = DIRCACHE_NO_SLOT;
        } else {
            taken = uint16_t(free - m_slots.begin());
        }
        m_slots[taken] = &entry;
        dir.slot = taken;
    }
    slot = dir.slot;
    std::string path = host_path;
    // AdmitHostEntry appends entry names directly to this path, so it must end in '/'.
    if (!path.empty() && path.back() != '/')
        path += '/';
    if (!path.empty() && HOST_OpenDirectory(path)) {
        m_open_path = path;
        return true;
    }
    ReleaseSlot(entry);
    return false;
}

bool DirectoryCache::AdmitHostEntry(const HostDirectory::Entry& entry, bool& is_dir) const
{
    // A '\' would read as a separator in every DOS path that names it.
    if (entry.name.find('\\') != std::string::npos)
        return false;
    is_dir = entry.is_folder;
    if (IsDots(entry.name))
        return true;
    // A link that leads outside the folder, and anything but a file or a
    // folder, keeps its name (so that DOS cannot create a second file of that
    // name beside it) but is never walked into; the drive refuses to use it.
    if (entry.type == HostEntryType::Other) {
        is_dir = false;
    } else if (entry.is_link && is_dir) {
        std::string target;
        // A link that cannot be resolved counts as leading outside and is not walked into.
        is_dir = HOST_ResolvePath(m_open_path + entry.name, target)
            && HOST_IsInside(target, m_resolved_base);
    }
    return true;
}

// The first call reads the whole host folder; each call then hands out the next short name. At the
// end of the list it frees the slot and returns false.
bool DirectoryCache::FillDirectory(uint16_t slot, std::string& name)
{
    CacheEntry* entry = slot < DIRCACHE_SLOTS ? m_slots[slot] : nullptr;
    if (!entry)
        return false;
    CacheDirectory& dir = *entry->directory;
    if (!dir.listed) {
        // Every host directory lists "." and ".."; one that lists nothing
        // could not be read.
        bool any = false;
        if (const auto listing = HOST_OpenDirectory(m_open_path)) {
            dir.fill_index = std::make_unique<std::unordered_map<std::string, CacheEntry*>>();
            HostDirectory::Entry host;
            for (bool more = HOST_ReadFirstEntry(listing.get(), host); more;
                 more = HOST_ReadNextEntry(listing.get(), host)) {
                // Set before the entry is judged, so that a folder whose entries are all turned
                // away still counts as read.
                any = true;
                bool is_dir = false;
                if (AdmitHostEntry(host, is_dir))
                    InsertEntry(dir, host.name, is_dir);
            }
            // Must go when the reading ends: FindShortName prefers this map while it exists, and
            // InsertEntry would keep appending without sorting.
            dir.fill_index.reset();
            std::stable_sort(dir.entries.begin(), dir.entries.end(),
                [](const std::unique_ptr<CacheEntry>& a, const std::unique_ptr<CacheEntry>& b) {
                    return ShortLess(a.get(), b.get());
                });
        }
        if (!any) {
            ReleaseSlot(*entry);
            // `listed` stays false, so the next visit tries the host folder again.
            return false;
        }
        dir.listed = true;
    }
    if (dir.read_position < dir.entries.size()) {
        name = dir.entries[size_t(dir.read_position++)]->short_name;
        return true;
    }
    ReleaseSlot(*entry);
    return false;
}

void DirectoryCache::ReadIfNeeded(CacheEntry& entry, const std::string& host_path)
{
    if (entry.directory->listed)
        return;
    uint16_t slot = DIRCACHE_NO_SLOT;
    if (OpenDirectory(entry, host_path, slot)) {
        std::string name;
        FillDirectory(slot, name);
    }
    // The slot is needed just for the reading. A failed reading leaves the folder empty and
    // unlisted.
    ReleaseSlot(entry);
}

// Returns the last folder found on the way and in `host` the whole path, with unknown components
// as they were given. With base "/c/" and a folder "Games", "/c/GAMES\NEW\" gives the entry of
// Games, "/c/Games/NEW/" and `complete` false. Null means a path outside the base or a host path
// that is too long.
CacheEntry* DirectoryCache::FindDirectory(
    const std::string& path, std::string& host, bool* complete)
{
    // Repeated calls for one folder skip the walk. The memo holds a plain pointer, so code that
    // frees nodes has to call ClearMemo.
    if (m_memo_dir && path == m_memo_path) {
        host = m_memo_host;
        if (complete)
            *complete = m_memo_complete;
        return m_memo_dir;
    }
    if (m_base.empty() || path.compare(0, m_base.size(), m_base) != 0)
        return nullptr;
    CacheEntry* current = &m_root;
    host = m_base;
    ReadIfNeeded(m_root, host);
    bool whole = true;
    for (size_t at = m_base.size();;) {
        const size_t end = path.find('\\', at);
        const bool last = end == std::string::npos;
        std::string component = path.substr(at, last ? std::string::npos : end - at);
        // "." and ".." are resolved before a path reaches a drive; here they
        // are never followed.
        CacheEntry* found
            = IsDots(component) ? nullptr : FindLongName(*current->directory, component);
        host += component;
        if (found && found->is_dir) {
            current = found;
            ReadIfNeeded(*found, host);
        } else if (!last || !component.empty()) {
            whole = false;
        }
        if (host.size() > DIRCACHE_HOST_PATH_LIMIT)
            return nullptr;
        if (last)
            break;
        host += '/';
        at = end + 1;
    }
    m_memo_path = path;
    m_memo_dir = current;
    m_memo_host = host;
    m_memo_complete = whole;
    if (complete)
        *complete = whole;
    return current;
}

bool DirectoryCache::LookupHostPath(const std::string& path, std::string& host)
{
    const size_t cut = path.rfind('\\');
    // With no '\' after the base, FindDirectory can take the whole rest: it appends a file's host
    // name just as it does a folder's.
    if (cut == std::string::npos || cut < m_base.size()) {
        if (!FindDirectory(path, host))
            return false;
    } else {
        CacheEntry* dir = FindDirectory(path.substr(0, cut + 1), host);
        if (!dir)
            return false;
        std::string file = path.substr(cut + 1);
        // The result is not needed: an unknown name stays as given, so a file about to be created
        // gets a host path too.
        if (!IsDots(file))
            FindLongName(*dir->directory, file);
        host += file;
    }
    // A lone "/" is kept, as it would otherwise become an empty path.
    if (host.size() > 1 && host.back() == '/')
        host.pop_back();
    return host.size() <= DIRCACHE_HOST_PATH_LIMIT;
}

bool DirectoryCache::MapToHostNames(std::string& path)
{
    std::string host;
    if (!LookupHostPath(path, host))
        return false;
    path = host;
    return true;
}

std::shared_ptr<const CacheListing> DirectoryCache::ListingOf(CacheDirectory& dir)
{
    if (!dir.listing) {
        auto listing = std::make_shared<CacheListing>();
        listing->reserve(dir.entries.size());
        // Two passes over the sorted entries put folders before files, each group in short-name
        // order.
        for (const bool directories : {true, false}) {
            for (const auto& e : dir.entries) {
                if (e->is_dir != directories)
                    continue;
                std::array<char, DOS_SHORT_NAME_SIZE> name;
                std::memcpy(name.data(), e->short_name, DOS_SHORT_NAME_SIZE);
                listing->push_back(name);
            }
        }
        dir.listing = std::move(listing);
    }
    return dir.listing;
}

bool DirectoryCache::BeginSearch(const std::string& directory, uint16_t& id)
{
    std::string host;
    CacheEntry* entry = FindDirectory(directory, host);
    uint16_t slot = DIRCACHE_NO_SLOT;
    if (!entry || !OpenDirectory(*entry, host, slot))
        return false;
    entry->directory->read_position = 0;

    uint16_t chosen = DIRCACHE_SEARCHES;
    for (uint16_t i = 0; i < DIRCACHE_SEARCHES; ++i) {
        // Starts after the search given out last, so that a number just freed is not handed out
        // again while others are free.
        const uint16_t at = uint16_t((m_next_search + i) % DIRCACHE_SEARCHES);
        if (!m_searches[at].listing) {
            chosen = at;
            break;
        }
    }
    if (chosen == DIRCACHE_SEARCHES) {
        // Every search is still open: they all end, and this one takes the first.
        for (Search& search : m_searches)
            search = Search {};
        chosen = 0;
    }
    m_next_search = uint16_t((chosen + 1) % DIRCACHE_SEARCHES);
    m_searches[chosen] = Search {ListingOf(*entry->directory), 0};
    id = chosen;
    return true;
}

bool DirectoryCache::NextSearchEntry(uint16_t id, char name[DOS_SHORT_NAME_SIZE])
{
    if (id >= DIRCACHE_SEARCHES || !m_searches[id].listing)
        return false;
    Search& search = m_searches[id];
    if (search.next >= search.listing->size()) {
        // The end of the list frees the search, so further calls with this number return false
        // until BeginSearch gives it out again.
        search = Search {};
        return false;
    }
    std::memcpy(name, (*search.listing)[search.next++].data(), DOS_SHORT_NAME_SIZE);
    return true;
}

// Empties a folder's cached contents so that the next visit reads the host again. With `parent` it
// is the folder that holds the path: "/c/GAMES\A.TXT" means "/c/GAMES", and "/c/A.TXT" means the
// base.
void DirectoryCache::ForgetDirectory(const std::string& path, bool parent)
{
    std::string target = path;
    if (parent) {
        const size_t cut = target.rfind('\\');
        target.resize(cut == std::string::npos || cut < m_base.size() ? m_base.size() : cut);
    }
    std::string host;
    CacheEntry* entry = FindDirectory(target, host);
    // Has to follow FindDirectory, which has just filled the memo, and precede the freeing, as the
    // memo may point into the subtree.
    ClearMemo();
    if (!entry)
        return;
    CacheDirectory& dir = *entry->directory;
    for (const auto& e : dir.entries)
        FreeTree(*e);
    dir.entries.clear();
    // These lists hold plain pointers to the entries just destroyed and must be emptied along with
    // them.
    dir.generated.clear();
    dir.short_generated.clear();
    dir.listing.reset();
    dir.hash_index.reset();
    dir.listed = false;
}

void DirectoryCache::ForgetAfterDelete(const std::string& path, bool parent)
{
    ForgetDirectory(path, parent);
}

// Adds a newly created file to its folder without reading the host again. With `check_existing`, a
// name that already leads to an entry is not added twice.
void DirectoryCache::NoteNewFile(const std::string& path, bool check_existing)
{
    if (path.compare(0, m_base.size(), m_base) != 0)
        return;
    const size_t cut = path.rfind('\\');
    const bool in_root = cut == std::string::npos || cut < m_base.size();
    const size_t name_at = in_root ? m_base.size() : cut + 1;
    std::string host;
    bool complete = false;
    CacheEntry* dir = FindDirectory(path.substr(0, name_at), host, &complete);
    // Only into the directory the path really names, and only once it has
    // been read (otherwise the reading brings the file in).
    if (!dir || !complete || !dir->directory->listed)
        return;
    std::string name = path.substr(name_at);
    StripTrailingDot(name); // "NAME." is created as "NAME"
    std::string probe = name;
    if (name.empty() || (check_existing && FindLongName(*dir->directory, probe)))
        return;
    InsertEntry(*dir->directory, name, false);
}

void DirectoryCache::AttachHostBase(const std::string& base)
{
    m_base = base;
    if (m_base.empty())
        return;
    if (!HOST_ResolvePath(m_base, m_resolved_base)) {
        // If the host cannot resolve the base, its own text without the closing '/' serves for the
        // test of where links lead.
        m_resolved_base = m_base;
        if (m_resolved_base.size() > 1 && m_resolved_base.back() == '/')
            m_resolved_base.pop_back();
    }
    // Reads the root at once, so the first lookup finds its entries ready.
    std::string host;
    CacheEntry* entry = FindDirectory(m_base, host);
    uint16_t slot = DIRCACHE_NO_SLOT;
    if (entry && OpenDirectory(*entry, host, slot)) {
        entry->directory->read_position = 0;
        std::string name;
        FillDirectory(slot, name);
    }
}

// Throws the tree away and reads the base again. Slots are released while the tree still exists,
// and the memo is cleared before AttachHostBase, whose FindDirectory could otherwise answer from
// it without reading. Open searches go on with their snapshots, and the label is kept.
void DirectoryCache::Reset()
{
    ReleaseSlots(m_root);
    m_root.directory = std::make_unique<CacheDirectory>();
    std::fill(m_slots.begin(), m_slots.end(), nullptr);
    m_next_search = 0;
    ClearMemo();
    AttachHostBase(m_base);
}
