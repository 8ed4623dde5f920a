// The FAT image drive's directories: searches, path lookups, and the entries
// that creating, removing and renaming change. Long file names (VFAT) are not
// read; their entries (attribute 0Fh, FAT specification section 7) are
// skipped by every search and removed with the short entry they belong to.
#include <cstring>
#include <string>

#include "bios/disk_image.h"
#include "config/string_util.h"
#include "dos/dos.h"
#include "dos/drives/fat_drive.h"

namespace {

// Finds and changes 32-byte directory entries in a FAT image, addressing each by its directory's
// start cluster (0 for the root) and its index there. Path calls walk to the parent directory with
// FindDirectoryCluster and then look up the last component, either with ScanDirectory, which
// honours wildcards and an attribute mask, or with FindNamedEntry, which compares 11 packed bytes
// exactly. Placing and deleting entries share a hint about where free slots can start. A DTA
// search keeps its position in the DTA itself, so it can go on from there in a later call.
constexpr uint32_t ENTRIES_PER_SECTOR = DISK_SECTOR_SIZE / sizeof(FatDirEntry);
constexpr uint32_t MAX_DIRECTORY_ENTRIES = 65536; // entry indexes are 16-bit
constexpr uint8_t ENTRY_DELETED = 0xE5;
// No entry in use follows this mark, so scans stop at it instead of reading the rest of the
// directory.
constexpr uint8_t ENTRY_END = 0x00;
constexpr uint8_t ENTRY_E5_IN_NAME = 0x05; // a name whose first byte is E5h
constexpr uint8_t ATTR_LONG_NAME = 0x0F;
constexpr uint8_t ATTR_KIND_MASK = 0x3F;
// Byte offset, within a long-name entry, of the checksum that ties it to its short name.
constexpr uint32_t LONG_NAME_CHECKSUM = 0x0D;
constexpr uint8_t SEARCH_FILES = 0x07; // read-only, hidden, system: never directories or labels

// The mask drops the two top attribute bits before comparing, so they cannot hide a long-name
// entry.
bool IsLongName(const FatDirEntry& entry)
{
    return (entry.attributes & ATTR_KIND_MASK) == ATTR_LONG_NAME;
}

// Strips blanks at both ends; a part that is all blanks gives an empty string, since end stops at
// begin.
std::string TrimmedPart(const char* text, size_t length)
{
    size_t begin = 0;
    while (begin < length && text[begin] == ' ')
        ++begin;
    size_t end = length;
    while (end > begin && text[end - 1] == ' ')
        --end;
    return std::string(text + begin, end - begin);
}

// Turns the blank-padded fields into a DOS name: "README  " and "TXT" give "README.TXT", and a
// blank extension leaves out the dot.
std::string EntryName(const FatDirEntry& entry)
{
    std::string name = TrimmedPart(entry.name, sizeof(entry.name));
    // On disk a first byte of E5h means deleted, so a name that really starts with E5h is stored
    // with 05h and turned back here.
    if (!name.empty() && uint8_t(name[0]) == ENTRY_E5_IN_NAME)
        name[0] = char(ENTRY_DELETED);
    const std::string extension = TrimmedPart(entry.extension, sizeof(entry.extension));
    return extension.empty() ? name : name + "." + extension;
}

// The last component of a drive path and the rest in front of it.
const char* LastComponent(const char* path)
{
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

// The 8 name and 3 extension characters of a search pattern, blank-padded
// and upper case, split at its last dot as the wildcard compare splits it.
void PackPattern(const char* pattern, char packed[11])
{
    std::memset(packed, ' ', 11);
    const char* dot = std::strrchr(pattern, '.');
    const size_t name_length = dot ? size_t(dot - pattern) : std::strlen(pattern);
    // Characters past the eighth are dropped, not carried into the extension: "readme.txt" becomes
    // "README  TXT".
    for (size_t i = 0; i < name_length && i < 8; ++i)
        packed[i] = UTIL_UpperChar(pattern[i]);
    if (dot) {
        for (size_t i = 0; dot[1 + i] && i < 3; ++i)
            packed[8 + i] = UTIL_UpperChar(dot[1 + i]);
    }
}

// Whether the entry's name equals a packed name, case aside (an entry may
// hold lower-case bytes that a DOS name compare still matches).
bool EntryMatchesPacked(const FatDirEntry& entry, const char packed[11])
{
    // Only the entry's side is upper-cased here, so the packed name must already be upper case, as
    // PackPattern leaves it.
    for (int i = 0; i < 11; ++i) {
        char c = i < 8 ? entry.name[i] : entry.extension[i - 8];
        if (i == 0 && uint8_t(c) == ENTRY_E5_IN_NAME)
            c = char(ENTRY_DELETED);
        if (UTIL_UpperChar(c) != packed[i])
            return false;
    }
    return true;
}

} // namespace

// Builds the 11 bytes as they are stored in an entry. Case is kept, so the name has to arrive in
// the form it should have on disk.
void FAT_PackName(const char* name, char packed[11])
{
    std::memset(packed, ' ', 11);
    size_t out = 0;
    for (const char* c = name; *c; ++c) {
        if (*c == '.') {
            // A dot jumps to the extension field and is not stored itself; the bytes skipped over
            // stay blank.
            out = 8;
            continue;
        }
        if (out < 11)
            packed[out++] = *c;
    }
}

uint8_t FAT_NameChecksum(const char packed[11])
{
    uint8_t sum = 0;
    // Rotates the sum right by one bit and adds the next byte, modulo 256: after "A" the sum is
    // 41h, and a blank makes it 80h + 20h + 20h = C0h.
    for (int i = 0; i < 11; ++i)
        sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + uint8_t(packed[i]));
    return sum;
}

// Copies one entry out of the cached sector. It fails when the index lies past the directory's end
// and never makes the directory longer.
bool fatDrive::ReadDirectoryEntry(uint32_t dir_cluster, uint32_t index, FatDirEntry& entry)
{
    const uint32_t sector = DirectorySector(dir_cluster, index, false);
    // DirectorySector answers 0 for "no such entry"; sector 0 cannot be a directory sector, as the
    // boot sector or partition table is there.
    if (sector == 0)
        return false;
    // With 16 entries to a sector, index 17 is in the directory's second sector at byte offset 1 *
    // 32.
    std::memcpy(&entry, DirectoryBuffer(sector) + (index % ENTRIES_PER_SECTOR) * sizeof(entry),
        sizeof(entry));
    return true;
}

bool fatDrive::WriteDirectoryEntry(uint32_t dir_cluster, uint32_t index, const FatDirEntry& entry)
{
    const uint32_t sector = DirectorySector(dir_cluster, index, false);
    if (sector == 0)
        return false;
    uint8_t data[DISK_SECTOR_SIZE];
    // The image is written in whole sectors and the cached buffer is read-only here, so the entry
    // is patched into a copy that keeps its 15 neighbours.
    std::memcpy(data, DirectoryBuffer(sector), sizeof(data));
    std::memcpy(data + (index % ENTRIES_PER_SECTOR) * sizeof(entry), &entry, sizeof(entry));
    return WriteSector(sector, data);
}

// Writes the entry into the first deleted or unused slot and returns its index. It doesn't look
// for duplicates; callers check the name with FindNamedEntry first.
bool fatDrive::PlaceDirectoryEntry(uint32_t dir_cluster, const FatDirEntry& entry, uint32_t& index)
{
    // Entries in front of the last one placed in this directory are taken,
    // unless one was removed since.
    index = m_place_hint.valid && m_place_hint.dir_cluster == dir_cluster ? m_place_hint.index : 0;
    for (; index < MAX_DIRECTORY_ENTRIES; ++index) {
        // Growing is allowed here: a full cluster-chained directory gets another zeroed cluster,
        // whose first byte reads as an unused slot. A FAT12 or FAT16 root has a fixed size and
        // yields 0 when full.
        const uint32_t sector = DirectorySector(dir_cluster, index, true);
        if (sector == 0)
            return false;
        const uint8_t first = DirectoryBuffer(sector)[(index % ENTRIES_PER_SECTOR) * sizeof(entry)];
        if (first == ENTRY_DELETED || first == ENTRY_END) {
            // The slot just chosen is taken, so the next placement in this directory can start one
            // behind it.
            m_place_hint = {true, dir_cluster, index + 1};
            return WriteDirectoryEntry(dir_cluster, index, entry);
        }
    }
    return false;
}

// Marks the short entry and its long-name parts as deleted. The cluster chain is left alone;
// freeing it is up to the caller, because a rename still needs it.
bool fatDrive::DeleteDirectoryEntry(uint32_t dir_cluster, uint32_t index)
{
    FatDirEntry entry;
    if (!ReadDirectoryEntry(dir_cluster, index, entry))
        return false;
    // Taken before the first name byte is overwritten, since the long-name parts carry the
    // checksum of the intact name. It covers 11 bytes, so it reads on from the name into the
    // extension.
    const uint8_t checksum = FAT_NameChecksum(entry.name);
    entry.name[0] = char(ENTRY_DELETED);
    // The slot being freed may lie in front of the hint, where the next placement would miss it.
    if (m_place_hint.dir_cluster == dir_cluster)
        m_place_hint.valid = false;
    if (!WriteDirectoryEntry(dir_cluster, index, entry))
        return false;
    // Its long name sits in the entries right in front of it.
    for (uint32_t before = index; before > 0; --before) {
        FatDirEntry part;
        // The walk back stops at the first entry that is not a live long-name part with this
        // checksum, so parts belonging to another file stay.
        if (!ReadDirectoryEntry(dir_cluster, before - 1, part) || !IsLongName(part)
            || uint8_t(part.name[0]) == ENTRY_DELETED
            || reinterpret_cast<const uint8_t*>(&part)[LONG_NAME_CHECKSUM] != checksum)
            break;
        part.name[0] = char(ENTRY_DELETED);
        WriteDirectoryEntry(dir_cluster, before - 1, part);
    }
    return true;
}

// Returns the next entry that fits the search's pattern and mask, starting at search.index, and
// leaves that index behind the hit so that another call continues from there.
bool fatDrive::ScanDirectory(
    Search& search, FatDirEntry& entry, uint32_t& found_index, std::string& name)
{
    const DOS_Wildcard pattern(search.pattern);
    // A name without wildcards compares as its 11 packed bytes.
    const bool exact = std::strpbrk(search.pattern, "*?") == nullptr;
    char packed[11];
    PackPattern(search.pattern, packed);
    // Only a mask of exactly the volume bit asks for the label; with other bits set as well, the
    // ordinary attribute filter applies.
    const bool label_search = search.mask == DOS_ATTR_VOLUME;
    constexpr uint8_t KINDS
        = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_VOLUME | DOS_ATTR_DIRECTORY;
    while (search.index < MAX_DIRECTORY_ENTRIES) {
        const uint32_t index = search.index;
        if (!ReadDirectoryEntry(search.dir_cluster, index, entry))
            break;
        const uint8_t first = uint8_t(entry.name[0]);
        if (first == ENTRY_END)
            break;
        // The index moves on past skipped entries too, but not past the end mark, so repeating a
        // finished search stops at the same place.
        ++search.index;
        // Long-name entries must go before the label test: their attribute 0Fh includes the volume
        // bit and would pass as a label.
        if (first == ENTRY_DELETED || IsLongName(entry))
            continue;
        if (label_search) {
            if (!(entry.attributes & DOS_ATTR_VOLUME))
                continue;
        } else if (entry.attributes & KINDS & ~search.mask) {
            continue;
        }
        if (exact && !label_search && !EntryMatchesPacked(entry, packed))
            continue;
        name = EntryName(entry);
        if (label_search) {
            // The label is taken from the 11 raw bytes because EntryName would put a dot into it,
            // making "MYDISKLABEL" into "MYDISKLA.BEL".
            std::string label(entry.name, 11);
            while (!label.empty() && label.back() == ' ')
                label.pop_back();
            dir_cache.UpdateLabel(label.c_str(), false, true);
        }
        if (!exact && !pattern.Matches(name.c_str()))
            continue;
        found_index = index;
        return true;
    }
    // Recorded for every failed scan, including those made by path lookups; callers that need
    // another error code record theirs afterwards.
    DOS_RecordError(DERR_NO_MORE_FILES);
    return false;
}

// Resolves a path one component at a time from the root, or with parent set, all but its last
// component. The answer is a start cluster, with 0 standing for the root on every FAT type.
bool fatDrive::FindDirectoryCluster(const char* path, uint32_t& cluster, bool parent)
{
    cluster = 0;
    const size_t length = std::strlen(path);
    // An empty path or one ending in a backslash answers the root without any lookup, so callers
    // that create a name must reject an empty last component themselves.
    if (length == 0 || path[length - 1] == '\\')
        return true;
    std::string rest(path);
    if (parent) {
        const size_t slash = rest.rfind('\\');
        if (slash == std::string::npos)
            return true;
        rest.resize(slash);
    }
    size_t begin = 0;
    // The comparison includes the end position, so an empty component left by a leading or doubled
    // backslash is seen and refused: with parent set, "A\\\\B" leaves "A\\", whose second
    // component is empty.
    while (begin <= rest.size()) {
        size_t end = rest.find('\\', begin);
        if (end == std::string::npos)
            end = rest.size();
        const std::string component = rest.substr(begin, end - begin);
        Search search;
        search.dir_cluster = cluster;
        search.mask = DOS_ATTR_DIRECTORY;
        std::strncpy(search.pattern, component.c_str(), sizeof(search.pattern) - 1);
        FatDirEntry entry;
        uint32_t index = 0;
        std::string name;
        // The directory bit in the mask admits directories but does not exclude plain files, so
        // the entry found has to be checked for it again.
        if (component.empty() || !ScanDirectory(search, entry, index, name)
            || !(entry.attributes & DOS_ATTR_DIRECTORY))
            return false;
        cluster = FirstCluster(entry);
        // Cluster 0 means the root and is let through; other numbers come from the image and must
        // be in range before they are followed.
        if (cluster != 0 && !ValidCluster(cluster))
            return false;
        begin = end + 1;
    }
    return true;
}

// Looks up files only, since the mask leaves out directories and labels. On success dir_cluster
// and index tell where the entry is, ready for WriteDirectoryEntry or DeleteDirectoryEntry.
bool fatDrive::FindFileEntry(
    const char* path, FatDirEntry& entry, uint32_t& dir_cluster, uint32_t& index)
{
    const size_t length = std::strlen(path);
    if (length == 0 || path[length - 1] == '\\')
        return false;
    if (!FindDirectoryCluster(path, dir_cluster, true))
        return false;
    Search search;
    search.dir_cluster = dir_cluster;
    search.mask = SEARCH_FILES;
    std::strncpy(search.pattern, LastComponent(path), sizeof(search.pattern) - 1);
    std::string name;
    return ScanDirectory(search, entry, index, name);
}

// Finds files and directories alike, whatever their hidden or system bits, which makes it the
// check for a name already taken. Labels are passed over, as they may share a name with a file.
bool fatDrive::FindNamedEntry(
    uint32_t dir_cluster, const char* component, FatDirEntry& entry, uint32_t& index)
{
    char packed[11];
    FAT_PackName(component, packed);
    for (index = 0; index < MAX_DIRECTORY_ENTRIES; ++index) {
        if (!ReadDirectoryEntry(dir_cluster, index, entry) || entry.name[0] == char(ENTRY_END))
            return false;
        if (uint8_t(entry.name[0]) == ENTRY_DELETED || IsLongName(entry))
            continue;
        // The compare runs over the name and the extension behind it, byte for byte and with case,
        // unlike the one in ScanDirectory.
        if (!(entry.attributes & DOS_ATTR_VOLUME) && std::memcmp(entry.name, packed, 11) == 0)
            return true;
    }
    return false;
}

// Makes the open file and notes where its directory entry is. The caller takes over the new
// object; a first cluster of 0 means that the file has no data yet.
DOS_File* fatDrive::OpenEntry(
    const FatDirEntry& entry, uint32_t dir_cluster, uint32_t index, uint32_t open_flags)
{
    auto* opened = new fatFile(FirstCluster(entry), entry.size, *this);
    opened->open_flags = open_flags;
    opened->dir_cluster = dir_cluster;
    opened->entry_index = index;
    opened->time = entry.write_time;
    opened->date = entry.write_date;
    opened->attributes = entry.attributes;
    return opened;
}

bool fatDrive::OpenFile(DOS_File*& file, const char* name, uint32_t open_mode)
{
    FatDirEntry entry;
    uint32_t dir_cluster = 0;
    uint32_t index = 0;
    if (!FindFileEntry(name, entry, dir_cluster, index)) {
        DOS_RecordError(DERR_NO_FILE);
        return false;
    }
    file = OpenEntry(entry, dir_cluster, index, open_mode);
    return true;
}

// Truncates an existing file or adds a new entry. An existing file keeps its attributes and
// creation time; the attributes argument counts only for a new one.
bool fatDrive::CreateNewFile(DOS_File*& file, const char* name, uint16_t attributes)
{
    // Looking up a name that does not exist yet records an error, which must not remain after a
    // successful create.
    const uint16_t saved_error = dos_state.last_error;
    // Brings the FSInfo sector up to date when the call ends, on early returns as well.
    const FsInfoSync sync {*this};
    FatDirEntry entry;
    uint32_t dir_cluster = 0;
    uint32_t index = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    DOS_PackedNow(date, time);
    if (FindFileEntry(name, entry, dir_cluster, index)) {
        const uint32_t chain = FirstCluster(entry);
        entry.size = 0;
        entry.write_date = date;
        entry.write_time = time;
        SetFirstCluster(entry, 0);
        // The entry lets go of the chain before the chain is freed; if this write fails, the file
        // still has its clusters.
        if (!WriteDirectoryEntry(dir_cluster, index, entry))
            return false;
        if (chain != 0)
            FreeChain(chain);
    } else {
        if (!FindDirectoryCluster(name, dir_cluster, true)) {
            DOS_RecordError(DERR_NO_PATH);
            return false;
        }
        const char* last = LastComponent(name);
        FatDirEntry existing;
        if (*last == 0 || FindNamedEntry(dir_cluster, last, existing, index)) {
            DOS_RecordError(DERR_ACCESS); // a directory of that name
            return false;
        }
        entry = {};
        FAT_PackName(last, entry.name);
        entry.attributes = uint8_t(attributes);
        entry.create_date = entry.write_date = entry.access_date = date;
        entry.create_time = entry.write_time = time;
        if (!PlaceDirectoryEntry(dir_cluster, entry, index)) {
            DOS_RecordError(DERR_ACCESS);
            return false;
        }
    }
    file = OpenEntry(entry, dir_cluster, index, DOS_OPEN_READWRITE); // empty: no cluster yet
    dos_state.last_error = saved_error;
    return true;
}

bool fatDrive::RemoveFile(const char* name)
{
    const FsInfoSync sync {*this};
    FatDirEntry entry;
    uint32_t dir_cluster = 0;
    uint32_t index = 0;
    if (!FindFileEntry(name, entry, dir_cluster, index)) {
        DOS_RecordError(DERR_NO_FILE);
        return false;
    }
    // The entry goes first, so no live entry points to clusters that are already free; the copy
    // read above still holds the start cluster.
    if (!DeleteDirectoryEntry(dir_cluster, index))
        return false;
    if (FirstCluster(entry) != 0)
        FreeChain(FirstCluster(entry));
    return true;
}

bool fatDrive::CreateDir(const char* dir)
{
    const FsInfoSync sync {*this};
    uint32_t parent = 0;
    uint32_t index = 0;
    FatDirEntry existing;
    const char* last = LastComponent(dir);
    if (!FindDirectoryCluster(dir, parent, true)) {
        DOS_RecordError(DERR_NO_PATH);
        return false;
    }
    if (*last == 0 || FindNamedEntry(parent, last, existing, index)) {
        DOS_RecordError(DERR_ACCESS);
        return false;
    }
    // A last cluster of 0 starts a new chain. The zeroes matter: behind the two dot entries, the
    // first byte 00h marks the directory's end.
    const uint32_t cluster = AppendCluster(0, true);
    if (cluster == 0) {
        DOS_RecordError(DERR_ACCESS);
        return false;
    }
    FatDirEntry entry {};
    FAT_PackName(last, entry.name);
    entry.attributes = DOS_ATTR_DIRECTORY;
    uint16_t date = 0;
    uint16_t time = 0;
    DOS_PackedNow(date, time);
    entry.create_date = entry.write_date = entry.access_date = date;
    entry.create_time = entry.write_time = time;
    entry.cluster_low = uint16_t(cluster);
    entry.cluster_high = uint16_t(cluster >> 16);
    if (!PlaceDirectoryEntry(parent, entry, index)) {
        // Without an entry nothing would refer to the new cluster, so it is given back.
        FreeChain(cluster);
        DOS_RecordError(DERR_ACCESS);
        return false;
    }
    FatDirEntry dot = entry;
    // An empty name fills all 11 bytes with blanks; the dots are then set by hand, because
    // FAT_PackName treats a dot as a separator.
    FAT_PackName("", dot.name);
    dot.name[0] = '.';
    SetFirstCluster(dot, cluster);
    WriteDirectoryEntry(cluster, 0, dot);
    dot.name[1] = '.';
    // The parent is 0 when the new directory is in the root, which is how FAT stores it in the
    // \"..\" entry, on FAT32 too.
    SetFirstCluster(dot, parent);
    WriteDirectoryEntry(cluster, 1, dot);
    return true;
}

// Removes an empty directory; the root, cluster 0, is refused.
bool fatDrive::DeleteDir(const char* dir)
{
    const FsInfoSync sync {*this};
    uint32_t cluster = 0;
    uint32_t parent = 0;
    if (!FindDirectoryCluster(dir, cluster, false) || cluster == 0
        || !FindDirectoryCluster(dir, parent, true)) {
        DOS_RecordError(DERR_NO_PATH);
        return false;
    }
    FatDirEntry entry;
    // Entries 0 and 1 are \".\" and \"..\", so the check starts at 2. Any other entry that is not
    // deleted, even a long-name part, means the directory is not empty.
    for (uint32_t index = 2; index < MAX_DIRECTORY_ENTRIES; ++index) {
        if (!ReadDirectoryEntry(cluster, index, entry) || entry.name[0] == char(ENTRY_END))
            break;
        if (uint8_t(entry.name[0]) != ENTRY_DELETED) {
            DOS_RecordError(DERR_ACCESS);
            return false;
        }
    }
    uint32_t index = 0;
    // The entry must lead to the very cluster that was found empty above before it is deleted and
    // the chain freed.
    if (!FindNamedEntry(parent, LastComponent(dir), entry, index)
        || !(entry.attributes & DOS_ATTR_DIRECTORY) || FirstCluster(entry) != cluster) {
        DOS_RecordError(DERR_NO_PATH);
        return false;
    }
    if (!DeleteDirectoryEntry(parent, index))
        return false;
    FreeChain(cluster);
    return true;
}

bool fatDrive::IsDirectory(const char* dir)
{
    uint32_t cluster = 0;
    return FindDirectoryCluster(dir, cluster, false);
}

bool fatDrive::StoreDtaResult(const GuestDta& dta, Search& search)
{
    FatDirEntry entry;
    uint32_t index = 0;
    std::string name;
    const bool found = ScanDirectory(search, entry, index, name);
    // Stored after a failed scan too, so that the next call resumes where this one stopped.
    dta.SetSearchStateWord(0, uint16_t(search.index));
    if (!found)
        return false;
    dta.StoreResult(name.c_str(), entry.size, entry.write_date, entry.write_time, entry.attributes);
    return true;
}

// Sets up the position and lets SearchNext do the first step. The mask and pattern must already be
// in the DTA, as they are read from there.
bool fatDrive::SearchFirst(const char* dir, const GuestDta& dta, bool /*fcb_search*/)
{
    uint32_t cluster = 0;
    if (!FindDirectoryCluster(dir, cluster, false)) {
        DOS_RecordError(DERR_NO_PATH);
        return false;
    }
    // The directory's whole start cluster rides in the drive's part of the
    // DTA (words at 0Fh and 11h), so FAT32 directories beyond cluster FFFFh
    // go on being searched.
    dta.SetSearchStateWord(0, 0);
    // Cluster 12345h, for example, is kept as 2345h here and 0001h in the next word.
    dta.SetSearchStateWord(1, uint16_t(cluster));
    dta.SetSearchStateWord(2, uint16_t(cluster >> 16));
    return SearchNext(dta);
}

bool fatDrive::SearchNext(const GuestDta& dta)
{
    Search search;
    search.index = dta.SearchStateWord(0);
    search.dir_cluster = dta.SearchStateWord(1) | (uint32_t(dta.SearchStateWord(2)) << 16);
    // The DTA is in guest memory and may have changed between calls, so the cluster is checked
    // again before it is used.
    if (search.dir_cluster != 0 && !ValidCluster(search.dir_cluster)) {
        DOS_RecordError(DERR_NO_MORE_FILES);
        return false;
    }
    dta.ReadSearchParameters(search.mask, search.pattern);
    return StoreDtaResult(dta, search);
}

bool fatDrive::GetAttributes(const char* name, uint16_t& attributes)
{
    FatDirEntry entry;
    uint32_t dir_cluster = 0;
    uint32_t index = 0;
    // The file lookup ignores case but leaves out directories; the second lookup finds those by
    // their exact packed name.
    if (FindFileEntry(name, entry, dir_cluster, index)
        || (FindDirectoryCluster(name, dir_cluster, true)
            && FindNamedEntry(dir_cluster, LastComponent(name), entry, index))) {
        attributes = entry.attributes;
        return true;
    }
    DOS_RecordError(DERR_NO_FILE);
    return false;
}

// Renames or moves a file within the drive by writing a second entry with the same chain, size and
// dates, then deleting the old one. Directories are not found by the file lookup and so are
// refused.
bool fatDrive::RenameEntry(const char* old_name, const char* new_name)
{
    const FsInfoSync sync {*this};
    FatDirEntry entry;
    uint32_t old_dir = 0;
    uint32_t old_index = 0;
    if (!FindFileEntry(old_name, entry, old_dir, old_index)) {
        DOS_RecordError(DERR_NO_FILE);
        return false;
    }
    uint32_t new_dir = 0;
    if (!FindDirectoryCluster(new_name, new_dir, true)) {
        DOS_RecordError(DERR_NO_PATH);
        return false;
    }
    FatDirEntry existing;
    uint32_t index = 0;
    const char* last = LastComponent(new_name);
    if (*last == 0 || FindNamedEntry(new_dir, last, existing, index)) {
        DOS_RecordError(DERR_ACCESS);
        return false;
    }
    FAT_PackName(last, entry.name);
    // The new entry is placed while the old one still exists, so a full target directory leaves
    // the file under its old name. Only free slots are used, so old_index stays right.
    if (!PlaceDirectoryEntry(new_dir, entry, index)) {
        DOS_RecordError(DERR_ACCESS);
        return false;
    }
    return DeleteDirectoryEntry(old_dir, old_index);
}

// True for files only; a directory of that name does not count.
bool fatDrive::Exists(const char* name)
{
    FatDirEntry entry;
    uint32_t dir_cluster = 0;
    uint32_t index = 0;
    return FindFileEntry(name, entry, dir_cluster, index);
}

bool fatDrive::StatFile(const char* /*name*/, FileStatBlock& /*stat*/)
{
    return false;
}
