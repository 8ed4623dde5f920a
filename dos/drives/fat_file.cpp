// Files on a FAT image drive: a position along the cluster chain and one
// sector buffer. Each Write call leaves the image complete (data, chain and
// directory entry), so closing has nothing left to write.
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
    const uint32_t wanted = size;
    size = 0;
    uint32_t done = 0;
    while (done < wanted && position < length) {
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
    return true;
}

bool fatFile::Write(const uint8_t* data, uint16_t& size)
{
    const uint32_t access = open_flags & 0x0F;
    if (access == DOS_OPEN_READ || access == DOS_OPEN_READ_NO_MODIFY) {
        DOS_RecordError(DERR_ACCESS);
        return false;
    }
    const uint32_t wanted = size;
    if (wanted == 0)
        Truncate();
    uint32_t done = 0;
    while (done < wanted) {
        const uint32_t in_sector = position % DISK_SECTOR_SIZE;
        const uint32_t n = std::min(wanted - done, DISK_SECTOR_SIZE - in_sector);
        if (!m_loaded) {
            // A sector written whole, or one past the end of the file, needs
            // nothing of what the image holds there.
            const bool whole = n == DISK_SECTOR_SIZE || position - in_sector >= length;
            if (!Load(position, true, !whole))
                break; // the disk is full
            if (whole)
                std::memset(m_buffer, 0, sizeof(m_buffer));
        }
        std::memcpy(m_buffer + m_offset, data + done, n);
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
    size = uint16_t(done);

    FatDirEntry entry;
    if (m_drive.ReadDirectoryEntry(dir_cluster, entry_index, entry)) {
        entry.size = length;
        m_drive.SetFirstCluster(entry, first_cluster);
        m_drive.WriteDirectoryEntry(dir_cluster, entry_index, entry);
    }
    return true;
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
    target = std::clamp<int64_t>(target, 0, length);
    position = uint32_t(target);
    Load(position, false, true);
    pos = position;
    return true;
}

bool fatFile::Close()
{
    return false;
}

uint16_t fatFile::DeviceInfoWord()
{
    return 0;
}

bool fatFile::RefreshTimestamp()
{
    return true;
}
