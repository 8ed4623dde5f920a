// A host folder as a DOS drive. Every host path comes from the drive's
// directory cache and is opened beneath the folder's descriptor one name at a
// time (HostFolder); creation, removal and renaming use the *at calls on the
// descriptor of the folder holding the name, and the fstat of what was opened
// decides what it is. No host name is looked up twice, so a folder that
// changes meanwhile cannot lead a call outside it.
//
// Not emulated: host file attributes (hidden, system and read-only bits are
// neither reported nor set), and the free space of the host's file system.
#include "dos/drives/local_drive.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "config/host_folder.h"
#include "config/string_util.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/dta.h"
#include "frontend/console.h"
#include "machine/io_ports.h"

namespace {

constexpr uint32_t ACCESS_MODE_MASK = 0x0F;
// The date and time a search reports for a host time that does not convert.
constexpr uint16_t UNKNOWN_DATE = 4;
constexpr uint16_t UNKNOWN_TIME = 6;
// The master 8259's interrupt mask register (port 21h) and its IRQ 2 bit,
// the cascade input from the slave controller.
constexpr uint32_t PIC_MASTER_MASK_PORT = 0x21;
constexpr uint8_t IRQ2_MASK_BIT = 0x04;

bool Fail(DosError code)
{
    DOS_RecordError(code);
    return false;
}

bool IsDots(const char* name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

FILE* OpenStream(int fd, const char* mode)
{
    if (fd < 0)
        return nullptr;
    FILE* stream = fdopen(fd, mode);
    if (!stream)
        close(fd);
    return stream;
}

// fread and fwrite stop where a signal interrupts the host call (a network or
// FUSE folder), with the stream's error set; the transfer goes on from there,
// so that the guest never takes a short count for the end of the file or a
// full disk.
template <typename Transfer> size_t WholeTransfer(FILE* stream, size_t size, Transfer transfer)
{
    size_t done = 0;
    while (done < size) {
        done += transfer(done);
        if (done == size || !ferror(stream) || errno != EINTR)
            break;
        clearerr(stream);
    }
    clearerr(stream);
    return done;
}

} // namespace

bool DOS_HostTimeToDos(time_t host_time, uint16_t& date, uint16_t& time)
{
    struct tm local { };
    if (!localtime_r(&host_time, &local))
        return false;
    // Each word is taken modulo 65536, years before 1980 included.
    time = uint16_t((uint32_t(local.tm_hour) << 11) | (uint32_t(local.tm_min) << 5)
        | uint32_t(local.tm_sec / 2));
    date = uint16_t((uint32_t(local.tm_year + 1900 - 1980) << 9) | (uint32_t(local.tm_mon + 1) << 5)
        | uint32_t(local.tm_mday));
    return true;
}

localDrive::localDrive(const char* base, uint16_t bytes_per_sector, uint8_t sectors_per_cluster,
    uint16_t total_clusters, uint16_t free_clusters, uint8_t media_id)
    : m_base(base)
    , m_folder(base)
    , m_search_dirs(DIRCACHE_SEARCHES)
    , m_bytes_per_sector(bytes_per_sector)
    , m_sectors_per_cluster(sectors_per_cluster)
    , m_total_clusters(total_clusters)
    , m_free_clusters(free_clusters)
    , m_media_id(media_id)
{
    if (m_base.empty() || m_base.back() != '/')
        m_base += '/';
    std::snprintf(info_text, sizeof(info_text), "local directory %s", m_base.c_str());
    dir_cache.AttachHostBase(m_base);
}

bool localDrive::HostPathOf(const char* dos_path, std::string& host)
{
    return dir_cache.LookupHostPath(m_base + dos_path, host);
}

std::string localDrive::Beneath(const std::string& host) const
{
    // The cache builds every host path on the base; the base itself comes
    // without its '/'.
    return host.size() > m_base.size() ? host.substr(m_base.size()) : std::string();
}

int localDrive::OpenBeneath(const std::string& host, int flags, mode_t mode) const
{
    return m_folder.Open(Beneath(host), flags, mode);
}

localDrive::HostPlace localDrive::Locate(const std::string& host, struct stat* info) const
{
    struct stat own;
    struct stat* status = info ? info : &own;
    const HostDescriptor fd(OpenBeneath(host, O_PATH));
    if (fd.IsOpen()) {
        if (fstat(fd.Get(), status) != 0)
            return HostPlace::Refused;
        if (S_ISREG(status->st_mode))
            return HostPlace::File;
        return S_ISDIR(status->st_mode) ? HostPlace::Folder : HostPlace::Refused;
    }
    if (errno != ENOENT)
        return HostPlace::Refused;
    // Not there. A link that leads nowhere is there, though: creating through
    // it would create its target, wherever that is.
    std::string name;
    const HostDescriptor parent(m_folder.OpenParent(Beneath(host), name));
    if (!parent.IsOpen() || fstatat(parent.Get(), name.c_str(), status, AT_SYMLINK_NOFOLLOW) == 0
        || errno != ENOENT)
        return HostPlace::Refused;
    return HostPlace::Missing;
}

void localDrive::FlushWrites(const char* name)
{
    uint8_t index = DOS_DRIVES;
    for (uint8_t i = 0; i < DOS_DRIVES; ++i) {
        if (dos_drive_slots[i] == this) {
            index = i;
            break;
        }
    }
    // Another handle on the same file may still hold written bytes in its
    // stream; they reach the host before this one reads.
    for (DOS_File* open : dos_open_files) {
        if (!open || !open->IsOpen() || open->drive_index != index || !open->NameEquals(name))
            continue;
        if (auto* file = dynamic_cast<localFile*>(open); file && file->WasWrittenLast())
            file->Flush();
    }
}

bool localDrive::OpenFile(DOS_File*& file, const char* name, uint32_t open_mode)
{
    bool writable = false;
    switch (open_mode & ACCESS_MODE_MASK) {
    case DOS_OPEN_READ:
    case DOS_OPEN_READ_NO_MODIFY:
        break;
    case DOS_OPEN_WRITE:
    case DOS_OPEN_READWRITE:
        writable = true;
        break;
    default:
        return Fail(DERR_BAD_ACCESS_MODE);
    }
    std::string host;
    if (!HostPathOf(name, host))
        return false;
    FlushWrites(name);
    FILE* stream
        = OpenStream(OpenFileBeneath(host, writable ? O_RDWR : O_RDONLY), writable ? "rb+" : "rb");
    if (!stream) {
        if (writable && (errno == EACCES || errno == EROFS)) {
            const HostDescriptor readable(OpenFileBeneath(host, O_RDONLY));
            if (readable.IsOpen())
                CONSOLE_PrintLine("Warning: file %s exists and failed to open in write mode.\n"
                                  "Please Remove write-protection",
                    host.c_str());
        }
        return false;
    }
    file = new localFile(name, stream);
    file->open_flags = open_mode;
    return true;
}

bool localDrive::CreateNewFile(DOS_File*& file, const char* name, uint16_t /*attributes*/)
{
    std::string host;
    if (!HostPathOf(name, host))
        return false;
    FILE* stream = nullptr;
    bool created = false;
    switch (Locate(host)) {
    case HostPlace::File: {
        // It exists: it is emptied, and the cache knows it already.
        const int fd = OpenFileBeneath(host, O_RDWR);
        if (fd >= 0 && ftruncate(fd, 0) != 0) {
            close(fd);
            break;
        }
        stream = OpenStream(fd, "rb+");
        break;
    }
    case HostPlace::Missing:
        stream = OpenStream(OpenBeneath(host, O_RDWR | O_CREAT | O_EXCL, 0666), "rb+");
        created = stream != nullptr;
        break;
    case HostPlace::Folder:
    case HostPlace::Refused:
        break;
    }
    if (!stream) {
        CONSOLE_PrintLine("Warning: file creation failed: %s%s", m_base.c_str(), name);
        return false;
    }
    if (created)
        dir_cache.NoteNewFile(m_base + name, true);
    file = new localFile(name, stream);
    file->open_flags = DOS_OPEN_READWRITE;
    return true;
}

bool localDrive::RemoveFile(const char* name)
{
    // An open file can be removed on Linux (it goes when its last handle is
    // closed), so a refused unlink is a matter of permissions, which closing
    // the guest's handles would not change: it is reported as it is.
    std::string host;
    if (!HostPathOf(name, host) || Locate(host) != HostPlace::File || !RemoveBeneath(host, 0))
        return false;
    dir_cache.ForgetAfterDelete(m_base + name, false);
    return true;
}

bool localDrive::DeleteDir(const char* dir)
{
    std::string host;
    if (dir[0] == 0 || !HostPathOf(dir, host) || Locate(host) != HostPlace::Folder
        || !RemoveBeneath(host, AT_REMOVEDIR))
        return false;
    dir_cache.ForgetAfterDelete(m_base + dir, true);
    return true;
}

bool localDrive::CreateDir(const char* dir)
{
    std::string host;
    std::string last;
    if (!HostPathOf(dir, host))
        return false;
    const HostDescriptor parent(m_folder.OpenParent(Beneath(host), last));
    if (!parent.IsOpen() || mkdirat(parent.Get(), last.c_str(), 0755) != 0)
        return false;
    dir_cache.ForgetDirectory(m_base + dir, true);
    return true;
}

bool localDrive::IsDirectory(const char* dir)
{
    std::string host;
    return HostPathOf(dir, host) && Locate(host) == HostPlace::Folder;
}

bool localDrive::StoreLabel(const GuestDta& dta)
{
    dta.StoreResult(dir_cache.Label(), 0, 0, 0, DOS_ATTR_VOLUME);
    return true;
}

bool localDrive::SearchFirst(const char* dir, const GuestDta& dta, bool fcb_search)
{
    std::string path = m_base + dir;
    if (m_media_id == DOS_MEDIA_FLOPPY)
        FlushCache(); // a floppy's folder is read again at every search
    if (dir[0] != 0 && path.back() != '\\')
        path += '\\';
    std::string host;
    uint16_t id = 0;
    if (!dir_cache.LookupHostPath(path, host) || Locate(host) != HostPlace::Folder
        || !dir_cache.BeginSearch(path, id))
        return Fail(DERR_NO_PATH);
    m_search_dirs[id] = path;
    dta.SetSearchStateWord(0, id);

    uint8_t mask = 0;
    char pattern[DTA_NAME_SIZE];
    dta.ReadSearchParameters(mask, pattern);
    const char* label = VolumeLabel();
    if (IsNetworkDrive() && IsRemovableMedia()) {
        if (mask == DOS_ATTR_VOLUME)
            return StoreLabel(dta);
    } else if (mask == DOS_ATTR_VOLUME) {
        if (label[0] == 0)
            return Fail(DERR_NO_MORE_FILES);
        return StoreLabel(dta);
    } else if ((mask & DOS_ATTR_VOLUME) && dir[0] == 0 && !fcb_search && label[0] != 0
        && DOS_MatchWildcard(label, pattern)) {
        // An empty label is no label: "*.*" would otherwise match it.
        return StoreLabel(dta);
    }
    return SearchNext(dta);
}

bool localDrive::SearchNext(const GuestDta& dta)
{
    uint8_t mask = 0;
    char pattern[DTA_NAME_SIZE];
    dta.ReadSearchParameters(mask, pattern);
    const uint16_t id = dta.SearchStateWord(0);
    const DOS_Wildcard wildcard(pattern);
    char name[DOS_SHORT_NAME_SIZE];
    while (dir_cache.NextSearchEntry(id, name)) {
        if (!wildcard.Matches(name))
            continue;
        const std::string& directory = m_search_dirs[id];
        std::string host;
        struct stat info;
        // "." and ".." stand for the search's folder itself.
        if (!dir_cache.LookupHostPath(IsDots(name) ? directory : directory + name, host))
            continue;
        const HostPlace place = Locate(host, &info);
        if (place != HostPlace::File && place != HostPlace::Folder)
            continue;
        uint8_t attributes = DOS_ATTR_ARCHIVE;
        uint32_t size = uint32_t(info.st_size);
        if (S_ISDIR(info.st_mode)) {
            if (!(mask & DOS_ATTR_DIRECTORY))
                continue;
            attributes = DOS_ATTR_DIRECTORY;
            // What a host file system counts for a directory (4096 on ext4,
            // other figures on tmpfs) is no size a DOS volume shows.
            size = 0;
        }
        uint16_t date = UNKNOWN_DATE;
        uint16_t time = UNKNOWN_TIME;
        if (!DOS_HostTimeToDos(info.st_mtime, date, time)) {
            date = UNKNOWN_DATE;
            time = UNKNOWN_TIME;
        }
        UTIL_UpperCString(name);
        dta.StoreResult(name, size, date, time, attributes);
        return true;
    }
    return Fail(DERR_NO_MORE_FILES);
}

bool localDrive::GetAttributes(const char* name, uint16_t& attributes)
{
    std::string host;
    const HostPlace place = HostPathOf(name, host) ? Locate(host) : HostPlace::Refused;
    if (place == HostPlace::File) {
        attributes = DOS_ATTR_ARCHIVE;
        return true;
    }
    if (place == HostPlace::Folder) {
        attributes = DOS_ATTR_ARCHIVE | DOS_ATTR_DIRECTORY;
        return true;
    }
    attributes = 0;
    return false;
}

bool localDrive::RenameEntry(const char* old_name, const char* new_name)
{
    std::string old_host;
    std::string new_host;
    if (old_name[0] == 0 || !HostPathOf(old_name, old_host) || !HostPathOf(new_name, new_host))
        return false;
    const HostPlace from = Locate(old_host);
    std::string old_last;
    std::string new_last;
    const HostDescriptor old_parent(m_folder.OpenParent(Beneath(old_host), old_last));
    const HostDescriptor new_parent(m_folder.OpenParent(Beneath(new_host), new_last));
    // Only onto a free name: a plain rename would silently replace a file there.
    if ((from != HostPlace::File && from != HostPlace::Folder) || !old_parent.IsOpen()
        || !new_parent.IsOpen()
        || renameat2(old_parent.Get(), old_last.c_str(), new_parent.Get(), new_last.c_str(),
               RENAME_NOREPLACE)
            != 0)
        return false;
    dir_cache.ForgetDirectory(m_base + new_name, false);
    // The entry also left the folder it was in, when that is another one.
    const char* old_slash = std::strrchr(old_name, '\\');
    const char* new_slash = std::strrchr(new_name, '\\');
    const std::string old_folder(old_name, old_slash ? size_t(old_slash - old_name) : 0);
    const std::string new_folder(new_name, new_slash ? size_t(new_slash - new_name) : 0);
    if (old_folder != new_folder)
        dir_cache.ForgetDirectory(m_base + old_name, true);
    return true;
}

bool localDrive::QuerySpace(uint16_t& bytes_per_sector, uint8_t& sectors_per_cluster,
    uint16_t& total_clusters, uint16_t& free_clusters)
{
    bytes_per_sector = m_bytes_per_sector;
    sectors_per_cluster = m_sectors_per_cluster;
    total_clusters = m_total_clusters;
    free_clusters = m_free_clusters;
    return true;
}

bool localDrive::Exists(const char* name)
{
    std::string host;
    return HostPathOf(name, host) && Locate(host) == HostPlace::File;
}

bool localDrive::StatFile(const char* name, FileStatBlock& stat)
{
    std::string host;
    struct stat info;
    const HostPlace place = HostPathOf(name, host) ? Locate(host, &info) : HostPlace::Refused;
    if (place != HostPlace::File && place != HostPlace::Folder)
        return false;
    stat.size = uint32_t(info.st_size);
    uint16_t date = 0;
    uint16_t time = 0;
    if (DOS_HostTimeToDos(info.st_mtime, date, time)) {
        stat.date = date;
        stat.time = time;
    }
    return true;
}

uint8_t localDrive::MediaDescriptor()
{
    return m_media_id;
}

bool localDrive::IsNetworkDrive()
{
    return false;
}

bool localDrive::IsRemovableMedia()
{
    return false;
}

int localDrive::Detach()
{
    delete this;
    return DOS_DETACHED;
}

FILE* localDrive::OpenHostFile(const char* dos_path, const char* mode)
{
    std::string host;
    if (!HostPathOf(dos_path, host))
        return nullptr;
    const HostPlace place = Locate(host);
    const bool update = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r':
        if (place != HostPlace::File)
            return nullptr;
        return OpenStream(OpenFileBeneath(host, update ? O_RDWR : O_RDONLY), mode);
    case 'w':
    case 'a': {
        int fd = -1;
        if (place == HostPlace::Missing) {
            fd = OpenBeneath(host, O_RDWR | O_CREAT | O_EXCL, 0666);
            if (fd >= 0)
                dir_cache.NoteNewFile(m_base + dos_path, true);
        } else if (place == HostPlace::File) {
            fd = OpenFileBeneath(host, O_RDWR);
            if (fd >= 0 && mode[0] == 'w' && ftruncate(fd, 0) != 0) {
                close(fd);
                fd = -1;
            }
        }
        if (fd >= 0 && mode[0] == 'a')
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND);
        return OpenStream(fd, mode);
    }
    default:
        return nullptr;
    }
}

int localDrive::OpenFileBeneath(const std::string& host, int flags) const
{
    return m_folder.OpenFile(Beneath(host), flags);
}

bool localDrive::RemoveBeneath(const std::string& host, int flags) const
{
    std::string name;
    const HostDescriptor parent(m_folder.OpenParent(Beneath(host), name));
    return parent.IsOpen() && unlinkat(parent.Get(), name.c_str(), flags) == 0;
}

bool localDrive::ToHostPath(std::string& host, const char* dos_path)
{
    return HostPathOf(dos_path, host) && Locate(host) != HostPlace::Refused;
}

localFile::localFile(const char* name, FILE* stream)
    : m_stream(stream)
{
    attributes = DOS_ATTR_ARCHIVE;
    SetName(name);
    RefreshFromHost();
}

localFile::~localFile()
{
    if (m_stream)
        fclose(m_stream);
}

void localFile::ChangeDirection(LastAction next)
{
    if (m_last_action != LastAction::None && m_last_action != next)
        fseek(m_stream, ftell(m_stream), SEEK_SET);
    m_last_action = next;
}

bool localFile::Read(uint8_t* data, uint16_t& size)
{
    if ((open_flags & ACCESS_MODE_MASK) == DOS_OPEN_WRITE) {
        size = 0;
        return Fail(DERR_ACCESS);
    }
    ChangeDirection(LastAction::Read);
    size = uint16_t(WholeTransfer(
        m_stream, size, [&](size_t done) { return fread(data + done, 1, size - done, m_stream); }));
    // Programs that mask IRQ 2 and rely on DOS's disk reads to undo it (the
    // cascade from the slave controller): the read leaves it unmasked.
    const uint8_t mask = IO_PortReadByte(PIC_MASTER_MASK_PORT);
    if (mask & IRQ2_MASK_BIT)
        IO_PortWriteByte(PIC_MASTER_MASK_PORT, uint8_t(mask & ~IRQ2_MASK_BIT));
    return true;
}

bool localFile::Write(const uint8_t* data, uint16_t& size)
{
    const uint32_t access = open_flags & ACCESS_MODE_MASK;
    if (access == DOS_OPEN_READ || access == DOS_OPEN_READ_NO_MODIFY) {
        size = 0;
        return Fail(DERR_ACCESS);
    }
    ChangeDirection(LastAction::Write);
    if (size == 0) {
        // DOS cuts the file at the current position when asked to write nothing.
        return fflush(m_stream) == 0 && ftruncate(fileno(m_stream), ftell(m_stream)) == 0;
    }
    size = uint16_t(WholeTransfer(m_stream, size,
        [&](size_t done) { return fwrite(data + done, 1, size - done, m_stream); }));
    return true;
}

bool localFile::Seek(uint32_t& position, uint32_t origin)
{
    int whence = SEEK_SET;
    switch (origin) {
    case DOS_SEEK_SET:
        whence = SEEK_SET;
        break;
    case DOS_SEEK_CUR:
        whence = SEEK_CUR;
        break;
    case DOS_SEEK_END:
        whence = SEEK_END;
        break;
    default:
        return false;
    }
    if (fseek(m_stream, long(int32_t(position)), whence) != 0)
        fseek(m_stream, 0, SEEK_END);
    position = uint32_t(ftell(m_stream));
    m_last_action = LastAction::None;
    return true;
}

bool localFile::Close()
{
    // Handles and FCBs share the object; the stream goes with the last one.
    if (ref_count == 1 && m_stream) {
        fclose(m_stream);
        m_stream = nullptr;
        is_open = false;
    }
    return true;
}

uint16_t localFile::DeviceInfoWord()
{
    return read_only_medium ? 0x40 : 0;
}

bool localFile::RefreshTimestamp()
{
    return is_open && RefreshFromHost();
}

bool localFile::RefreshFromHost()
{
    struct stat info { };
    if (!m_stream || fstat(fileno(m_stream), &info) != 0)
        info = {};
    if (!DOS_HostTimeToDos(info.st_mtime, date, time)) {
        time = 1;
        date = 1;
    }
    return true;
}

void localFile::Flush()
{
    fseek(m_stream, ftell(m_stream), SEEK_SET);
    m_last_action = LastAction::None;
}
