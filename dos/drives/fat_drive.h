// dos/drives/fat_drive.h -- a FAT12, FAT16 or FAT32 file system inside a raw
// floppy or hard-disk image, as a DOS drive (IMGMOUNT), and its files.
//
// The layout is Microsoft's FAT specification ("FAT: General Overview of
// On-Disk Format", 1.03): boot sector and BPB, allocation tables, the fixed
// root directory of FAT12/16 (a cluster chain on FAT32), data clusters from 2.
// The type follows from the cluster count alone, as that document prescribes.
// Everything read from the image is checked before it is used as a size, a
// divisor or an index: a boot sector that does not describe a volume inside
// the image is refused. A chain ends, as fsck.fat ends it, at a link to a
// free cluster, a reserved or bad value or a cluster past the end, and after
// as many steps as there are clusters; the first time the drive meets such a
// link it writes an end-of-chain mark in its place, so no later allocation is
// threaded into the damaged chain. The whole table is checked that way, and
// its free clusters counted, before the first allocation. Changes go to the
// image at once: each allocation-table change to every copy, directory
// sectors and file data sector by sector, the FAT32 FSInfo counts at the end
// of each call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bios/disk_image.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/dos_file.h"
#include "dos/dta.h"

// A directory entry (FAT specification, section 6).
struct [[gnu::packed]] FatDirEntry {
    char name[8];          // 00h blank-padded; E5h deleted, 00h end of the directory
    char extension[3];     // 08h
    uint8_t attributes;    // 0Bh
    uint8_t reserved[2];   // 0Ch
    uint16_t create_time;  // 0Eh
    uint16_t create_date;  // 10h
    uint16_t access_date;  // 12h
    uint16_t cluster_high; // 14h FAT32 only
    uint16_t write_time;   // 16h
    uint16_t write_date;   // 18h
    uint16_t cluster_low;  // 1Ah
    uint32_t size;         // 1Ch
};
static_assert(sizeof(FatDirEntry) == 32);
static_assert(
    offsetof(FatDirEntry, attributes) == 0x0B && offsetof(FatDirEntry, create_time) == 0x0E);
static_assert(
    offsetof(FatDirEntry, cluster_high) == 0x14 && offsetof(FatDirEntry, write_time) == 0x16);
static_assert(offsetof(FatDirEntry, cluster_low) == 0x1A && offsetof(FatDirEntry, size) == 0x1C);

enum class FatType : uint8_t { Fat12 = 0, Fat16 = 1, Fat32 = 2 };

// 11 blanks with the name in front and the part after a '.' from position 8;
// characters beyond the 11 are dropped.
void FAT_PackName(const char* name, char packed[11]);
// The checksum of an 8.3 name that its long-name entries carry.
uint8_t FAT_NameChecksum(const char packed[11]);

class fatFile;

// The drive keeps directory sectors, a window on the allocation table and
// hints that are true only for what it wrote itself; a write to the same
// image file by anyone else (int 13h, BOOT, another drive letter) shows in
// the image's write count, and all of them are forgotten.
class fatDrive : public DOS_Drive {
public:
    // The four numbers describe a hard-disk image; a floppy image has its
    // geometry from its size. `mounted` tells whether the image holds a
    // usable volume.
    fatDrive(const char* image_path, uint32_t bytes_per_sector, uint32_t sectors_per_track,
        uint32_t heads, uint32_t cylinders);
    ~fatDrive() override;

    bool OpenFile(DOS_File*& file, const char* name, uint32_t open_mode) override;
    bool CreateNewFile(DOS_File*& file, const char* name, uint16_t attributes) override;
    bool RemoveFile(const char* name) override;
    bool DeleteDir(const char* dir) override;
    bool CreateDir(const char* dir) override;
    bool IsDirectory(const char* dir) override;
    bool SearchFirst(const char* dir, const GuestDta& dta, bool fcb_search) override;
    bool SearchNext(const GuestDta& dta) override;
    bool GetAttributes(const char* name, uint16_t& attributes) override;
    bool RenameEntry(const char* old_name, const char* new_name) override;
    bool QuerySpace(uint16_t& bytes_per_sector, uint8_t& sectors_per_cluster,
        uint16_t& total_clusters, uint16_t& free_clusters) override;
    bool Exists(const char* name) override;
    bool StatFile(const char* name, FileStatBlock& stat) override;
    uint8_t MediaDescriptor() override;
    bool IsNetworkDrive() override;
    bool IsRemovableMedia() override;
    int Detach() override;
    // Also forgets the sectors it keeps, for when the image changed beneath
    // it (int 13h writes through the same image, a disk swap).
    void FlushCache() override;

    // The image, shared with the BIOS slots and swap list that may hold it.
    const std::shared_ptr<DiskImage>& Image() const { return m_image; }
    FatType Type() const { return m_type; }
    uint32_t ClusterCount() const { return m_cluster_count; }
    uint32_t PartitionOffset() const { return m_partition_offset; }

    bool mounted = false;

private:
    friend class fatFile;

    // A search over one directory; index is the next entry to look at.
    struct Search {
        uint32_t dir_cluster = 0; // 0 = the root
        uint32_t index = 0;
        uint8_t mask = 0;
        char pattern[DTA_NAME_SIZE] = {};
    };

    bool ReadBootSector(
        uint32_t bytes_per_sector, uint32_t sectors_per_track, uint32_t heads, uint32_t cylinders);
    bool ReadSector(uint32_t sector, uint8_t* data);
    // Writes go through here, so the directory sectors kept below stay true.
    bool WriteSector(uint32_t sector, const uint8_t* data) { return WriteSectors(sector, 1, data); }
    bool WriteSectors(uint32_t first, uint32_t count, const uint8_t* data);
    // Forgets everything kept when the image was written by anyone else
    // since the drive last looked.
    void Revalidate()
    {
        if (m_image->WriteCount() != m_writes_seen)
            Forget();
    }
    void Forget();
    // A directory sector, read once while searches step through it again
    // and again; the number comes from DirectorySector.
    const uint8_t* DirectoryBuffer(uint32_t sector);

    bool ValidCluster(uint32_t cluster) const
    {
        return cluster >= 2 && cluster <= m_cluster_count + 1;
    }
    uint32_t FirstCluster(const FatDirEntry& entry) const;
    void SetFirstCluster(FatDirEntry& entry, uint32_t cluster) const;
    // The next cluster of a chain, or 0 at its end; a link that is no end
    // marker and leads to no cluster of the chain is mended first.
    uint32_t NextCluster(uint32_t cluster);
    bool EndMarker(uint32_t value) const;
    uint32_t BadMarker() const;
    // Whether the link `value` read at a cluster goes on to a cluster in use.
    bool GoodLink(uint32_t value);
    uint32_t ReadFatEntry(uint32_t cluster);
    void WriteFatEntry(uint32_t cluster, uint32_t value);
    void MarkEndOfChain(uint32_t cluster);
    uint32_t FindFreeCluster();
    // Reads the whole table once: mends every damaged link (into a free
    // cluster, a reserved or bad value, past the end, or closing a loop) and
    // counts the free clusters.
    void CheckAllocationTable();
    // The FAT32 FSInfo sector's free count and next-free hint, made true.
    void SyncFsInfo();
    // Calls that change the table end with the FSInfo counts made true.
    struct FsInfoSync {
        fatDrive& drive;
        ~FsInfoSync() { drive.SyncFsInfo(); }
    };
    // A free cluster linked behind `last` (0: a new chain), zeroed for a
    // directory (its entries end where the zeros begin); 0 when the disk is
    // full. A file's new cluster is not zeroed: its data is written over it,
    // and bytes past the file's end are never read.
    uint32_t AppendCluster(uint32_t last, bool zero);
    void FreeChain(uint32_t start);
    void ZeroCluster(uint32_t cluster);
    uint32_t ClusterSector(uint32_t cluster) const;
    // The sector of entry `index` of a directory, 0 when the directory has
    // none there; with `grow`, a subdirectory's chain grows to hold it.
    uint32_t DirectorySector(uint32_t dir_cluster, uint32_t index, bool grow);
    bool ReadDirectoryEntry(uint32_t dir_cluster, uint32_t index, FatDirEntry& entry);
    bool WriteDirectoryEntry(uint32_t dir_cluster, uint32_t index, const FatDirEntry& entry);
    // The entry in the first free place (a subdirectory grows for it).
    bool PlaceDirectoryEntry(uint32_t dir_cluster, const FatDirEntry& entry, uint32_t& index);
    // Marks the entry deleted, with the long-name entries in front of it that
    // belong to it.
    bool DeleteDirectoryEntry(uint32_t dir_cluster, uint32_t index);
    // The next match of the search; records DERR_NO_MORE_FILES at the end.
    bool ScanDirectory(
        Search& search, FatDirEntry& entry, uint32_t& found_index, std::string& name);
    bool FindDirectoryCluster(const char* path, uint32_t& cluster, bool parent);
    bool FindFileEntry(
        const char* path, FatDirEntry& entry, uint32_t& dir_cluster, uint32_t& index);
    // A new file object on entry `index` of the directory, opened with these
    // flags.
    DOS_File* OpenEntry(
        const FatDirEntry& entry, uint32_t dir_cluster, uint32_t index, uint32_t open_flags);
    // The entry of the last component whose packed name equals it, searched
    // in the given directory with any attributes.
    bool FindNamedEntry(
        uint32_t dir_cluster, const char* component, FatDirEntry& entry, uint32_t& index);
    bool StoreDtaResult(const GuestDta& dta, Search& search);

    std::shared_ptr<DiskImage> m_image;
    uint8_t m_boot[512] = {};
    FatType m_type = FatType::Fat12;
    uint32_t m_bytes_per_sector = 512;
    uint32_t m_sectors_per_cluster = 1;
    uint32_t m_reserved_sectors = 0;
    uint32_t m_fat_copies = 0;
    uint32_t m_sectors_per_fat = 0;
    uint32_t m_root_entries = 0;
    uint32_t m_root_cluster = 0;           // FAT32
    uint32_t m_fsinfo_sector = 0;          // FAT32, 0 = none
    uint32_t m_fsinfo_free = FREE_UNKNOWN; // the counts the FSInfo sector holds
    uint32_t m_fsinfo_next = 0;
    uint32_t m_cluster_count = 0;
    uint32_t m_partition_offset = 0;
    uint32_t m_first_data_sector = 0;
    uint32_t m_first_root_sector = 0;
    uint32_t m_next_free_hint = 2;
    // Free clusters, known once the table is checked; 0 until one is freed
    // makes a write to a full disk fail at once.
    static constexpr uint32_t FREE_UNKNOWN = 0xFFFFFFFF;
    uint32_t m_free_clusters = FREE_UNKNOWN;
    uint64_t m_writes_seen = 0;    // its value when last looked
    uint32_t m_foreign_writes = 0; // times others changed the image
    uint8_t m_fat_window[1024] = {};
    uint32_t m_fat_window_sector = 0xFFFFFFFF;
    uint8_t m_media_byte = 0;
    // Where the last directory walk stopped; any FAT change forgets it.
    struct DirectoryWalk {
        uint32_t start = 0;
        uint32_t cluster = 0;
        uint32_t steps = 0;
    };
    DirectoryWalk m_walk;
    // The first entry of a directory that may be free.
    struct PlaceHint {
        bool valid = false;
        uint32_t dir_cluster = 0;
        uint32_t index = 0;
    };
    PlaceHint m_place_hint;
    // Directory sectors as searches read them, direct-mapped by a
    // multiplicative hash of the number (Knuth's 2654435761): a directory's
    // clusters lie a fixed stride apart between the files written after
    // them, which a plain modulo maps onto the same few places.
    static constexpr uint32_t DIR_CACHE_BITS = 9;
    static constexpr uint32_t DIR_CACHE_SECTORS = 1u << DIR_CACHE_BITS;
    static uint32_t DirCacheSlot(uint32_t sector)
    {
        return (sector * 2654435761u) >> (32 - DIR_CACHE_BITS);
    }
    struct CachedSector {
        uint32_t sector = 0xFFFFFFFF;
        uint8_t data[512];
    };
    std::unique_ptr<CachedSector[]> m_dir_cache;
};

class fatFile : public DOS_File {
public:
    fatFile(uint32_t first_cluster, uint32_t length, fatDrive& drive);

    bool Read(uint8_t* data, uint16_t& size) override;
    bool Write(const uint8_t* data, uint16_t& size) override;
    bool Seek(uint32_t& position, uint32_t origin) override;
    bool Close() override;
    uint16_t DeviceInfoWord() override;
    bool RefreshTimestamp() override;

    uint32_t first_cluster = 0;
    uint32_t position = 0;
    uint32_t length = 0;
    uint32_t dir_cluster = 0;
    uint32_t entry_index = 0;

private:
    // The sector that holds byte `at`, 0 when the chain ends before it; with
    // `grow` the chain is extended to reach it. Walks on from the cluster it
    // found last, so a file read or written in order never walks its chain
    // from the start.
    uint32_t LocateSector(uint32_t at, bool grow);
    bool Load(uint32_t at, bool grow, bool read_contents);
    uint32_t WholeSectors(uint32_t bytes, bool grow);
    // Bytes from `data` (zeros when null) at the position; the number that
    // fit on the disk.
    uint32_t Put(const uint8_t* data, uint32_t count);
    void Truncate();
    // Forgets the sector and chain place kept when the image changed
    // beneath the file.
    void Revalidate();
    void UpdateEntry(bool stamp);

    fatDrive& m_drive;
    uint32_t m_current_sector = 0;
    uint32_t m_offset = 0; // in the current sector
    bool m_loaded = false;
    bool m_dirty = false;
    bool m_written = false; // since the last close: the date is stamped then
    uint64_t m_writes_seen = 0;
    uint32_t m_foreign_seen = 0;
    uint32_t m_hint_cluster = 0; // a cluster of the chain and its place in it
    uint32_t m_hint_index = 0;
    uint8_t m_buffer[512] = {};
};
