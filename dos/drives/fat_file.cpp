// Files on a FAT image drive: a position along the cluster chain and one
// sector buffer. Each Write call leaves the image complete (data, chain and
// directory entry), so closing has only the date of the last write to stamp.
#include <algorithm>
#include <cstring>

#include "bios/disk_image.h"
#include "dos/dos.h"
#include "dos/drives/fat_drive.h"

fatFile::fatFile(uint32_t first, uint32_t file_length, fatDrive& drive)
    : first_cluster(first)
    , length(file_length)
    , m_drive(drive)
{
    if (length != 0)
        Load(0, false, true);
    m_writes_seen = drive.m_image->WriteCount();
    m_foreign_seen = drive.m_foreign_writes;
}

void fatFile::Revalidate()
{
    m_drive.Revalidate();
    if (m_drive.m_foreign_writes != m_foreign_seen) {
        m_foreign_seen = m_drive.m_foreign_writes;
        m_hint_cluster = 0;
    }
    if (m_drive.m_image->WriteCount() != m_writes_seen)
        m_loaded = false;
}

uint32_t fatFile::LocateSector(uint32_t at, bool grow)
{
    const uint32_t per_cluster = m_drive.m_sectors_per_cluster;
    const uint32_t in_file = at / DISK_SECTOR_SIZE;
    const uint32_t wanted = in_file / per_cluster;
    // No chain holds more clusters than the volume.
    if (wanted >= m_drive.m_cluster_count)
        return 0;
    if (first_cluster == 0) {
        if (!grow)
            return 0;
        first_cluster = m_drive.AppendCluster(0, false);
        if (first_cluster == 0)
            return 0;
        m_hint_cluster = 0;
    }
    if (!m_drive.ValidCluster(first_cluster))
        return 0;
    if (m_hint_cluster == 0 || m_hint_index > wanted) {
        m_hint_cluster = first_cluster;
        m_hint_index = 0;
    }
    while (m_hint_index < wanted) {
        uint32_t next = m_drive.NextCluster(m_hint_cluster);
        if (next == 0 && grow)
            next = m_drive.AppendCluster(m_hint_cluster, false);
        if (next == 0)
            return 0;
        m_hint_cluster = next;
        ++m_hint_index;
    }
    return m_drive.ClusterSector(m_hint_cluster) + in_file % per_cluster;
}

// Whole sectors from the position to move straight between the image and
// the caller, as many as `bytes` holds in a row of the current cluster; 0
// (then the sector buffer serves) inside a sector or for less than two.
// The first of them is m_current_sector.
uint32_t fatFile::WholeSectors(uint32_t bytes, bool grow)
{
    if (m_loaded || position % DISK_SECTOR_SIZE != 0 || bytes < 2 * DISK_SECTOR_SIZE)
        return 0;
    const uint32_t per_cluster = m_drive.m_sectors_per_cluster;
    const uint32_t in_cluster = position / DISK_SECTOR_SIZE % per_cluster;
    const uint32_t run = std::min(bytes / DISK_SECTOR_SIZE, per_cluster - in_cluster);
    if (run < 2)
        return 0;
    m_current_sector = LocateSector(position, grow);
    return m_current_sector == 0 ? 0 : run;
}

bool fatFile::Load(uint32_t at, bool grow, bool read_contents)
{
    m_loaded = false;
    const uint32_t sector = LocateSector(at, grow);
    if (sector == 0)
        return false;
    if (read_contents)
        m_drive.ReadSector(sector, m_buffer);
    m_current_sector = sector;
    m_offset = at % DISK_SECTOR_SIZE;
    m_loaded = true;
    return true;
}

bool fatFile::Read(uint8_t* data, uint16_t& size)
{
    if ((open_flags & 0x0F) == DOS_OPEN_WRITE) {
        DOS_RecordError(DERR_ACCESS);
        return false;
    }
    Revalidate();
    const uint32_t wanted = size;
    size = 0;
    uint32_t done = 0;
    while (done < wanted && position < length) {
        const uint32_t run = WholeSectors(std::min(wanted - done, length - position), false);
        if (run != 0) {
            m_drive.m_image->ReadSectorsLba(m_current_sector, run, data + done);
            done += run * DISK_SECTOR_SIZE;
            position += run * DISK_SECTOR_SIZE;
            continue;
        }
        if (!m_loaded && !Load(position, false, true))
            break;
        const uint32_t n
            = std::min({wanted - done, DISK_SECTOR_SIZE - m_offset, length - position});
        std::memcpy(data + done, m_buffer + m_offset, n);
        done += n;
        position += n;
        m_offset += n;
        if (m_offset == DISK_SECTOR_SIZE)
            m_loaded = false;
    }
    size = uint16_t(done);
    m_writes_seen = m_drive.m_image->WriteCount();
    return true;
}

bool fatFile::Write(const uint8_t* data, uint16_t& size)
{
    const uint32_t access = open_flags & 0x0F;
    if (access == DOS_OPEN_READ || access == DOS_OPEN_READ_NO_MODIFY) {
        DOS_RecordError(DERR_ACCESS);
        return false;
    }
    Revalidate();
    const fatDrive::FsInfoSync sync {m_drive};
    const uint32_t wanted = size;
    size = 0;
    m_written = true;
    if (wanted == 0)
        Truncate();
    // A position past the end (a seek there) is reached through zeros, as
    // DOS fills the gap; a write of no bytes there extends the file so far.
    bool reached = true;
    if (position > length) {
        const uint32_t target = position;
        const uint32_t gap = target - length;
        position = length;
        m_loaded = false;
        reached = Put(nullptr, gap) == gap;
        position = target;
        m_loaded = false;
    }
    if (reached)
        size = uint16_t(Put(data, wanted));
    UpdateEntry(false);
    m_writes_seen = m_drive.m_image->WriteCount();
    return true;
}

uint32_t fatFile::Put(const uint8_t* data, uint32_t count)
{
    static const uint8_t zeros[DISK_SECTOR_SIZE] = {};
    uint32_t done = 0;
    while (done < count) {
        const uint32_t run = data ? WholeSectors(count - done, true) : 0;
        if (run != 0) {
            m_drive.WriteSectors(m_current_sector, run, data + done);
            done += run * DISK_SECTOR_SIZE;
            position += run * DISK_SECTOR_SIZE;
            length = std::max(length, position);
            continue;
        }
        const uint32_t in_sector = position % DISK_SECTOR_SIZE;
        const uint32_t n = std::min(count - done, DISK_SECTOR_SIZE - in_sector);
        if (!m_loaded) {
            // A sector written whole, or one past the end of the file, needs
            // nothing of what the image holds there.
            const bool whole = n == DISK_SECTOR_SIZE || position - in_sector >= length;
            if (!Load(position, true, !whole))
                break; // the disk is full
            if (whole)
                std::memset(m_buffer, 0, sizeof(m_buffer));
        }
        std::memcpy(m_buffer + m_offset, data ? data + done : zeros, n);
        m_dirty = true;
        done += n;
        position += n;
        m_offset += n;
        length = std::max(length, position);
        if (m_offset == DISK_SECTOR_SIZE) {
            m_drive.WriteSector(m_current_sector, m_buffer);
            m_dirty = false;
            m_loaded = false;
        }
    }
    if (m_dirty && m_loaded)
        m_drive.WriteSector(m_current_sector, m_buffer);
    m_dirty = false;
    return done;
}

// The entry's size and first cluster follow every write; the date and time
// of the moment go in when the file is closed (as DOS commits a written
// file).
void fatFile::UpdateEntry(bool stamp)
{
    FatDirEntry entry;
    if (!m_drive.ReadDirectoryEntry(dir_cluster, entry_index, entry)
        || uint8_t(entry.name[0]) == 0xE5)
        return; // removed while open: the place may be another file's now
    entry.size = length;
    m_drive.SetFirstCluster(entry, first_cluster);
    if (stamp) {
        DOS_PackedNow(date, time);
        entry.write_date = date;
        entry.write_time = time;
    }
    m_drive.WriteDirectoryEntry(dir_cluster, entry_index, entry);
}

// A write of no bytes ends the file at its position (MS-DOS Programmer's
// Reference, int 21h AH=40h with CX = 0); the clusters past it go back.
void fatFile::Truncate()
{
    if (position >= length)
        return;
    length = position;
    m_loaded = false;
    m_hint_cluster = 0;
    if (position == 0) {
        if (first_cluster != 0)
            m_drive.FreeChain(first_cluster);
        first_cluster = 0;
        return;
    }
    const uint32_t last = (position - 1) / DISK_SECTOR_SIZE / m_drive.m_sectors_per_cluster;
    uint32_t cluster = first_cluster;
    for (uint32_t step = 0; step < last && cluster != 0; ++step)
        cluster = m_drive.NextCluster(cluster);
    if (!m_drive.ValidCluster(cluster))
        return;
    const uint32_t rest = m_drive.NextCluster(cluster);
    m_drive.MarkEndOfChain(cluster);
    if (rest != 0)
        m_drive.FreeChain(rest);
}

bool fatFile::Seek(uint32_t& pos, uint32_t origin)
{
    const int64_t offset = int32_t(pos);
    int64_t target = 0;
    switch (origin) {
    case DOS_SEEK_SET:
        target = offset;
        break;
    case DOS_SEEK_CUR:
        target = int64_t(position) + offset;
        break;
    case DOS_SEEK_END:
        target = int64_t(length) + offset;
        break;
    default:
        break;
    }
    // Past the end is a place a write may extend the file to; before the
    // start is the start.
    Revalidate();
    position = uint32_t(std::clamp<int64_t>(target, 0, UINT32_MAX));
    if (position < length)
        Load(position, false, true);
    else
        m_loaded = false;
    m_writes_seen = m_drive.m_image->WriteCount();
    pos = position;
    return true;
}

bool fatFile::Close()
{
    if (m_written) {
        m_written = false;
        Revalidate();
        UpdateEntry(true);
        m_writes_seen = m_drive.m_image->WriteCount();
    }
    return true;
}

uint16_t fatFile::DeviceInfoWord()
{
    return 0;
}

bool fatFile::RefreshTimestamp()
{
    return true;
}
