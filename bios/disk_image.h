// bios/disk_image.h -- a raw floppy or hard-disk image on the host, with its
// geometry, read and written by whole 512-byte sectors. The disk BIOS serves
// int 13h from these, the FAT image drive reads its file system through one,
// and one image may be held by several of them at once (shared ownership).
//
// Sectors move with pread and pwrite on the file's descriptor, never through
// a stdio buffer: a sector written is in the host file at once, for every
// other reader of it and across an abrupt end of the program. Every image
// object on the same host file (the same device and inode, however often it
// was opened) shares one write count, so a reader that keeps sectors (the FAT
// drive) sees any write, whichever object made it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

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

// Images hold 512-byte sectors only; every sector buffer is this large.
constexpr uint32_t DISK_SECTOR_SIZE = 512;
// Largest floppy image: a bigger one is a hard disk.
constexpr uint32_t DISK_MAX_FLOPPY_KB = 2880;

// int 13h status bytes (IBM PC AT Technical Reference, fixed disk BIOS).
constexpr uint8_t DISK_STATUS_OK = 0x00;
constexpr uint8_t DISK_STATUS_BAD_COMMAND = 0x01;
constexpr uint8_t DISK_STATUS_SECTOR_NOT_FOUND = 0x04;
constexpr uint8_t DISK_STATUS_WRITE_FAILED = 0x05;
constexpr uint8_t DISK_STATUS_BAD_PARAMETERS = 0x07;
constexpr uint8_t DISK_STATUS_UNDEFINED = 0xFF;

class DiskImage {
public:
    // Takes ownership of the open file (closed with the image). A floppy whose
    // size is one of the table's (or one KB more: trailing bytes) gets that
    // row's geometry and joins the equipment word; a hard disk stays inactive
    // until ChangeGeometry.
    DiskImage(FILE* file, const char* name, uint32_t size_kb, bool is_hard_disk);
    ~DiskImage();
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;

    // One sector into `data` (DISK_SECTOR_SIZE bytes). A sector that starts
    // at or beyond the end of the file reads as zeros and answers
    // DISK_STATUS_SECTOR_NOT_FOUND; one the file only partly holds reads as
    // zeros beyond the end.
    uint8_t ReadSectorLba(uint32_t sector, uint8_t* data);
    // `count` sectors in a row in one host read (or write below), the same
    // way: a file holds whole clusters of them in a row.
    uint8_t ReadSectorsLba(uint32_t first, uint32_t count, uint8_t* data);
    uint8_t ReadSectorChs(uint32_t head, uint32_t cylinder, uint32_t sector, uint8_t* data);
    // One sector from `data`; DISK_STATUS_WRITE_FAILED when it was not
    // written whole (the file never grows beyond its size).
    uint8_t WriteSectorLba(uint32_t sector, const uint8_t* data);
    uint8_t WriteSectorsLba(uint32_t first, uint32_t count, const uint8_t* data);
    uint8_t WriteSectorChs(uint32_t head, uint32_t cylinder, uint32_t sector, const uint8_t* data);

    void ChangeGeometry(
        uint32_t new_heads, uint32_t new_cylinders, uint32_t new_sectors, uint32_t new_sector_size);
    void QueryGeometry(uint32_t& out_heads, uint32_t& out_cylinders, uint32_t& out_sectors,
        uint32_t& out_sector_size) const;
    // The CMOS / int 13h drive type: 0 for a hard disk.
    uint8_t BiosDriveType() const;
    uint32_t SectorBytes() const { return sector_size; }
    uint64_t FileBytes() const { return file_size; }
    // Sectors written to this host file so far, through any image object.
    uint64_t WriteCount() const { return *m_writes; }

    bool hard_disk = false;
    bool active = false;
    FILE* host_file = nullptr;
    char image_name[512] = {};
    uint8_t floppy_type = 0;
    uint32_t sector_size = DISK_SECTOR_SIZE;
    uint32_t heads = 0;
    uint32_t cylinders = 0;
    uint32_t sectors = 0; // per track

private:
    uint64_t file_size = 0;
    std::shared_ptr<uint64_t> m_writes;
};
