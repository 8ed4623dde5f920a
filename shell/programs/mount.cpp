// MOUNT: host folders as DOS drives (a hard-disk-like, a floppy-like or a
// CD-ROM drive served by MSCDEX), the list of mounted drives, unmounting,
// moving the internal drive Z: to another letter, and the host's CD-ROM
// drives.
#include "shell/programs/mount.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "bios/disk_bios.h"
#include "config/config_registry.h"
#include "config/host_paths.h"
#include "config/messages.h"
#include "config/string_util.h"
#include "dos/cdrom/cdrom_sdl.h"
#include "dos/cdrom/mscdex.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/drives/cdrom_drive.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/drive_swap.h"
#include "dos/drives/local_drive.h"
#include "dos/dta.h"
#include "dos/sda.h"
#include "machine/memory.h"
#include "shell/batch_file.h"
#include "shell/programs/program.h"
#include "shell/shell.h"

// Carries out one action per MOUNT command: list, unmount, move the internal drive, list host
// CD-ROM drives, or mount a host folder. The mount path settles the type, geometry and label
// first, then the letter and host folder, and creates the drive object last, so a rejected
// argument leaves the drive table as it was. The result goes into dos_drive_slots, which the rest
// of DOS reads by letter. The variable here follows the internal drive, so that unmounting the
// current drive has somewhere to fall back to.
uint8_t mount_virtual_drive_index = DOS_DRIVE_Z;

namespace {

constexpr uint8_t MEDIA_HARD_DISK = 0xF8;
constexpr uint8_t DOS_ATTR_VOLUME = 0x08;
constexpr const char* DIR_GEOMETRY = "512,32,32765,16000";
constexpr const char* FLOPPY_GEOMETRY = "512,1,2880,2880";
constexpr const char* CDROM_GEOMETRY = "2048,1,65535,0";
constexpr uint32_t MEGABYTE = 1048576;
constexpr uint32_t LARGE_CLUSTER = 16384; // 512 bytes x 32 sectors

// Bytes per sector, sectors per cluster, total and free clusters.
struct DriveGeometry {
    uint16_t bytes_per_sector;
    uint8_t sectors_per_cluster;
    uint16_t total_clusters;
    uint16_t free_clusters;
};

// At most the first four numbers of the text count; a missing one keeps the
// default of the drive's type.
DriveGeometry ParseGeometry(const std::string& text, const DriveGeometry& defaults)
{
    // Filled with the defaults first, so a field that is absent or empty stays as it is:
    // "512,,100" changes the first and third numbers only. A field that is present but not numeric
    // becomes 0, as atoi gives.
    uint32_t numbers[4] = {defaults.bytes_per_sector, defaults.sectors_per_cluster,
        defaults.total_clusters, defaults.free_clusters};
    size_t at = 0;
    for (uint32_t& number : numbers) {
        if (at > text.size())
            break;
        const size_t comma = text.find(',', at);
        const std::string part
            = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!part.empty())
            number = uint32_t(std::atoi(part.c_str()));
        if (comma == std::string::npos)
            break;
        // After a trailing comma this equals text.size(), where substr still returns an empty
        // string, so the last field keeps its default.
        at = comma + 1;
    }
    return {uint16_t(numbers[0]), uint8_t(numbers[1]), uint16_t(numbers[2]), uint16_t(numbers[3])};
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since an empty one matches at every
// position.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The host CD-ROM access switch, the first present in this order; without
// one, digital extraction through the CD-ROM ioctls (3).
int HostAccessKind(ArgumentList& arguments)
{
    struct Switch {
        const char* name;
        int kind;
    };
    constexpr Switch SWITCHES[]
        = {{"-aspi", 1}, {"-ioctl_dio", 2}, {"-ioctl_dx", 3}, {"-ioctl_mci", 4}, {"-noioctl", 0}};
    // The table's order decides, not the order on the command line: "-noioctl -aspi" gives 1,
    // because -noioctl is tried last.
    for (const Switch& row : SWITCHES) {
        if (arguments.HasSwitch(row.name))
            return row.kind;
    }
    return 3;
}

class MOUNT final : public Program {
public:
    void Run() override;

private:
    void ListDrives();
    void MoveInternalDrive(const std::string& value);
    void PrintUsage()
    {
        Print(MESSAGES_Lookup("PROGRAM_MOUNT_USAGE"), "d:\\dosprogs", "d:\\dosprogs");
    }
};

// The label search writes its result to the current DTA, which belongs to the calling DOS program.
// DOS's own search buffer therefore takes its place for the loop, and the saved address must be
// put back on the way out.
void MOUNT::ListDrives()
{
    const GuestSda sda;
    const FarPtr16 saved_dta = sda.CurrentDta();
    sda.SetCurrentDta(dos_state.tables.fcb_search_dta);
    PrintRaw(MESSAGES_Lookup("PROGRAM_MOUNT_STATUS_1"));
    Print(MESSAGES_Lookup("PROGRAM_MOUNT_STATUS_FORMAT"), "Drive", "Type", "Label");
    // Eight times ten dashes rule off a full 80-column line.
    for (int i = 0; i < 8; ++i)
        PrintRaw("----------");
    for (uint8_t drive = 0; drive < DOS_DRIVES; ++drive) {
        if (!dos_drive_slots[drive])
            continue;
        // A writable array rather than a pointer to the literal, because the drive letter is
        // patched in.
        char pattern[] = "A:\\*.*";
        pattern[0] = char('A' + drive);
        std::string label;
        if (DOS_SearchFirst(pattern, DOS_ATTR_VOLUME)) {
            label = GuestDta(FarPtr16Linear(sda.CurrentDta())).ReadResult().name;
            // A label is stored like an 8.3 file name, so one longer than eight characters comes
            // back with a dot in it: "MYVOLUME.LBL" is shown as "MYVOLUMELBL".
            if (label.size() > 8 && label[8] == '.')
                label.erase(8, 1);
        }
        const char letter[] = {char('A' + drive), '\0'};
        Print(MESSAGES_Lookup("PROGRAM_MOUNT_STATUS_FORMAT"), letter,
            dos_drive_slots[drive]->InfoText(), label.c_str());
    }
    sda.SetCurrentDta(saved_dta);
}

// Z: itself, a letter in use and an empty value are refused without a message. Besides the slot,
// all that names the old letter has to follow: PATH, COMSPEC, the running batch files and the
// current drive.
void MOUNT::MoveInternalDrive(const std::string& value)
{
    const char letter = value.empty() ? '\0' : UTIL_UpperChar(value[0]);
    if (letter < 'A' || letter > 'Y' || dos_drive_slots[letter - 'A'])
        return;
    const uint8_t drive = uint8_t(letter - 'A');
    // The same drive object changes slots and Z: is cleared, so just one letter refers to it.
    dos_drive_slots[drive] = dos_drive_slots[DOS_DRIVE_Z];
    dos_drive_slots[DOS_DRIVE_Z] = nullptr;
    mount_virtual_drive_index = drive;
    const std::string new_root = std::string(1, letter) + ":\\";
    if (first_shell) {
        std::string entry;
        std::string path;
        // The entry comes back as "PATH=value", so the text up to the '=' is cut off. With Y: as
        // the new letter, "Z:\;C:\DOS" becomes "Y:\;C:\DOS".
        if (first_shell->GetEnvironmentValue("PATH", entry))
            path = entry.substr(entry.find('=') + 1);
        ReplaceAll(path, "Z:\\", new_root);
        ReplaceAll(path, "z:\\", new_root);
        if (path.empty())
            path = new_root;
        first_shell->SetEnvironmentValue("PATH", path.c_str());
        first_shell->SetEnvironmentValue("COMSPEC", (new_root + "COMMAND.COM").c_str());
        // Every batch file of the CALL chain reads its next line by name.
        for (BatchFile* batch = first_shell->batch_file; batch; batch = batch->Previous()) {
            std::string name = batch->FileName();
            if (name.size() > 2 && UTIL_UpperChar(name[0]) == 'Z' && name[1] == ':') {
                name[0] = letter;
                batch->SetFileName(name);
            }
        }
    }
    if (DOS_QueryDefaultDrive() == DOS_DRIVE_Z)
        DOS_SelectDefaultDrive(drive);
}

void MOUNT::Run()
{
    // Must come before the reference below is taken: it may delete the argument list and put a
    // longer one in its place, which would leave an earlier reference dangling.
    UseLongCommandLine();
    ArgumentList& arguments = *m_command_line;
    if (arguments.Count() == 0) {
        ListDrives();
        return;
    }
    // Placed after the listing, so secure mode still shows the drives but refuses every action
    // that follows.
    if (config_registry && config_registry->IsSecureMode()) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_SECURE_DISALLOW"));
        return;
    }
    const bool relative_to_config = arguments.HasSwitch("-pr", true);
    std::string value;
    if (arguments.GetStringAfter("-u", value)) {
        MOUNT_UnmountDrive(*this, value);
        return;
    }
    // Works only while the internal drive is still at Z:; after a move, -z is no longer looked at
    // here.
    if (mount_virtual_drive_index == DOS_DRIVE_Z && arguments.GetStringAfter("-z", value)) {
        MoveInternalDrive(value);
        return;
    }
    if (arguments.HasSwitch("-cd")) {
        const int count = CDROM_HostDriveCount();
        Print(MESSAGES_Lookup("PROGRAM_MOUNT_CDROMS_FOUND"), count);
        for (int number = 0; number < count; ++number)
            Print("%2d. %s\n", number, CDROM_HostDriveName(number).c_str());
        return;
    }

    std::string type = "dir";
    arguments.GetStringAfter("-t", type, true);
    if (type != "dir" && type != "floppy" && type != "cdrom") {
        Print(MESSAGES_Lookup("PROGRAM_MOUNT_ILL_TYPE"), type.c_str());
        return;
    }
    const bool floppy = type == "floppy";
    const bool cdrom = type == "cdrom";
    const uint8_t media = floppy ? DOS_MEDIA_FLOPPY : MEDIA_HARD_DISK;
    const char* default_geometry
        = floppy ? FLOPPY_GEOMETRY : (cdrom ? CDROM_GEOMETRY : DIR_GEOMETRY);
    std::string geometry_text = default_geometry;
    std::string free_size;
    if (arguments.GetStringAfter("-freesize", free_size, true)) {
        const uint32_t size = uint32_t(std::atoi(free_size.c_str()));
        if (floppy) {
            // The size is in KB and a cluster is one 512-byte sector, hence the doubling: 720
            // gives 1440 free of 2880.
            geometry_text = "512,1,2880," + std::to_string((size % 65536) * 2);
        } else {
            // Here the size is in MB, and 16 KB clusters make 64 to the MB.
            const uint32_t clusters = uint32_t(size * MEGABYTE) / LARGE_CLUSTER;
            uint32_t total = 65534, free = 65534;
            if (clusters <= 65534) {
                free = clusters;
                // The total stays at the usual 32765 until the free space outgrows it, then keeps
                // 10 clusters above it, up to 65534. So 100 MB gives 6400 free of 32765, 600 MB
                // gives 38400 free of 38410, and 2000 MB is held at 65534 for both.
                total = clusters <= 32765 ? 32765 : std::min<uint32_t>(clusters + 10, 65534);
            }
            geometry_text = "512,32," + std::to_string(total) + "," + std::to_string(free);
        }
    }
    // Read after -freesize, so an explicit -size replaces the geometry worked out from it.
    arguments.GetStringAfter("-size", geometry_text, true);
    std::string label;
    const bool has_label = arguments.GetStringAfter("-label", label, true);
    int32_t forced_cd = -1; // no host CD-ROM drive forced
    if (cdrom)
        arguments.GetIntAfter("-usecd", forced_cd, true);
    // The inner call turns the type's default text into numbers, and these fill the gaps in the
    // user's text: "-size 512,8" for a folder gives 512, 8, 32765, 16000.
    const DriveGeometry geometry
        = ParseGeometry(geometry_text, ParseGeometry(default_geometry, DriveGeometry {}));

    std::string drive_text;
    std::string path;
    // Accepts "C" or "C:". The emptiness test comes before the characters are indexed, and the
    // letter test keeps the drive number below within 0 to 25.
    if (!arguments.GetArgument(1, drive_text) || !arguments.GetArgument(2, path) || path.empty()
        || drive_text.empty() || drive_text.size() > 2
        || (drive_text.size() == 2 && drive_text[1] != ':')
        || !std::isalpha(static_cast<unsigned char>(drive_text[0]))) {
        PrintUsage();
        return;
    }
    const char letter = UTIL_UpperChar(drive_text[0]);
    const uint8_t drive = uint8_t(letter - 'A');

    // Comes before the test for an absolute path, so that a path made absolute by the expansion is
    // not put behind the configuration's folder.
    HOST_ExpandHome(path);
    if (relative_to_config && config_registry && !config_registry->ConfigFiles().empty()
        && !HOST_IsAbsolutePath(path)) {
        // The last configuration file read sets the base: with "/conf/dos.conf", the path "games"
        // becomes "/conf/games".
        const std::string& config_file = config_registry->ConfigFiles().back();
        const size_t slash = config_file.rfind('/');
        if (slash != std::string::npos)
            path = config_file.substr(0, slash + 1) + path;
    }
    // One trailing '/' is dropped for the host check and added back.
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat info { };
    if (stat(path.c_str(), &info) != 0) {
        Print(MESSAGES_Lookup("PROGRAM_MOUNT_ERROR_1"), path.c_str());
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        Print(MESSAGES_Lookup("PROGRAM_MOUNT_ERROR_2"), path.c_str());
        return;
    }
    // The path cannot be empty here, as the removal above spares a lone "/".
    if (path.back() != '/')
        path.push_back('/');
    DOS_Drive* mounted = nullptr;
    if (cdrom) {
        if (dos_drive_slots[drive]) {
            // Attaching first would take the letter from the drive there.
            Print(MESSAGES_Lookup("PROGRAM_MOUNT_ALREADY_MOUNTED"), letter,
                dos_drive_slots[drive]->InfoText());
            return;
        }
        // The host interface has to be chosen before the drive is constructed, because the
        // constructor does the attaching and reports through result.
        MSCDEX_SelectHostInterface(HostAccessKind(arguments), forced_cd);
        int result = -1;
        mounted = new cdromDrive(letter, path.c_str(), geometry.bytes_per_sector,
            geometry.sectors_per_cluster, geometry.total_clusters, 0, media, result);
        PrintRaw(MESSAGES_Lookup(PROGRAMS_MscdexResultKey(result)));
        // Limited support still counts as mounted. On any other result the object is deleted
        // before it reaches a slot.
        if (result != MSCDEX_ATTACHED && result != MSCDEX_LIMITED) {
            delete mounted;
            return;
        }
    } else {
        if (path == "/")
            PrintRaw(MESSAGES_Lookup("PROGRAM_MOUNT_WARNING_OTHER"));
        if (dos_drive_slots[drive]) {
            Print(MESSAGES_Lookup("PROGRAM_MOUNT_ALREADY_MOUNTED"), letter,
                dos_drive_slots[drive]->InfoText());
            return;
        }
        mounted = new localDrive(path.c_str(), geometry.bytes_per_sector,
            geometry.sectors_per_cluster, geometry.total_clusters, geometry.free_clusters, media);
    }
    dos_drive_slots[drive] = mounted;
    // The media table has two bytes per drive and the descriptor is the first, so C: is written at
    // offset 4.
    MEM_WriteByte(
        FarPtr16Linear(dos_state.tables.media) + uint32_t(drive) * 2, mounted->MediaDescriptor());
    Print(MESSAGES_Lookup("PROGRAM_MOUNT_STATUS_2"), letter, mounted->InfoText());
    // Without -label, a folder gets a name made from its letter, such as "C_DRIVE" or "A_FLOPPY".
    if (has_label)
        mounted->dir_cache.UpdateLabel(label.c_str(), cdrom, false);
    else if (!cdrom) // a CD's label comes from the disc
        mounted->dir_cache.UpdateLabel(
            (std::string(1, letter) + (floppy ? "_FLOPPY" : "_DRIVE")).c_str(), false, true);
    if (floppy)
        BIOSDISK_AddFloppyToEquipment();
}

} // namespace

void MOUNT_UnmountDrive(Program& program, const std::string& value)
{
    const char letter = value.empty() ? '\0' : UTIL_UpperChar(value[0]);
    const uint8_t drive = uint8_t(letter - 'A');
    // The letter is tested before the slot is read: an empty value makes the drive number wrap to
    // 191, which must not be used as an index.
    if (letter < 'A' || letter > 'Z' || !dos_drive_slots[drive]) {
        program.Print(MESSAGES_Lookup("PROGRAM_MOUNT_UMOUNT_NOT_MOUNTED"), letter);
        return;
    }
    // A letter with several disk images unmounts all of them.
    switch (DISKSWAP_UnmountLetter(drive)) {
    case DOS_DETACHED:
        // Once the slot is empty the current drive may no longer exist, so DOS is moved to the
        // internal drive, wherever it now is. The refusals below leave the slot alone.
        dos_drive_slots[drive] = nullptr;
        if (drive == DOS_QueryDefaultDrive())
            DOS_SelectDefaultDrive(mount_virtual_drive_index);
        program.Print(MESSAGES_Lookup("PROGRAM_MOUNT_UMOUNT_SUCCESS"), letter);
        break;
    case DOS_DETACH_REFUSED_INTERNAL:
        program.PrintRaw(MESSAGES_Lookup("PROGRAM_MOUNT_UMOUNT_NO_VIRTUAL"));
        break;
    case DOS_DETACH_REFUSED_CDROM:
        program.PrintRaw(MESSAGES_Lookup("MSCDEX_ERROR_MULTIPLE_CDROMS"));
        break;
    default:
        break;
    }
}

// The caller owns the new object; the program callback deletes it after Run.
void PROGRAMS_NewMount(Program** out)
{
    *out = new MOUNT;
}
