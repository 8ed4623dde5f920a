// The FAT image drive: opening the image, reading and checking the boot
// sector, and the allocation table. The boot-sector fields are those of the
// BPB in Microsoft's FAT specification (section 3); the MBR partition entries
// those of the IBM PC fixed-disk layout (1BEh, four entries of 16 bytes).
#include "dos/drives/fat_drive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "bios/disk_image.h"
#include "dos/dos.h"
#include "frontend/console.h"

namespace {

constexpr uint32_t ENTRIES_PER_SECTOR = DISK_SECTOR_SIZE / sizeof(FatDirEntry);
constexpr uint32_t PARTITION_TABLE = 0x1BE;
constexpr uint32_t PARTITION_ENTRY_SIZE = 16;
constexpr uint32_t NO_PARTITION_OFFSET = 63; // one track of 63 sectors

uint16_t Word(const uint8_t* at)
{
    return uint16_t(at[0] | (at[1] << 8));
}
uint32_t Dword(const uint8_t* at)
{
    return uint32_t(Word(at)) | (uint32_t(Word(at + 2)) << 16);
}
void PutWord(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}
void PutDword(uint8_t* at, uint32_t value)
{
    PutWord(at, uint16_t(value));
    PutWord(at + 2, uint16_t(value >> 16));
}

bool PowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// BPB offsets.
constexpr uint32_t BPB_BYTES_PER_SECTOR = 0x0B;
constexpr uint32_t BPB_SECTORS_PER_CLUSTER = 0x0D;
constexpr uint32_t BPB_RESERVED = 0x0E;
constexpr uint32_t BPB_FAT_COPIES = 0x10;
constexpr uint32_t BPB_ROOT_ENTRIES = 0x11;
constexpr uint32_t BPB_TOTAL16 = 0x13;
constexpr uint32_t BPB_MEDIA = 0x15;
constexpr uint32_t BPB_FAT_SIZE16 = 0x16;
constexpr uint32_t BPB_SECTORS_PER_TRACK = 0x18;
constexpr uint32_t BPB_HEADS = 0x1A;
constexpr uint32_t BPB_TOTAL32 = 0x20;
constexpr uint32_t BPB_FAT_SIZE32 = 0x24;
constexpr uint32_t BPB_ROOT_CLUSTER = 0x2C;
constexpr uint32_t BPB_FSINFO = 0x30;
constexpr uint32_t BOOT_SIGNATURE = 0x1FE;

// FSInfo (FAT specification, section 5).
constexpr uint32_t FSINFO_LEAD = 0x41615252;
constexpr uint32_t FSINFO_STRUCT = 0x61417272;
constexpr uint32_t FSINFO_FREE_COUNT = 0x1E8;
constexpr uint32_t FSINFO_NEXT_FREE = 0x1EC;

// Boot sectors of the first PC-DOS diskettes, which carry no BPB: the media
// byte in the first FAT byte tells the format (IBM DOS 2.0 Technical
// Reference, media descriptor byte).
struct EarlyFloppy {
    uint8_t media;
    uint32_t size_kb;
    uint8_t sectors_per_cluster;
    uint16_t root_entries;
    uint16_t total_sectors;
    uint16_t sectors_per_fat;
    uint16_t sectors_per_track;
    uint16_t heads;
};
constexpr EarlyFloppy EARLY_FLOPPIES[] = {
    {0xFE, 160, 1, 64, 320, 1, 8, 1},
    {0xFC, 180, 1, 64, 360, 2, 9, 1},
    {0xFF, 320, 2, 112, 640, 1, 8, 2},
    {0xFD, 360, 2, 112, 720, 2, 9, 2},
};

// Whether sector 0 is itself a boot sector with a BPB (an image made by
// mkfs.fat -C, with no partition table in front of the volume).
bool LooksLikeBootSector(const uint8_t* sector)
{
    const bool jump = sector[0] == 0xEB || sector[0] == 0xE9;
    return jump && Word(sector + BPB_BYTES_PER_SECTOR) == DISK_SECTOR_SIZE
        && PowerOfTwo(sector[BPB_SECTORS_PER_CLUSTER]) && Word(sector + BPB_RESERVED) != 0
        && sector[BPB_FAT_COPIES] != 0;
}

} // namespace

fatDrive::fatDrive(const char* image_path, uint32_t bytes_per_sector, uint32_t sectors_per_track,
    uint32_t heads, uint32_t cylinders)
    : m_dir_cache(std::make_unique<CachedSector[]>(DIR_CACHE_SECTORS))
{
    FILE* file = std::fopen(image_path, "rb+");
    if (!file)
        return;
    struct stat info { };
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return;
    }
    const uint64_t size_kb = uint64_t(info.st_size) / 1024;
    const bool hard_disk = size_kb > DISK_MAX_FLOPPY_KB;
    m_image = std::make_shared<DiskImage>(
        file, image_path, uint32_t(std::min<uint64_t>(size_kb, UINT32_MAX)), hard_disk);
    m_writes_seen = m_image->WriteCount();
    mounted = ReadBootSector(bytes_per_sector, sectors_per_track, heads, cylinders);
    if (!mounted)
        return;
    std::snprintf(info_text, sizeof(info_text), "fatDrive %s", image_path);
}

fatDrive::~fatDrive()
{
    dir_cache.Reset();
}

bool fatDrive::ReadSector(uint32_t sector, uint8_t* data)
{
    return m_image->ReadSectorLba(sector, data) == DISK_STATUS_OK;
}

bool fatDrive::WriteSectors(uint32_t first, uint32_t count, const uint8_t* data)
{
    Revalidate();
    for (uint32_t i = 0; i < count; ++i) {
        CachedSector& cached = m_dir_cache[DirCacheSlot(first + i)];
        if (cached.sector == first + i)
            std::memcpy(cached.data, data + i * DISK_SECTOR_SIZE, DISK_SECTOR_SIZE);
    }
    const bool written = m_image->WriteSectorsLba(first, count, data) == DISK_STATUS_OK;
    m_writes_seen = m_image->WriteCount();
    return written;
}

void fatDrive::Forget()
{
    for (uint32_t i = 0; i < DIR_CACHE_SECTORS; ++i)
        m_dir_cache[i].sector = 0xFFFFFFFF;
    m_fat_window_sector = 0xFFFFFFFF;
    m_walk = {};
    m_place_hint = {};
    m_free_clusters = FREE_UNKNOWN;
    m_fsinfo_free = FREE_UNKNOWN;
    ++m_foreign_writes;
    m_writes_seen = m_image->WriteCount();
}

// Every caller has the sector from DirectorySector, which has looked at the
// image's write count already.
const uint8_t* fatDrive::DirectoryBuffer(uint32_t sector)
{
    CachedSector& cached = m_dir_cache[DirCacheSlot(sector)];
    if (cached.sector != sector) {
        cached.sector = sector;
        ReadSector(sector, cached.data);
    }
    return cached.data;
}

bool fatDrive::ReadBootSector(
    uint32_t bytes_per_sector, uint32_t sectors_per_track, uint32_t heads, uint32_t cylinders)
{
    const uint64_t image_sectors = m_image->FileBytes() / DISK_SECTOR_SIZE;
    uint8_t sector[DISK_SECTOR_SIZE];
    if (m_image->hard_disk) {
        if (bytes_per_sector != DISK_SECTOR_SIZE)
            return false;
        m_image->ChangeGeometry(heads, cylinders, sectors_per_track, bytes_per_sector);
        ReadSector(0, sector);
        if (sector[0x1FE] != 0x55 || sector[0x1FF] != 0xAA)
            CONSOLE_PrintLine("Possibly invalid partition table in disk image.");
        bool found = false;
        for (uint32_t i = 0; i < 4 && !found; ++i) {
            const uint8_t* entry = sector + PARTITION_TABLE + i * PARTITION_ENTRY_SIZE;
            const uint32_t first = Dword(entry + 8);
            // An entry counts when it has sectors, a valid boot flag and a
            // start inside the image: boot code in front of an unpartitioned
            // volume is not a partition table.
            if (Dword(entry + 12) == 0 || (entry[0] != 0x00 && entry[0] != 0x80) || entry[4] == 0
                || first == 0 || first >= image_sectors)
                continue;
            m_partition_offset = first;
            CONSOLE_PrintLine(
                "Using partition %d on drive; skipping %d sectors", int(i), int(first));
            found = true;
        }
        if (!found && LooksLikeBootSector(sector)) {
            m_partition_offset = 0;
        } else if (!found) {
            CONSOLE_PrintLine("No good partiton found in image.");
            m_partition_offset = NO_PARTITION_OFFSET;
        }
    }
    ReadSector(m_partition_offset, m_boot);

    const uint32_t size_kb = uint32_t(m_image->FileBytes() / 1024);
    if ((m_boot[BPB_MEDIA] & 0xF0) != 0xF0 && size_kb <= 360) {
        ReadSector(1, sector);
        for (const EarlyFloppy& early : EARLY_FLOPPIES) {
            if (early.media != sector[0] || early.size_kb != size_kb)
                continue;
            PutWord(m_boot + BPB_BYTES_PER_SECTOR, DISK_SECTOR_SIZE);
            m_boot[BPB_SECTORS_PER_CLUSTER] = early.sectors_per_cluster;
            PutWord(m_boot + BPB_RESERVED, 1);
            m_boot[BPB_FAT_COPIES] = 2;
            PutWord(m_boot + BPB_ROOT_ENTRIES, early.root_entries);
            PutWord(m_boot + BPB_TOTAL16, early.total_sectors);
            m_boot[BPB_MEDIA] = early.media;
            PutWord(m_boot + BPB_FAT_SIZE16, early.sectors_per_fat);
            PutWord(m_boot + BPB_SECTORS_PER_TRACK, early.sectors_per_track);
            PutWord(m_boot + BPB_HEADS, early.heads);
            m_boot[BOOT_SIGNATURE] = 0x55;
            m_boot[BOOT_SIGNATURE + 1] = 0xAA;
            break;
        }
    }
    if (m_boot[BOOT_SIGNATURE] != 0x55 || m_boot[BOOT_SIGNATURE + 1] != 0xAA)
        CONSOLE_PrintLine("Loaded image has no valid magicnumbers at the end!");

    // Every number below sizes an area or divides: each is checked first.
    m_bytes_per_sector = Word(m_boot + BPB_BYTES_PER_SECTOR);
    m_sectors_per_cluster = m_boot[BPB_SECTORS_PER_CLUSTER];
    m_reserved_sectors = Word(m_boot + BPB_RESERVED);
    m_fat_copies = m_boot[BPB_FAT_COPIES];
    m_root_entries = Word(m_boot + BPB_ROOT_ENTRIES);
    m_media_byte = m_boot[BPB_MEDIA];
    const bool fat32_layout = Word(m_boot + BPB_FAT_SIZE16) == 0;
    m_sectors_per_fat
        = fat32_layout ? Dword(m_boot + BPB_FAT_SIZE32) : Word(m_boot + BPB_FAT_SIZE16);
    const uint32_t total16 = Word(m_boot + BPB_TOTAL16);
    const uint64_t total_sectors = total16 ? total16 : Dword(m_boot + BPB_TOTAL32);
    if (m_bytes_per_sector != DISK_SECTOR_SIZE || !PowerOfTwo(m_sectors_per_cluster)
        || m_reserved_sectors == 0 || m_fat_copies == 0 || m_sectors_per_fat == 0)
        return false;
    if (fat32_layout && m_root_entries != 0)
        return false;
    const uint64_t root_sectors
        = (uint64_t(m_root_entries) * sizeof(FatDirEntry) + DISK_SECTOR_SIZE - 1)
        / DISK_SECTOR_SIZE;
    const uint64_t fat_area = m_reserved_sectors + uint64_t(m_fat_copies) * m_sectors_per_fat;
    if (total_sectors <= fat_area + root_sectors
        || m_partition_offset + total_sectors > image_sectors)
        return false;
    const uint64_t clusters = (total_sectors - fat_area - root_sectors) / m_sectors_per_cluster;
    if (clusters == 0 || clusters > 0x0FFFFFF5)
        return false;
    m_cluster_count = uint32_t(clusters);
    m_first_root_sector = uint32_t(m_partition_offset + fat_area);
    m_first_data_sector = uint32_t(m_first_root_sector + root_sectors);

    // The type is the cluster count's (FAT specification, section 3.5); a
    // volume laid out for FAT32 (no 16-bit FAT size) stays FAT32 whatever
    // its count, as the Linux and mtools readers take it.
    if (fat32_layout)
        m_type = FatType::Fat32;
    else if (m_cluster_count < 4085)
        m_type = FatType::Fat12;
    else if (m_cluster_count <= 65524)
        m_type = FatType::Fat16;
    else
        return false; // a FAT32 count in a FAT16 layout has no root cluster
    const uint64_t fat_bits = m_type == FatType::Fat12 ? 12 : m_type == FatType::Fat16 ? 16 : 32;
    if ((uint64_t(m_cluster_count) + 2) * fat_bits
        > uint64_t(m_sectors_per_fat) * DISK_SECTOR_SIZE * 8)
        return false;
    if (m_type == FatType::Fat32) {
        m_root_cluster = Dword(m_boot + BPB_ROOT_CLUSTER) & 0x0FFFFFFF;
        if (!ValidCluster(m_root_cluster))
            return false;
        const uint32_t fsinfo = Word(m_boot + BPB_FSINFO);
        m_fsinfo_sector = fsinfo != 0 && fsinfo < m_reserved_sectors ? fsinfo : 0;
    }
    static const char* const TYPE_NAMES[] = {"FAT12", "FAT16", "FAT32"};
    CONSOLE_PrintLine(
        "Mounted FAT volume is %s with %d clusters", TYPE_NAMES[int(m_type)], int(m_cluster_count));
    return true;
}

uint32_t fatDrive::FirstCluster(const FatDirEntry& entry) const
{
    const uint32_t high = m_type == FatType::Fat32 ? uint32_t(entry.cluster_high) << 16 : 0;
    return high | entry.cluster_low;
}

void fatDrive::SetFirstCluster(FatDirEntry& entry, uint32_t cluster) const
{
    entry.cluster_low = uint16_t(cluster);
    if (m_type == FatType::Fat32)
        entry.cluster_high = uint16_t(cluster >> 16);
}

uint32_t fatDrive::ReadFatEntry(uint32_t cluster)
{
    Revalidate();
    uint32_t offset = 0;
    switch (m_type) {
    case FatType::Fat12:
        offset = cluster + cluster / 2;
        break;
    case FatType::Fat16:
        offset = cluster * 2;
        break;
    case FatType::Fat32:
        offset = cluster * 4;
        break;
    }
    const uint32_t sector = m_partition_offset + m_reserved_sectors + offset / DISK_SECTOR_SIZE;
    const uint32_t at = offset % DISK_SECTOR_SIZE;
    if (sector != m_fat_window_sector) {
        ReadSector(sector, m_fat_window);
        if (m_type == FatType::Fat12)
            ReadSector(sector + 1, m_fat_window + DISK_SECTOR_SIZE);
        m_fat_window_sector = sector;
    }
    switch (m_type) {
    case FatType::Fat12: {
        const uint16_t pair = Word(m_fat_window + at);
        return cluster & 1 ? pair >> 4 : pair & 0x0FFF;
    }
    case FatType::Fat16:
        return Word(m_fat_window + at);
    case FatType::Fat32:
        return Dword(m_fat_window + at) & 0x0FFFFFFF;
    }
    return 0;
}

void fatDrive::WriteFatEntry(uint32_t cluster, uint32_t value)
{
    const uint32_t old = ReadFatEntry(cluster); // also brings its sector into the window
    uint32_t offset = 0;
    switch (m_type) {
    case FatType::Fat12: {
        offset = cluster + cluster / 2;
        uint8_t* at = m_fat_window + offset % DISK_SECTOR_SIZE;
        const uint16_t pair = Word(at);
        PutWord(at,
            cluster & 1 ? uint16_t((pair & 0x000F) | (value << 4))
                        : uint16_t((pair & 0xF000) | (value & 0x0FFF)));
        break;
    }
    case FatType::Fat16:
        offset = cluster * 2;
        PutWord(m_fat_window + offset % DISK_SECTOR_SIZE, uint16_t(value));
        break;
    case FatType::Fat32: {
        offset = cluster * 4;
        uint8_t* at = m_fat_window + offset % DISK_SECTOR_SIZE;
        PutDword(at, (Dword(at) & 0xF0000000) | (value & 0x0FFFFFFF));
        break;
    }
    }
    const uint32_t at = offset % DISK_SECTOR_SIZE;
    for (uint32_t copy = 0; copy < m_fat_copies; ++copy) {
        const uint32_t sector = m_fat_window_sector + copy * m_sectors_per_fat;
        WriteSector(sector, m_fat_window);
        if (m_type == FatType::Fat12 && at == DISK_SECTOR_SIZE - 1)
            WriteSector(sector + 1, m_fat_window + DISK_SECTOR_SIZE);
    }
    m_walk = {};
    if (m_free_clusters != FREE_UNKNOWN) {
        if (old == 0 && value != 0)
            --m_free_clusters;
        else if (old != 0 && value == 0)
            ++m_free_clusters;
    }
}

// The FSInfo sector (FAT specification, section 5) tells other systems the
// free count and where to look for a free cluster; both are rewritten when
// they changed, at the end of each call that changed the table.
void fatDrive::SyncFsInfo()
{
    if (m_fsinfo_sector == 0)
        return;
    Revalidate();
    if (m_free_clusters == FREE_UNKNOWN)
        CheckAllocationTable();
    const uint32_t next = ValidCluster(m_next_free_hint) ? m_next_free_hint : 0xFFFFFFFF;
    if (m_fsinfo_free == m_free_clusters && m_fsinfo_next == next)
        return;
    uint8_t sector[DISK_SECTOR_SIZE];
    const uint32_t at = m_partition_offset + m_fsinfo_sector;
    if (!ReadSector(at, sector) || Dword(sector) != FSINFO_LEAD
        || Dword(sector + 0x1E4) != FSINFO_STRUCT)
        return;
    PutDword(sector + FSINFO_FREE_COUNT, m_free_clusters);
    PutDword(sector + FSINFO_NEXT_FREE, next);
    if (WriteSector(at, sector)) {
        m_fsinfo_free = m_free_clusters;
        m_fsinfo_next = next;
    }
}

// End-of-chain values are 0xFF8 and up (FAT12, and so on for the wider
// entries); one below them marks a bad cluster, the values between the last
// cluster number and the bad mark are reserved (FAT specification, section 4).
uint32_t fatDrive::BadMarker() const
{
    return m_type == FatType::Fat12 ? 0xFF7 : m_type == FatType::Fat16 ? 0xFFF7 : 0x0FFFFFF7;
}

bool fatDrive::EndMarker(uint32_t value) const
{
    return value > BadMarker();
}

bool fatDrive::GoodLink(uint32_t value)
{
    if (!ValidCluster(value))
        return false;
    const uint32_t target = ReadFatEntry(value);
    return target != 0 && target != BadMarker();
}

uint32_t fatDrive::NextCluster(uint32_t cluster)
{
    if (!ValidCluster(cluster))
        return 0;
    const uint32_t next = ReadFatEntry(cluster);
    if (next == 0 || EndMarker(next))
        return 0; // a free start cluster holds no chain to mend
    if (GoodLink(next))
        return next;
    if (next != BadMarker()) // a cluster marked bad is in no chain
        MarkEndOfChain(cluster);
    return 0;
}

void fatDrive::CheckAllocationTable()
{
    // One pass reads every entry; the marks below go into the entries' top
    // bits, which no FAT type uses for the link itself.
    constexpr uint32_t ON_PATH = 0x80000000;
    constexpr uint32_t DONE = 0x40000000;
    constexpr uint32_t LINK = 0x0FFFFFFF;
    const uint32_t last = m_cluster_count + 1;
    std::vector<uint32_t> links(size_t(last) + 1, 0);
    for (uint32_t cluster = 2; cluster <= last; ++cluster)
        links[cluster] = ReadFatEntry(cluster);
    const uint32_t bad = BadMarker();
    const auto in_use = [&](uint32_t value) { return value != 0 && value != bad; };
    const auto follows = [&](uint32_t cluster) -> uint32_t {
        const uint32_t value = links[cluster] & LINK;
        return ValidCluster(value) && in_use(links[value] & LINK) ? value : 0;
    };
    std::vector<uint32_t> mend;
    uint32_t free = 0;
    for (uint32_t cluster = 2; cluster <= last; ++cluster) {
        const uint32_t value = links[cluster];
        free += value == 0;
        if (in_use(value) && !EndMarker(value) && follows(cluster) == 0)
            mend.push_back(cluster);
    }
    // A chain that comes back to a cluster of its own walk ends in front of
    // it; every cluster is walked once.
    for (uint32_t start = 2; start <= last; ++start) {
        uint32_t cluster = start;
        uint32_t previous = 0;
        while (cluster != 0 && !(links[cluster] & (ON_PATH | DONE)) && in_use(links[cluster])) {
            links[cluster] |= ON_PATH;
            previous = cluster;
            cluster = follows(cluster);
        }
        if (cluster != 0 && (links[cluster] & ON_PATH))
            mend.push_back(previous);
        for (cluster = start; cluster != 0 && (links[cluster] & ON_PATH);
             cluster = follows(cluster))
            links[cluster] = (links[cluster] & ~ON_PATH) | DONE;
    }
    for (const uint32_t cluster : mend)
        MarkEndOfChain(cluster);
    if (!mend.empty())
        CONSOLE_PrintLine("FAT image: %d damaged cluster chains ended", int(mend.size()));
    m_free_clusters = free;
}

void fatDrive::MarkEndOfChain(uint32_t cluster)
{
    switch (m_type) {
    case FatType::Fat12:
        WriteFatEntry(cluster, 0xFFF);
        break;
    case FatType::Fat16:
        WriteFatEntry(cluster, 0xFFFF);
        break;
    case FatType::Fat32:
        WriteFatEntry(cluster, 0x0FFFFFFF);
        break;
    }
}

uint32_t fatDrive::FindFreeCluster()
{
    Revalidate();
    if (m_free_clusters == FREE_UNKNOWN)
        CheckAllocationTable();
    if (m_free_clusters == 0)
        return 0; // known full until something is freed
    if (!ValidCluster(m_next_free_hint))
        m_next_free_hint = 2;
    uint32_t cluster = m_next_free_hint;
    for (uint32_t step = 0; step < m_cluster_count; ++step) {
        if (ReadFatEntry(cluster) == 0) {
            m_next_free_hint = cluster + 1;
            return cluster;
        }
        cluster = cluster + 1 > m_cluster_count + 1 ? 2 : cluster + 1;
    }
    m_free_clusters = 0;
    return 0;
}

uint32_t fatDrive::AppendCluster(uint32_t last, bool zero)
{
    const uint32_t cluster = FindFreeCluster();
    if (cluster == 0)
        return 0;
    if (zero)
        ZeroCluster(cluster);
    MarkEndOfChain(cluster);
    if (ValidCluster(last))
        WriteFatEntry(last, cluster);
    return cluster;
}

void fatDrive::FreeChain(uint32_t start)
{
    m_place_hint.valid = false; // the chain may have been a directory
    uint32_t cluster = start;
    for (uint32_t step = 0; step < m_cluster_count && ValidCluster(cluster); ++step) {
        const uint32_t value = ReadFatEntry(cluster);
        if (value == 0 || value == BadMarker())
            break; // a free or bad cluster belongs to no file
        // Only the chain's own clusters go: never past a damaged link.
        const uint32_t next = !EndMarker(value) && GoodLink(value) ? value : 0;
        WriteFatEntry(cluster, 0);
        if (cluster < m_next_free_hint)
            m_next_free_hint = cluster;
        cluster = next;
    }
}

uint32_t fatDrive::ClusterSector(uint32_t cluster) const
{
    return m_first_data_sector + (cluster - 2) * m_sectors_per_cluster;
}

void fatDrive::ZeroCluster(uint32_t cluster)
{
    static const uint8_t zeros[DISK_SECTOR_SIZE] = {};
    const uint32_t first = ClusterSector(cluster);
    for (uint32_t i = 0; i < m_sectors_per_cluster; ++i)
        WriteSector(first + i, zeros);
}

uint32_t fatDrive::DirectorySector(uint32_t dir_cluster, uint32_t index, bool grow)
{
    Revalidate();
    if (dir_cluster == 0 && m_type != FatType::Fat32)
        return index < m_root_entries ? m_first_root_sector + index / ENTRIES_PER_SECTOR : 0;
    const uint32_t start = dir_cluster == 0 ? m_root_cluster : dir_cluster;
    const uint32_t in_directory = index / ENTRIES_PER_SECTOR;
    const uint32_t skip = in_directory / m_sectors_per_cluster;
    if (skip >= m_cluster_count || !ValidCluster(start))
        return 0;
    // A search steps through a directory in order: walk on from the cluster
    // the last call reached instead of from the start.
    if (m_walk.start != start || m_walk.steps > skip) {
        m_walk.start = start;
        m_walk.cluster = start;
        m_walk.steps = 0;
    }
    while (m_walk.steps < skip) {
        // A table change (a new cluster, a mended link) forgets the walk.
        const DirectoryWalk walk = m_walk;
        uint32_t next = NextCluster(walk.cluster);
        if (next == 0 && grow)
            next = AppendCluster(walk.cluster, true);
        m_walk = walk;
        if (next == 0)
            return 0;
        m_walk.cluster = next;
        ++m_walk.steps;
    }
    return ClusterSector(m_walk.cluster) + in_directory % m_sectors_per_cluster;
}

bool fatDrive::QuerySpace(uint16_t& bytes_per_sector, uint8_t& sectors_per_cluster,
    uint16_t& total_clusters, uint16_t& free_clusters)
{
    bytes_per_sector = uint16_t(m_image->SectorBytes());
    sectors_per_cluster = uint8_t(m_sectors_per_cluster);
    total_clusters = uint16_t(std::min<uint32_t>(m_cluster_count, 0xFFFF));
    Revalidate();
    if (m_free_clusters == FREE_UNKNOWN)
        CheckAllocationTable();
    free_clusters = uint16_t(std::min<uint32_t>(m_free_clusters, 0xFFFF));
    return true;
}

uint8_t fatDrive::MediaDescriptor()
{
    return m_image->BiosDriveType();
}

bool fatDrive::IsNetworkDrive()
{
    return false;
}

bool fatDrive::IsRemovableMedia()
{
    return false;
}

void fatDrive::FlushCache()
{
    DOS_Drive::FlushCache();
    Forget();
}

int fatDrive::Detach()
{
    delete this;
    return DOS_DETACHED;
}
