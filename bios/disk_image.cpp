// Disk images: sector offsets are 64-bit, so images beyond 4 GB work, and a
// read never hands back bytes of an earlier transfer.
#include "bios/disk_image.h"

#include <algorithm>
#include <cstring>

#include "bios/disk_bios.h"
#include "frontend/console.h"

DiskImage::DiskImage(FILE* file, const char* name, uint32_t size_kb, bool is_hard_disk)
    : hard_disk(is_hard_disk)
    , host_file(file)
{
    std::strncpy(image_name, name ? name : "", sizeof(image_name) - 1);
    if (host_file && fseeko(host_file, 0, SEEK_END) == 0) {
        const off_t end = ftello(host_file);
        file_size = end > 0 ? uint64_t(end) : 0;
    }
    if (host_file)
        fseeko(host_file, 0, SEEK_SET);
    if (hard_disk)
        return;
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

bool DiskImage::MoveTo(uint64_t offset, LastAction next)
{
    // C stdio needs a seek between a write and a read on the same stream.
    if (last_action != next || offset != position) {
        if (fseeko(host_file, off_t(offset), SEEK_SET) != 0)
            return false;
        position = offset;
    }
    last_action = next;
    return true;
}

uint8_t DiskImage::ReadSectorLba(uint32_t sector, uint8_t* data)
{
    std::memset(data, 0, DISK_SECTOR_SIZE);
    const uint64_t offset = uint64_t(sector) * sector_size;
    if (!host_file || offset >= file_size)
        return DISK_STATUS_SECTOR_NOT_FOUND;
    if (!MoveTo(offset, LastAction::Read))
        return DISK_STATUS_SECTOR_NOT_FOUND;
    const size_t wanted = size_t(std::min<uint64_t>(DISK_SECTOR_SIZE, file_size - offset));
    const size_t got = std::fread(data, 1, wanted, host_file);
    position = offset + got;
    return DISK_STATUS_OK;
}

uint8_t DiskImage::ReadSectorChs(uint32_t head, uint32_t cylinder, uint32_t sector, uint8_t* data)
{
    return ReadSectorLba((cylinder * heads + head) * sectors + sector - 1, data);
}

uint8_t DiskImage::WriteSectorLba(uint32_t sector, const uint8_t* data)
{
    const uint64_t offset = uint64_t(sector) * sector_size;
    if (!host_file || offset >= file_size)
        return DISK_STATUS_WRITE_FAILED;
    if (!MoveTo(offset, LastAction::Write))
        return DISK_STATUS_WRITE_FAILED;
    const size_t wanted = size_t(std::min<uint64_t>(DISK_SECTOR_SIZE, file_size - offset));
    const size_t put = std::fwrite(data, 1, wanted, host_file);
    position = offset + put;
    return put == 0 ? DISK_STATUS_WRITE_FAILED : DISK_STATUS_OK;
}

uint8_t DiskImage::WriteSectorChs(
    uint32_t head, uint32_t cylinder, uint32_t sector, const uint8_t* data)
{
    return WriteSectorLba((cylinder * heads + head) * sectors + sector - 1, data);
}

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
    return hard_disk ? 0 : floppy_geometry_table[floppy_type].drive_type;
}
