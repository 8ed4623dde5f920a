/*
 * Presents a list of memory blocks as the files of a read-only DOS drive with a single root
 * directory. Registration fills one list shared by every drive object, and lookups and searches
 * walk that list on each call, so a change shows at once. Opening a file hands the block's pointer
 * and size to a file object, which from then on reads without the list. Each drive keeps one
 * search position pointing into the list, so removing an entry must first move the live drives off
 * it.
 */
#include "dos/drives/virtual_drive.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "config/string_util.h"
#include "dos/dos.h"
#include "dos/dta.h"

namespace {

// Newest entry first; the list owns the entries.
VirtualFileEntry* vdrive_file_list = nullptr;
// The drives whose search position may point into the list.
std::vector<Virtual_Drive*> live_drives;

// Bytes per sector, sectors per cluster, total clusters, free clusters.
constexpr uint16_t SPACE_BYTES_PER_SECTOR = 512;
// With 512-byte sectors a cluster is 16384 bytes, so 32765 clusters report a drive of 536,821,760
// bytes, none of them free.
constexpr uint8_t SPACE_SECTORS_PER_CLUSTER = 32;
constexpr uint16_t SPACE_TOTAL_CLUSTERS = 32765;
constexpr uint16_t SPACE_FREE_CLUSTERS = 0;
constexpr uint8_t MEDIA_FIXED_DISK = 0xF8;

bool EqualsIgnoreCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (UTIL_UpperChar(*a) != UTIL_UpperChar(*b))
            return false;
    }
    // The loop stops at the first terminator, so equality here means both names ended together:
    // "AB" against "ABC" compares 0 with 'C' and fails.
    return *a == *b;
}

// When a name is registered twice, the newest entry is found first and hides the older one.
const VirtualFileEntry* Lookup(const char* name)
{
    for (const VirtualFileEntry* entry = vdrive_file_list; entry; entry = entry->next) {
        if (EqualsIgnoreCase(entry->name, name))
            return entry;
    }
    return nullptr;
}

} // namespace

// Only the pointers are stored, so the name and the bytes must outlive the entry, and the bytes
// also any file still open on them.
void VDRIVE_RegisterFile(const char* name, const uint8_t* data, uint32_t size)
{
    vdrive_file_list = new VirtualFileEntry {
        name, data, size, VDRIVE_FILE_DATE, VDRIVE_FILE_TIME, vdrive_file_list};
}

// The name must match in exact case, unlike in a lookup. Only the newest entry of that name goes,
// which makes an older duplicate visible again; an unknown name changes nothing.
void VDRIVE_UnregisterFile(const char* name)
{
    for (VirtualFileEntry** link = &vdrive_file_list; *link; link = &(*link)->next) {
        VirtualFileEntry* entry = *link;
        if (std::strcmp(entry->name, name) != 0)
            continue;
        // This must precede the delete, because each drive reads the entry's successor to continue
        // a running search there.
        for (Virtual_Drive* drive : live_drives)
            drive->ForgetEntry(entry);
        *link = entry->next;
        delete entry;
        return;
    }
}

void VDRIVE_ClearFiles()
{
    // The name passed is that of the head, so the head itself is the first match and each pass
    // shortens the list by one.
    while (vdrive_file_list)
        VDRIVE_UnregisterFile(vdrive_file_list->name);
}

Virtual_Drive::Virtual_Drive()
{
    std::strcpy(info_text, "Internal Virtual Drive");
    live_drives.push_back(this);
}

Virtual_Drive::~Virtual_Drive()
{
    // A destroyed drive left in this list would be called at the next unregistration.
    live_drives.erase(std::remove(live_drives.begin(), live_drives.end(), this), live_drives.end());
}

void Virtual_Drive::ForgetEntry(const VirtualFileEntry* entry)
{
    if (m_search_position == entry)
        m_search_position = entry->next;
}

bool Virtual_Drive::OpenFile(DOS_File*& file, const char* name, uint32_t open_mode)
{
    const VirtualFileEntry* entry = Lookup(name);
    if (!entry)
        return false;
    // The open mode is recorded but not checked, so opening for writing succeeds and the refusal
    // comes from the write itself.
    file = new Virtual_File(entry->data, entry->size);
    file->open_flags = open_mode;
    return true;
}

// Nothing on Z: changes; the kernel reports why.
bool Virtual_Drive::CreateNewFile(DOS_File*& /*file*/, const char* /*name*/, uint16_t /*attr*/)
{
    return false;
}

bool Virtual_Drive::RemoveFile(const char* /*name*/)
{
    return false;
}

bool Virtual_Drive::DeleteDir(const char* /*dir*/)
{
    return false;
}

bool Virtual_Drive::CreateDir(const char* /*dir*/)
{
    return false;
}

bool Virtual_Drive::RenameEntry(const char* /*old_name*/, const char* /*new_name*/)
{
    return false;
}

bool Virtual_Drive::IsDirectory(const char* dir)
{
    // The root arrives as an empty path; no other directory exists.
    return dir[0] == 0;
}

bool Virtual_Drive::SearchFirst(const char* /*dir*/, const GuestDta& dta, bool fcb_search)
{
    // Z: has only its root; the directory is not looked at.
    m_search_position = vdrive_file_list;
    uint8_t mask = 0;
    char pattern[DTA_NAME_SIZE];
    dta.ReadSearchParameters(mask, pattern);
    // A mask of exactly the volume bit returns the label whatever the pattern. Combined with other
    // bits, the label must match the pattern and the search must not be an FCB one.
    const bool label_only = mask == DOS_ATTR_VOLUME;
    const bool label_too
        = (mask & DOS_ATTR_VOLUME) && !fcb_search && DOS_MatchWildcard(VDRIVE_LABEL, pattern);
    if (label_only || label_too) {
        // The search position already stands at the list head, so the following SearchNext begins
        // with the first file.
        dta.StoreResult(VDRIVE_LABEL, 0, 0, 0, DOS_ATTR_VOLUME);
        return true;
    }
    return SearchNext(dta);
}

bool Virtual_Drive::SearchNext(const GuestDta& dta)
{
    uint8_t mask = 0;
    char pattern[DTA_NAME_SIZE];
    dta.ReadSearchParameters(mask, pattern);
    // The mask is not consulted for files: all of them are plain archives.
    while (const VirtualFileEntry* entry = m_search_position) {
        // Advancing before the match test lets the next call resume behind a returned entry.
        m_search_position = entry->next;
        if (DOS_MatchWildcard(entry->name, pattern)) {
            dta.StoreResult(entry->name, entry->size, entry->date, entry->time, DOS_ATTR_ARCHIVE);
            return true;
        }
    }
    DOS_RecordError(DERR_NO_MORE_FILES);
    return false;
}

bool Virtual_Drive::GetAttributes(const char* name, uint16_t& attributes)
{
    if (!Lookup(name))
        return false;
    attributes = DOS_ATTR_ARCHIVE;
    return true;
}

bool Virtual_Drive::QuerySpace(uint16_t& bytes_per_sector, uint8_t& sectors_per_cluster,
    uint16_t& total_clusters, uint16_t& free_clusters)
{
    bytes_per_sector = SPACE_BYTES_PER_SECTOR;
    sectors_per_cluster = SPACE_SECTORS_PER_CLUSTER;
    total_clusters = SPACE_TOTAL_CLUSTERS;
    free_clusters = SPACE_FREE_CLUSTERS;
    return true;
}

bool Virtual_Drive::Exists(const char* name)
{
    return Lookup(name) != nullptr;
}

bool Virtual_Drive::StatFile(const char* name, FileStatBlock& stat)
{
    const VirtualFileEntry* entry = Lookup(name);
    if (!entry)
        return false;
    stat.size = entry->size;
    stat.time = entry->time;
    stat.date = entry->date;
    stat.attributes = DOS_ATTR_ARCHIVE;
    return true;
}

uint8_t Virtual_Drive::MediaDescriptor()
{
    return MEDIA_FIXED_DISK;
}

void Virtual_Drive::FlushCache()
{
    // The files are in memory; there is nothing to read again.
}

bool Virtual_Drive::IsNetworkDrive()
{
    return false;
}

bool Virtual_Drive::IsRemovableMedia()
{
    return false;
}

int Virtual_Drive::Detach()
{
    return DOS_DETACH_REFUSED_INTERNAL;
}

Virtual_File::Virtual_File(const uint8_t* data, uint32_t size)
    : m_size(size)
    , m_data(data)
{
    time = VDRIVE_FILE_TIME;
    date = VDRIVE_FILE_DATE;
}

bool Virtual_File::Read(uint8_t* data, uint16_t& size)
{
    // Seek keeps the position within the size, so the subtraction cannot wrap. With 10 bytes left,
    // a request for 64 yields 10; at the end it yields 0 and still succeeds.
    const uint32_t count = std::min<uint32_t>(size, m_size - m_position);
    std::memcpy(data, m_data + m_position, count);
    m_position += count;
    size = uint16_t(count);
    return true;
}

bool Virtual_File::Write(const uint8_t* /*data*/, uint16_t& size)
{
    // Z: is read-only: the write is refused as DOS refuses it on a
    // write-protected medium, with access denied.
    size = 0;
    DOS_RecordError(DERR_ACCESS);
    return false;
}

bool Virtual_File::Seek(uint32_t& position, uint32_t origin)
{
    // Offsets are added modulo 2^32, so negative ones work: from the end of a 100-byte file,
    // 0xFFFFFFF6 (-10) gives 90. Going below the start wraps to a huge value, which the size check
    // refuses.
    uint32_t target = m_position;
    switch (origin) {
    case DOS_SEEK_SET:
        target = position;
        break;
    case DOS_SEEK_CUR:
        target = m_position + position;
        break;
    case DOS_SEEK_END:
        target = m_size + position;
        break;
    default:
        // An unknown origin moves nothing and succeeds, reporting the current position.
        position = m_position;
        return true;
    }
    // The registered bytes end the file: there is nothing to reach behind them.
    if (target > m_size) {
        DOS_RecordError(DERR_ACCESS);
        return false;
    }
    // The exact end is a valid position; a refused seek leaves both the position and the caller's
    // value as they were.
    m_position = target;
    position = target;
    return true;
}

bool Virtual_File::Close()
{
    // The bytes belong to whoever registered them, so there is nothing to release.
    return true;
}

uint16_t Virtual_File::DeviceInfoWord()
{
    return 0x40; // a file on drive 0 that has not been written
}
