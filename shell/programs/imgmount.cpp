// IMGMOUNT: disk images as DOS drives (FAT floppy and hard-disk images, one
// or several as a drive letter's swap list), raw images as BIOS disks for
// programs that read the disk through int 13h, CD images (ISO files and cue
// sheets, several as a swap list) as CD-ROM drives, and unmounting.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "bios/disk_bios.h"
#include "config/config_registry.h"
#include "config/host_paths.h"
#include "config/messages.h"
#include "config/string_util.h"
#include "dos/cdrom/mscdex.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/drives/drive_swap.h"
#include "dos/drives/fat_drive.h"
#include "dos/drives/iso_drive.h"
#include "dos/drives/local_drive.h"
#include "dos/sda.h"
#include "frontend/console.h"
#include "machine/memory.h"
#include "shell/programs/mount.h"
#include "shell/programs/program.h"

namespace {

// Run checks the command line, turns each image name into a host path and hands the list to one of
// three mounters: FAT images on a letter, CD images on a letter, or a raw image under a BIOS disk
// number. The two letter mounters build all their drive objects first and fill the swap list only
// when each one has opened, so one bad image leaves the list as it was. Their results live in
// shared DOS and BIOS state: the drive slots, the media table and the BIOS disk slots. A step that
// fails prints its message itself, so callers just return.
constexpr uint8_t MEDIA_FLOPPY = 0xF0;
constexpr uint8_t MEDIA_HARD_DISK = 0xF8;
// 63 sectors times 16 heads make 1008 sectors, or 516096 bytes, in each cylinder.
constexpr uint64_t SECTORS_PER_AUTOSIZED_CYLINDER = 63 * 16;

// Bytes per sector, sectors per track, heads, cylinders.
struct ImageGeometry {
    // The fields stand in the order of the -size numbers, and ParseGeometry fills them by
    // position, so reordering them changes what -size means.
    uint32_t bytes_per_sector = 0;
    uint32_t sectors = 0;
    uint32_t heads = 0;
    uint32_t cylinders = 0;
    bool Usable() const
    {
        // One missing number makes the whole geometry unusable, since a missing number is stored
        // as 0.
        return bytes_per_sector == DISK_SECTOR_SIZE && sectors && heads && cylinders;
    }
};

// At most the first four numbers count; a missing one is 0, as each part is
// read with atoi (IMGMOUNT has no default geometry).
ImageGeometry ParseGeometry(const std::string& text)
{
    uint32_t numbers[4] = {};
    size_t at = 0;
    for (uint32_t& number : numbers) {
        const size_t comma = text.find(',', at);
        // "512,63,16,142" is cut at each comma into 512, 63, 16 and 142. The mask keeps 16 bits,
        // so 65536 becomes 0. Without a further comma the length passed to substr is huge, which
        // substr clips to the end of the text.
        number = uint32_t(std::atoi(text.substr(at, comma - at).c_str())) & 0xFFFF;
        if (comma == std::string::npos)
            break;
        // After a trailing comma this equals the text's length, which substr still accepts: it
        // yields an empty part and so 0.
        at = comma + 1;
    }
    return {numbers[0], numbers[1], numbers[2], numbers[3]};
}

// A file that can't be examined gives 0, the same as an empty one, so callers that compare sizes
// treat it as floppy-sized.
uint64_t FileSize(const std::string& path)
{
    struct stat info { };
    return stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
}

// The message of an ISO drive's creation code.
const char* IsoResultKey(int code)
{
    static const char* const KEYS[] = {nullptr, "MSCDEX_ERROR_MULTIPLE_CDROMS",
        "MSCDEX_ERROR_NOT_SUPPORTED", "MSCDEX_ERROR_OPEN", "MSCDEX_TOO_MANY_DRIVES",
        "MSCDEX_LIMITED_SUPPORT", "MSCDEX_INVALID_FILEFORMAT"};
    // The codes 1 to 6 have their own text. Code 0 is excluded because its entry is null, and a
    // negative code is caught before the cast could turn it into a large index.
    return code > 0 && size_t(code) < std::size(KEYS) ? KEYS[code] : "MSCDEX_UNKNOWN_ERROR";
}

std::string JoinPaths(const std::vector<std::string>& paths)
{
    // Two paths come out as "a.img; b.img"; the separator is left off while the result is still
    // empty.
    std::string joined;
    for (const std::string& path : paths)
        joined += (joined.empty() ? "" : "; ") + path;
    return joined;
}

class IMGMOUNT final : public Program {
public:
    void Run() override;

private:
    // The host path of an image argument; false after printing why not.
    bool FindImage(std::string name, std::string& host);
    bool Autosize(const std::string& path, ImageGeometry& geometry);
    void MountFat(char letter, const std::vector<std::string>& paths, ImageGeometry geometry,
        bool autosize, uint8_t media);
    void MountIso(char letter, const std::vector<std::string>& paths, uint8_t media);
    void MountBiosNumber(int number, const std::string& path, const ImageGeometry& geometry);
};

// The name is tried as typed, then with the home folder expanded, then as a DOS path. The first
// one that exists wins, so a host file hides a DOS file of the same name.
bool IMGMOUNT::FindImage(std::string name, std::string& host)
{
    struct stat info { };
    host = name;
    if (stat(host.c_str(), &info) != 0) {
        HOST_ExpandHome(host);
        if (stat(host.c_str(), &info) != 0) {
            // A DOS path on a drive backed by a host folder.
            char resolved[DOS_RESOLVED_LENGTH];
            // DOS_ResolvePath sets this number, so it has to come first in the condition below;
            // the empty slot is then ruled out before InfoText is called on it. The 15 characters
            // compared are just the prefix, whatever follows it.
            uint8_t drive = 0;
            if (!DOS_ResolvePath(name.c_str(), resolved, drive) || !dos_drive_slots[drive]
                || std::strncmp(dos_drive_slots[drive]->InfoText(), "local directory", 15) != 0) {
                PrintRaw(MESSAGES_Lookup("PROGRAM_IMGMOUNT_NON_LOCAL_DRIVE"));
                return false;
            }
            auto* local = dynamic_cast<localDrive*>(dos_drive_slots[drive]);
            if (!local || !local->ToHostPath(host, resolved) || stat(host.c_str(), &info) != 0) {
                PrintRaw(MESSAGES_Lookup("PROGRAM_IMGMOUNT_FILE_NOT_FOUND"));
                return false;
            }
        }
    }
    // info holds the result of the last stat, which on each way to this point is the one that
    // succeeded for host.
    if (S_ISDIR(info.st_mode)) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_IMGMOUNT_MOUNT"));
        return false;
    }
    return true;
}

// A hard disk of 16 heads and 63 sectors a track, as the image's size gives
// it. An image of another size whose first sector is itself a FAT boot
// sector (a volume without partition table, as mkfs.fat -C makes) takes the
// tracks and heads of its BPB.
bool IMGMOUNT::Autosize(const std::string& path, ImageGeometry& geometry)
{
    // The image is opened for writing too, though only read here, so a file without write
    // permission is refused as invalid, as is one shorter than a sector.
    FILE* file = std::fopen(path.c_str(), "rb+");
    uint8_t sector[DISK_SECTOR_SIZE];
    const bool read = file && std::fread(sector, 1, sizeof(sector), file) == sizeof(sector);
    if (file)
        std::fclose(file);
    if (!read) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_IMGMOUNT_INVALID_IMAGE"));
        return false;
    }
    const uint64_t sectors = FileSize(path) / DISK_SECTOR_SIZE;
    const bool signature = sector[510] == 0x55 && sector[511] == 0xAA;
    // The BPB stores its numbers low byte first: sectors per track at 0x18, heads at 0x1A. They
    // are believed only within 1 to 63 and 1 to 255, which also keeps the divisions below from
    // dividing by zero.
    const uint32_t bpb_sectors = uint32_t(sector[0x18] | (sector[0x19] << 8));
    const uint32_t bpb_heads = uint32_t(sector[0x1A] | (sector[0x1B] << 8));
    const bool bpb = (sector[0] == 0xEB || sector[0] == 0xE9)
        && (sector[0x0B] | (sector[0x0C] << 8)) == DISK_SECTOR_SIZE && bpb_sectors
        && bpb_sectors < 64 && bpb_heads && bpb_heads <= 255;
    // Whole cylinders of 1008 sectors take precedence over the BPB: 1008000 sectors give 1000
    // cylinders.
    if (signature && sectors && sectors % SECTORS_PER_AUTOSIZED_CYLINDER == 0) {
        geometry = {DISK_SECTOR_SIZE, 63, 16, uint32_t(sectors / SECTORS_PER_AUTOSIZED_CYLINDER)};
    } else if (signature && bpb && sectors >= uint64_t(bpb_sectors) * bpb_heads) {
        // A volume of 65536 sectors leaves 16 over when divided by 1008, so with a BPB of 32
        // sectors and 64 heads it becomes 65536 / 2048 = 32 cylinders. Sectors beyond the last
        // whole cylinder are not counted, and the size test above ensures at least one cylinder.
        geometry = {DISK_SECTOR_SIZE, bpb_sectors, bpb_heads,
            uint32_t(std::min<uint64_t>(sectors / (uint64_t(bpb_sectors) * bpb_heads), 0xFFFF))};
    } else {
        PrintRaw(MESSAGES_Lookup("PROGRAM_IMGMOUNT_INVALID_GEOMETRY"));
        return false;
    }
    CONSOLE_PrintLine("autosized image file: %d:%d:%d:%d", int(geometry.bytes_per_sector),
        int(geometry.sectors), int(geometry.heads), int(geometry.cylinders));
    return true;
}

void IMGMOUNT::MountFat(char letter, const std::vector<std::string>& paths, ImageGeometry geometry,
    bool autosize, uint8_t media)
{
    // Only the last image is measured, and its geometry serves for every image of the list.
    // geometry is this method's own copy, so the caller's stays unchanged.
    if (autosize && !Autosize(paths.back(), geometry))
        return;
    // Run has already made the letter upper case, so A is 0 and D is 3.
    const uint8_t drive = uint8_t(letter - 'A');
    if (dos_drive_slots[drive]) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_IMGMOUNT_ALREADY_MOUNTED"));
        return;
    }
    // Hard-disk images need a geometry of 512-byte sectors (the four numbers
    // are only used for them).
    for (const std::string& path : paths) {
        if (FileSize(path) / 1024 > DISK_MAX_FLOPPY_KB && !geometry.Usable()) {
            PrintRaw(MESSAGES_Lookup("PROGRAM_IMGMOUNT_INVALID_GEOMETRY"));
            return;
        }
    }
    std::vector<fatDrive*> disks;
    for (const std::string& path : paths) {
        auto* disk = new fatDrive(path.c_str(), geometry.bytes_per_sector, geometry.sectors,
            geometry.heads, geometry.cylinders);
        // The disk joins the list before it is tested, so that the clean-up loop deletes the
        // failed one as well.
        disks.push_back(disk);
        if (!disk->mounted) {
            for (fatDrive* made : disks)
                delete made;
            PrintRaw(MESSAGES_Lookup("PROGRAM_IMGMOUNT_CANT_CREATE"));
            return;
        }
    }
    // From here on the disks are in the swap list and must no longer be deleted here.
    for (fatDrive* disk : disks)
        DISKSWAP_AppendDisk(drive, disk);
    // The table has two bytes per drive, so the entry of D, drive 3, starts at offset 6.
    MEM_WriteByte(FarPtr16Linear(dos_state.tables.media) + uint32_t(drive) * 2, media);

    // Each disk's label, read once as DIR would: every disk of the list in
    // turn is the letter's drive for one label search.
    const GuestSda sda;
    // A search writes its result to the current DTA, so the search gets another one for the time
    // being and the previous address is put back afterwards.
    const FarPtr16 saved_dta = sda.CurrentDta();
    sda.SetCurrentDta(dos_state.tables.fcb_search_dta);
    const std::string pattern = std::string(1, letter) + ":\\*.*";
    for (fatDrive* disk : disks) {
        dos_drive_slots[drive] = disk;
        DOS_SearchFirst(pattern.c_str(), DOS_ATTR_VOLUME);
    }
    sda.SetCurrentDta(saved_dta);
    // The label loop leaves the last disk in the slot; this has to follow it so that the letter
    // starts with the first image.
    DISKSWAP_ActivateFirst(drive);

    Print(MESSAGES_Lookup("PROGRAM_MOUNT_STATUS_2"), letter, JoinPaths(paths).c_str());

    // A swap list of several images gets no BIOS disk slot; only a single image is also offered
    // there.
    if (disks.size() != 1)
        return;
    const std::shared_ptr<DiskImage>& image = disks[0]->Image();
    // A floppy image replaces whatever is in slot 0, whichever letter it was mounted on. A hard
    // disk takes slot 2 or else 3, and if both are taken they stay as they are.
    if (!image->hard_disk) {
        biosdisk_slots[0] = image;
        BIOSDISK_UpdateDisketteTable();
        return;
    }
    if (!biosdisk_slots[2])
        biosdisk_slots[2] = image;
    else if (!biosdisk_slots[3])
        biosdisk_slots[3] = image;
    BIOSDISK_WriteFixedDiskTables();
}

void IMGMOUNT::MountIso(char letter, const std::vector<std::string>& paths, uint8_t media)
{
    const uint8_t drive = uint8_t(letter - 'A');
    if (dos_drive_slots[drive]) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_IMGMOUNT_ALREADY_MOUNTED"));
        return;
    }
    MSCDEX_SelectHostInterface(0, -1);
    // This is asked before any drive is made, because making one can attach the letter; afterwards
    // an earlier attachment could not be told from a new one.
    const bool served_before = MSCDEX_ServesLetter(letter);
    std::vector<isoDrive*> disks;
    for (const std::string& path : paths) {
        int code = 0;
        auto* disk = new isoDrive(letter, path.c_str(), media, code);
        disks.push_back(disk);
        if (code != 0) {
            // Every drive of the run goes, and the letter leaves the
            // extension again when this run attached it.
            for (isoDrive* made : disks)
                delete made;
            if (!served_before)
                MSCDEX_DetachDrive(letter);
            PrintRaw(MESSAGES_Lookup(IsoResultKey(code)));
            return;
        }
    }
    for (isoDrive* disk : disks)
        DISKSWAP_AppendDisk(drive, disk);
    DISKSWAP_ActivateFirst(drive);
    MEM_WriteByte(FarPtr16Linear(dos_state.tables.media) + uint32_t(drive) * 2, media);
    PrintRaw(MESSAGES_Lookup("MSCDEX_SUCCESS"));
    Print(MESSAGES_Lookup("PROGRAM_MOUNT_STATUS_2"), letter, JoinPaths(paths).c_str());
}

void IMGMOUNT::MountBiosNumber(int number, const std::string& path, const ImageGeometry& geometry)
{
    const uint64_t size_kb = FileSize(path) / 1024;
    const bool hard_disk = size_kb > DISK_MAX_FLOPPY_KB;
    FILE* file = std::fopen(path.c_str(), "rb+");
    if (!file) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_IMGMOUNT_INVALID_IMAGE"));
        return;
    }
    // Nothing measures the image on this path, so a hard disk needs all four numbers of -size. The
    // file is closed by hand here because no DiskImage has been given it yet.
    if (hard_disk && !geometry.Usable()) {
        std::fclose(file);
        PrintRaw(MESSAGES_Lookup("PROGRAM_IMGMOUNT_INVALID_GEOMETRY"));
        return;
    }
    auto image = std::make_shared<DiskImage>(
        file, path.c_str(), uint32_t(std::min<uint64_t>(size_kb, UINT32_MAX)), hard_disk);
    // ChangeGeometry takes heads, cylinders, sectors and bytes per sector, which is not the order
    // of ImageGeometry.
    if (hard_disk)
        image->ChangeGeometry(
            geometry.heads, geometry.cylinders, geometry.sectors, geometry.bytes_per_sector);
    // A FAT drive that uses the slot's old image keeps its own share of it.
    biosdisk_slots[number] = image;
    BIOSDISK_WriteFixedDiskTables();
    BIOSDISK_UpdateDisketteTable();
    Print(MESSAGES_Lookup("PROGRAM_IMGMOUNT_MOUNT_NUMBER"), number, path.c_str());
}

void IMGMOUNT::Run()
{
    UseLongCommandLine();
    if (config_registry && config_registry->IsSecureMode()) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_SECURE_DISALLOW"));
        return;
    }
    ArgumentList& arguments = *m_command_line;
    std::string value;
    // Unmounting comes before all the other checks, so the rest of the command line is ignored
    // with -u.
    if (arguments.GetStringAfter("-u", value)) {
        MOUNT_UnmountDrive(*this, value);
        return;
    }
    std::string type = "hdd";
    std::string fs = "fat";
    // A missing switch leaves its default, so "imgmount c disk.img" means a hard disk with FAT.
    arguments.GetStringAfter("-t", type, true);
    arguments.GetStringAfter("-fs", fs, true);
    if (type == "cdrom")
        type = "iso";
    if (type != "floppy" && type != "hdd" && type != "iso") {
        Print(MESSAGES_Lookup("PROGRAM_IMGMOUNT_TYPE_UNSUPPORTED"), type.c_str());
        return;
    }
    const uint8_t media = type == "floppy" ? MEDIA_FLOPPY : MEDIA_HARD_DISK;
    // The iso type overrides any -fs. The reverse does not hold: -fs iso leaves type alone but
    // still leads to MountIso.
    if (type == "iso")
        fs = "iso";
    std::string size_text;
    const bool has_size = arguments.GetStringAfter("-size", size_text, true);
    // Only a hard disk without -size is measured; a floppy without it goes on with a geometry of
    // zeros.
    const bool autosize = type == "hdd" && !has_size;
    const ImageGeometry geometry = ParseGeometry(size_text);
    if (fs != "fat" && fs != "iso" && fs != "none") {
        Print(MESSAGES_Lookup("PROGRAM_IMGMOUNT_FORMAT_UNSUPPORTED"), fs.c_str());
        return;
    }
    std::string first;
    arguments.GetArgument(1, first);
    char letter = 0;
    int number = -1;
    if (fs == "none") {
        // A single digit from 0 to 3 is accepted, so the number is always a valid index for the
        // BIOS slots set here.
        if (first.size() != 1 || first[0] < '0' || first[0] > '3') {
            PrintRaw(MESSAGES_Lookup("PROGRAM_IMGMOUNT_SPECIFY2"));
            return;
        }
        number = first[0] - '0';
    } else {
        // Both "d" and "d:" pass. The cast is needed because isalpha is undefined for negative
        // char values.
        if (first.empty() || first.size() > 2 || (first.size() == 2 && first[1] != ':')
            || !std::isalpha(static_cast<unsigned char>(first[0]))) {
            PrintRaw(MESSAGES_Lookup("PROGRAM_IMGMOUNT_SPECIFY_DRIVE"));
            return;
        }
        letter = UTIL_UpperChar(first[0]);
    }
    std::vector<std::string> paths;
    // Argument 1 was the letter or number, so images start at 2 and end at the first missing or
    // empty one. One image that can't be found stops the whole command before anything is mounted.
    for (size_t n = 2;; ++n) {
        std::string name;
        if (!arguments.GetArgument(n, name) || name.empty())
            break;
        std::string host;
        if (!FindImage(name, host))
            return;
        paths.push_back(host);
    }
    if (paths.empty()) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_IMGMOUNT_SPECIFY_FILE"));
        return;
    }
    if (fs == "iso") {
        MountIso(letter, paths, media);
        return;
    }
    if (fs == "none") {
        if (has_size && geometry.bytes_per_sector != DISK_SECTOR_SIZE) {
            PrintRaw(MESSAGES_Lookup("PROGRAM_IMGMOUNT_INVALID_GEOMETRY"));
            return;
        }
        // With several images named, just the last becomes the BIOS disk.
        MountBiosNumber(number, paths.back(), geometry);
        return;
    }
    // This holds for floppies too: a -size that is given has to start with 512, even where the
    // other numbers are not used.
    if (has_size && geometry.bytes_per_sector != DISK_SECTOR_SIZE) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_IMGMOUNT_INVALID_GEOMETRY"));
        return;
    }
    MountFat(letter, paths, geometry, autosize, media);
}

} // namespace

void PROGRAMS_NewImgmount(Program** out)
{
    *out = new IMGMOUNT;
}
