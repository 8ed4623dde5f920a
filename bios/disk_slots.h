// bios/disk_slots.h -- the four BIOS disk slots and the part of a disk image
// that the rest of the machine reads: its geometry and its drive type. Slots
// 0 and 1 are the floppy drives A: and B: (BIOS drives 00h and 01h), slots 2
// and 3 the hard disks 80h and 81h; a null slot holds no image.
//
// Until the disk BIOS fills them, every slot stays empty.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frontend/console.h"

// The PC's diskette formats and the CMOS drive type of each (IBM PC AT
// Technical Reference, CMOS byte 10h: 1 = 360 KB, 2 = 1.2 MB, 3 = 720 KB,
// 4 = 1.44 MB, 6 = 2.88 MB). A row of size 0 ends the table.
struct FloppyGeometry {
    uint32_t size_kb;
    uint32_t sectors;
    uint32_t heads;
    uint32_t cylinders;
    uint8_t drive_type;
};
inline constexpr FloppyGeometry floppy_geometry_table[] = {
    {160, 8, 1, 40, 0},
    {180, 9, 1, 40, 0},
    {200, 10, 1, 40, 0},
    {320, 8, 2, 40, 1},
    {360, 9, 2, 40, 1},
    {400, 10, 2, 40, 1},
    {720, 9, 2, 80, 3},
    {1200, 15, 2, 80, 2},
    {1440, 18, 2, 80, 4},
    {2880, 36, 2, 80, 6},
    {0, 0, 0, 0, 0},
};

// A raw floppy or hard-disk image on the host, with its geometry.
class DiskImage {
public:
    // Takes ownership of the open file. A floppy whose size is one of the
    // table's (or one KB more: trailing bytes) gets that row's geometry; a
    // hard disk stays inactive until ChangeGeometry.
    DiskImage(FILE* file, const char* name, uint32_t size_kb, bool is_hard_disk)
        : hard_disk(is_hard_disk)
        , host_file(file)
    {
        std::strncpy(image_name, name ? name : "", sizeof(image_name) - 1);
        if (host_file)
            std::fseek(host_file, 0, SEEK_SET);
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
            return;
        }
    }
    ~DiskImage()
    {
        if (host_file)
            std::fclose(host_file);
    }
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;

    void ChangeGeometry(
        uint32_t new_heads, uint32_t new_cylinders, uint32_t new_sectors, uint32_t new_sector_size)
    {
        heads = new_heads;
        cylinders = new_cylinders;
        sectors = new_sectors;
        sector_size = new_sector_size;
        active = true;
    }

    // The CMOS / INT 13h drive type: 0 for a hard disk.
    uint8_t BiosDriveType() const
    {
        return hard_disk ? 0 : floppy_geometry_table[floppy_type].drive_type;
    }

    bool hard_disk = false;
    bool active = false;
    FILE* host_file = nullptr;
    char image_name[512] = {};
    uint8_t floppy_type = 0;
    uint32_t sector_size = 512;
    uint32_t heads = 0;
    uint32_t cylinders = 0;
    uint32_t sectors = 0; // per track
};

constexpr int BIOS_DISK_SLOTS = 4;
inline DiskImage* biosdisk_slots[BIOS_DISK_SLOTS] = {};
