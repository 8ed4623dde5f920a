// Disk images: sector offsets are 64-bit, so images beyond 4 GB work, and a
// read never hands back bytes of an earlier transfer.
#include "bios/disk_image.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <utility>

#include "bios/disk_bios.h"
#include "config/host_file.h"
#include "frontend/console.h"

namespace {

// The write count of each host file some image object holds, by device and
// inode; an entry lives as long as one of its objects does.
std::shared_ptr<uint64_t> SharedWriteCount(FILE* file)
{
    struct stat info { };
    // With no file, or one that cannot be queried, the object gets a private count that no other
    // image shares.
    if (!file || fstat(fileno(file), &info) != 0)
        return std::make_shared<uint64_t>(0);
    static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<uint64_t>> counts;
    std::weak_ptr<uint64_t>& slot = counts[{info.st_dev, info.st_ino}];
    std::shared_ptr<uint64_t> count = slot.lock();
    if (!count) {
        // The sweep also erases the entry that slot refers to, as its pointer has just proved
        // expired. The new count must therefore be stored by a fresh lookup, not through slot.
        std::erase_if(counts, [](const auto& entry) { return entry.second.expired(); });
        count = std::make_shared<uint64_t>(0);
        counts[{info.st_dev, info.st_ino}] = count;
    }
    return count;
}

} // namespace

DiskImage::DiskImage(FILE* file, const char* name, uint32_t size_kb, bool is_hard_disk)
    : hard_disk(is_hard_disk)
    , host_file(file)
    , m_writes(SharedWriteCount(file))
{
    // Copying one byte less than the zero-filled array holds keeps a longer name terminated, cut
    // to 511 characters.
    std::strncpy(image_name, name ? name : "", sizeof(image_name) - 1);
    struct stat info { };
    // On failure file_size stays 0, which makes the sector reads and writes below refuse any
    // request.
    if (host_file && fstat(fileno(host_file), &info) == 0 && info.st_size > 0)
        file_size = uint64_t(info.st_size);
    if (hard_disk)
        return;
    // A size_kb of 1441 passes the rows up to 1200 and matches 1440 + 1, giving 80 cylinders, 2
    // heads and 18 sectors. Without a match the image stays inactive and is not counted as a
    // floppy drive.
    for (uint8_t row = 0; floppy_geometry_table[row].size_kb != 0; ++row) {
        const FloppyGeometry& g = floppy_geometry_table[row];
        const bool exact = g.size_kb == size_kb;
        if (!exact && g.size_kb + 1 != size_kb)
            continue;
        if (!exact)
            CONSOLE_PrintLine("ImageLoader: image file with additional data, might not load!");
        floppy_type = row;
        heads = g.heads;
        cylinders = g.cylinders;
        sectors = g.sectors;
        active = true;
        BIOSDISK_AddFloppyToEquipment();
        return;
    }
}

DiskImage::~DiskImage()
{
    if (host_file)
        std::fclose(host_file);
}

uint8_t DiskImage::ReadSectorsLba(uint32_t first, uint32_t count, uint8_t* data)
{
    const size_t bytes = size_t(count) * DISK_SECTOR_SIZE;
    std::memset(data, 0, bytes);
    // Widening before the multiplication matters: sector 8388608 times 512 is 4 GB, which would
    // wrap to 0 in 32 bits.
    const uint64_t offset = uint64_t(first) * sector_size;
    if (!host_file || offset >= file_size)
        return DISK_STATUS_SECTOR_NOT_FOUND;
    // In a file of 1000 bytes, sector 1 starts at 512, so 488 bytes are read and the last 24 keep
    // the zeros set above.
    const size_t wanted = size_t(std::min<uint64_t>(bytes, file_size - offset));
    // A file that shrank beneath the image reads as zeros past its end.
    if (HOST_ReadAt(fileno(host_file), data, wanted, offset) < 0) {
        std::memset(data, 0, bytes);
        return DISK_STATUS_SECTOR_NOT_FOUND;
    }
    return DISK_STATUS_OK;
}

uint8_t DiskImage::ReadSectorLba(uint32_t sector, uint8_t* data)
{
    return ReadSectorsLba(sector, 1, data);
}

uint8_t DiskImage::ReadSectorChs(uint32_t head, uint32_t cylinder, uint32_t sector, uint8_t* data)
{
    // Sectors count from 1, heads and cylinders from 0. With 2 heads and 18 sectors, cylinder 1,
    // head 0, sector 1 is (1 * 2 + 0) * 18 + 1 - 1 = 36.
    return ReadSectorLba((cylinder * heads + head) * sectors + sector - 1, data);
}

uint8_t DiskImage::WriteSectorsLba(uint32_t first, uint32_t count, const uint8_t* data)
{
    const uint64_t offset = uint64_t(first) * sector_size;
    if (!host_file || offset >= file_size)
        return DISK_STATUS_WRITE_FAILED;
    const size_t wanted
        = size_t(std::min<uint64_t>(uint64_t(count) * DISK_SECTOR_SIZE, file_size - offset));
    const size_t done = HOST_WriteAt(fileno(host_file), data, wanted, offset);
    // The count rises once per call, however many sectors went out, so compare it only for change.
    if (done > 0)
        ++*m_writes; // even a part may have changed what readers keep
    return done == wanted ? DISK_STATUS_OK : DISK_STATUS_WRITE_FAILED;
}

uint8_t DiskImage::WriteSectorLba(uint32_t sector, const uint8_t* data)
{
    return WriteSectorsLba(sector, 1, data);
}

uint8_t DiskImage::WriteSectorChs(
    uint32_t head, uint32_t cylinder, uint32_t sector, const uint8_t* data)
{
    return WriteSectorLba((cylinder * heads + head) * sectors + sector - 1, data);
}

// This is what activates a hard disk. Byte offsets use the new sector size, while transfer lengths
// stay in units of DISK_SECTOR_SIZE.
void DiskImage::ChangeGeometry(
    uint32_t new_heads, uint32_t new_cylinders, uint32_t new_sectors, uint32_t new_sector_size)
{
    heads = new_heads;
    cylinders = new_cylinders;
    sectors = new_sectors;
    sector_size = new_sector_size;
    active = true;
}

void DiskImage::QueryGeometry(uint32_t& out_heads, uint32_t& out_cylinders, uint32_t& out_sectors,
    uint32_t& out_sector_size) const
{
    out_heads = heads;
    out_cylinders = cylinders;
    out_sectors = sectors;
    out_sector_size = sector_size;
}

uint8_t DiskImage::BiosDriveType() const
{
    // A 1440 KB floppy has row 8 and answers 4; an unmatched one keeps row 0 and answers 0, like a
    // hard disk.
    return hard_disk ? 0 : floppy_geometry_table[floppy_type].drive_type;
}
