/*
 * Answers the kernel's file requests from host containers: a map from full name to a shared entry
 * for files, and a set of full names for directories, with the empty name as the root. An open
 * file works directly on its entry, so what it writes is seen at once by lookups and by other open
 * files on that entry. A search keeps its directory here and its position in the guest's DTA, and
 * both search calls end in StoreNextMatch, which continues from that position.
 */
#include "support/memory_drive.h"

#include <algorithm>
#include <cstring>

#include "dos/dos.h"
#include "dos/dta.h"
#include "machine/memory.h"

namespace {

// The search state in the DTA's drive area: the search's number and the
// index of the next entry to look at.
constexpr uint32_t STATE_SEARCH = DTA_SEARCH_STATE_OFFSET;
constexpr uint32_t STATE_NEXT = DTA_SEARCH_STATE_OFFSET + 2;

// "DIR\SUB\A.TXT" gives "DIR\SUB", and a name without a backslash gives the empty root name.
std::string ParentOf(const std::string& name)
{
    const size_t slash = name.rfind('\\');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

std::string BaseOf(const std::string& name)
{
    const size_t slash = name.rfind('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Shares ownership of the entry, so it can still be read and written after the drive has removed
// or renamed the name. The position belongs to this object alone.
class MemoryFile final : public DOS_File {
public:
    explicit MemoryFile(std::shared_ptr<MemoryDrive::Entry> entry)
        : m_entry(std::move(entry))
    {
        time = m_entry->time;
        date = m_entry->date;
        attributes = m_entry->attributes;
    }

    bool Read(uint8_t* data, uint16_t& size) override
    {
        // Only the low four bits hold the access mode; the higher open flags play no part here.
        if ((open_flags & 0x0F) == DOS_OPEN_WRITE) {
            DOS_RecordError(DERR_ACCESS);
            return false;
        }
        const std::vector<uint8_t>& bytes = m_entry->data;
        // A seek may have put the position past the end; then nothing is left, and the read
        // succeeds with size 0. With 10 bytes and the position at 8, a request for 5 gives 2.
        const uint32_t left = m_position < bytes.size() ? uint32_t(bytes.size()) - m_position : 0;
        size = uint16_t(std::min<uint32_t>(size, left));
        if (size != 0) // an empty file has no bytes to point at
            std::memcpy(data, bytes.data() + m_position, size);
        m_position += size;
        return true;
    }
    bool Write(const uint8_t* data, uint16_t& size) override
    {
        const uint32_t access = open_flags & 0x0F;
        if (access != DOS_OPEN_WRITE && access != DOS_OPEN_READWRITE) {
            DOS_RecordError(DERR_ACCESS);
            return false;
        }
        std::vector<uint8_t>& bytes = m_entry->data;
        if (size == 0) {
            // The resize works both ways: past the old end it lengthens the data with zeros.
            bytes.resize(m_position); // a write of nothing ends the file here
            return true;
        }
        // A gap left by a seek is filled with zeros: 4 bytes written at 20 into a 10-byte file
        // make it 24 bytes long, with zeros at 10 to 19.
        if (bytes.size() < m_position + size)
            bytes.resize(m_position + size);
        std::memcpy(bytes.data() + m_position, data, size);
        m_position += size;
        return true;
    }
    bool Seek(uint32_t& position, uint32_t origin) override
    {
        int64_t base = 0;
        if (origin == DOS_SEEK_CUR)
            base = m_position;
        else if (origin == DOS_SEEK_END)
            base = int64_t(m_entry->data.size());
        // The offset is taken as signed for every origin: FFFFFFFCh from the end of a 10-byte file
        // is 10 - 4 = 6. A target before the start becomes 0, and one past the end is kept without
        // lengthening the file.
        const int64_t target = base + int32_t(position);
        m_position = target < 0 ? 0 : uint32_t(target);
        position = m_position;
        return true;
    }
    bool Close() override { return true; }
    uint16_t DeviceInfoWord() override { return drive_index & 0x1F; }

private:
    std::shared_ptr<MemoryDrive::Entry> m_entry;
    uint32_t m_position = 0;
};

} // namespace

MemoryDrive::MemoryDrive()
{
    std::strcpy(info_text, "memory drive");
}

void MemoryDrive::AddDirectory(const std::string& name)
{
    // The parent is neither checked nor added, unlike in CreateDir.
    m_directories.insert(name);
}

void MemoryDrive::AddFile(const std::string& name, const std::string& contents, uint16_t attributes)
{
    auto entry = std::make_shared<Entry>();
    entry->data.assign(contents.begin(), contents.end());
    entry->attributes = attributes;
    // Puts a new entry under the name, so a file opened earlier keeps the old contents.
    // CreateNewFile instead empties the existing entry, which open files do notice.
    m_files[name] = entry;
}

const MemoryDrive::Entry* MemoryDrive::Find(const std::string& name) const
{
    const auto found = m_files.find(name);
    return found == m_files.end() ? nullptr : found->second.get();
}

bool MemoryDrive::ParentExists(const std::string& name) const
{
    const std::string parent = ParentOf(name);
    // The root has no entry in the set, so an empty parent counts as existing.
    return parent.empty() || m_directories.count(parent) != 0;
}

bool MemoryDrive::OpenFile(DOS_File*& file, const char* name, uint32_t open_mode)
{
    const auto found = m_files.find(name);
    if (found == m_files.end())
        return false;
    const uint32_t access = open_mode & 0x0F;
    if ((found->second->attributes & DOS_ATTR_READ_ONLY)
        && (access == DOS_OPEN_WRITE || access == DOS_OPEN_READWRITE))
        return false;
    // The drive keeps no pointer to the object, so it belongs to the caller.
    file = new MemoryFile(found->second);
    file->open_flags = open_mode;
    return true;
}

bool MemoryDrive::CreateNewFile(DOS_File*& file, const char* name, uint16_t attributes)
{
    if (!ParentExists(name) || m_directories.count(name))
        return false;
    // The lookup adds a null pointer for a new name, which is filled in below; an existing entry
    // is reused.
    auto& entry = m_files[name];
    if (!entry)
        entry = std::make_shared<Entry>();
    entry->data.clear();
    entry->attributes = attributes;
    file = new MemoryFile(entry);
    // Read-write whatever the attributes are, so a file created as read-only can be filled through
    // this first handle.
    file->open_flags = DOS_OPEN_READWRITE;
    return true;
}

bool MemoryDrive::RemoveFile(const char* name)
{
    return m_files.erase(name) != 0;
}

bool MemoryDrive::DeleteDir(const char* dir)
{
    // The trailing backslash limits the match to names inside the directory: "DIR2\A" does not
    // keep "DIR" from being deleted.
    const std::string prefix = std::string(dir) + "\\";
    for (const auto& file : m_files) {
        if (file.first.rfind(prefix, 0) == 0)
            return false;
    }
    for (const std::string& other : m_directories) {
        if (other.rfind(prefix, 0) == 0)
            return false;
    }
    return m_directories.erase(dir) != 0;
}

bool MemoryDrive::CreateDir(const char* dir)
{
    if (!ParentExists(dir) || m_files.count(dir) || m_directories.count(dir))
        return false;
    m_directories.insert(dir);
    return true;
}

bool MemoryDrive::IsDirectory(const char* dir)
{
    return dir[0] == 0 || m_directories.count(dir) != 0;
}

bool MemoryDrive::SearchFirst(const char* dir, const GuestDta& dta, bool /*fcb_search*/)
{
    if (!IsDirectory(dir)) {
        DOS_RecordError(DERR_NO_PATH);
        return false;
    }
    // The directory stays in the list after the search ends, so the numbers held in DTAs remain
    // valid and several searches can run side by side.
    m_searches.push_back(dir);
    MEM_WriteWord(dta.Base() + STATE_SEARCH, uint16_t(m_searches.size() - 1));
    MEM_WriteWord(dta.Base() + STATE_NEXT, 0);
    return StoreNextMatch(dta);
}

bool MemoryDrive::SearchNext(const GuestDta& dta)
{
    return StoreNextMatch(dta);
}

// Builds the listing anew on each call and skips the entries already looked at. The stored index
// counts entries that did not match, too: with A.TXT, B.DAT and C.TXT and the pattern *.TXT, the
// first call stores 1, the second passes over B.DAT and stores 3, and the third finds nothing.
bool MemoryDrive::StoreNextMatch(const GuestDta& dta)
{
    const uint16_t search = MEM_ReadWord(dta.Base() + STATE_SEARCH);
    uint16_t next = MEM_ReadWord(dta.Base() + STATE_NEXT);
    if (search >= m_searches.size()) {
        DOS_RecordError(DERR_NO_MORE_FILES);
        return false;
    }
    uint8_t mask = 0;
    char pattern[DTA_NAME_SIZE];
    dta.ReadSearchParameters(mask, pattern);
    // The listing: directories and files of the directory, in name order.
    std::map<std::string, uint16_t> listing;
    for (const std::string& other : m_directories) {
        if (ParentOf(other) == m_searches[search])
            listing[BaseOf(other)] = DOS_ATTR_DIRECTORY;
    }
    for (const auto& file : m_files) {
        if (ParentOf(file.first) == m_searches[search])
            listing[BaseOf(file.first)] = file.second->attributes;
    }
    uint16_t index = 0;
    for (const auto& item : listing) {
        if (index++ < next)
            continue;
        const uint16_t hidden = DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM;
        // An entry with one of these attributes is listed only if the mask has that bit too: a
        // hidden file stays out when the mask asks just for directories. Read-only and archive do
        // not affect the choice.
        if ((item.second & hidden & ~mask) || !DOS_MatchWildcard(item.first.c_str(), pattern))
            continue;
        MEM_WriteWord(dta.Base() + STATE_NEXT, index);
        const std::string path
            = m_searches[search].empty() ? item.first : m_searches[search] + "\\" + item.first;
        // A directory has no entry in the file map, so its size, date and time are stored as 0.
        const Entry* file = Find(path);
        dta.StoreResult(item.first.c_str(), file ? uint32_t(file->data.size()) : 0,
            file ? file->date : 0, file ? file->time : 0, uint8_t(item.second));
        return true;
    }
    MEM_WriteWord(dta.Base() + STATE_NEXT, index);
    DOS_RecordError(DERR_NO_MORE_FILES);
    return false;
}

bool MemoryDrive::GetAttributes(const char* name, uint16_t& attributes)
{
    if (m_directories.count(name)) {
        attributes = DOS_ATTR_DIRECTORY;
        return true;
    }
    const Entry* file = Find(name);
    if (!file)
        return false;
    attributes = file->attributes;
    return true;
}

bool MemoryDrive::RenameEntry(const char* old_name, const char* new_name)
{
    const auto found = m_files.find(old_name);
    // Only files are looked up, so renaming a directory fails. A file already at the new name is
    // replaced.
    if (found == m_files.end() || !ParentExists(new_name))
        return false;
    auto entry = found->second;
    m_files.erase(found);
    m_files[new_name] = entry;
    return true;
}

bool MemoryDrive::QuerySpace(uint16_t& bytes_per_sector, uint8_t& sectors_per_cluster,
    uint16_t& total_clusters, uint16_t& free_clusters)
{
    // A cluster is 512 * 4 = 2048 bytes, so the drive reports 4,096,000 bytes in all and 3,072,000
    // free, whatever it holds.
    bytes_per_sector = 512;
    sectors_per_cluster = 4;
    total_clusters = 2000;
    free_clusters = 1500;
    return true;
}

bool MemoryDrive::Exists(const char* name)
{
    // A directory's name gives false here, because only files are looked up.
    return Find(name) != nullptr;
}

bool MemoryDrive::StatFile(const char* name, FileStatBlock& stat)
{
    const Entry* file = Find(name);
    if (!file)
        return false;
    stat.size = uint32_t(file->data.size());
    stat.time = file->time;
    stat.date = file->date;
    stat.attributes = file->attributes;
    return true;
}
