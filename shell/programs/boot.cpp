// BOOT: leaves DOS and starts the machine from a disk image as a PC starts
// from a disk (the boot sector at 0000:7C00h), or, on a PCjr, starts the ROM
// code of a cartridge image.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bios/disk_bios.h"
#include "config/config_registry.h"
#include "config/host_paths.h"
#include "config/messages.h"
#include "config/section.h"
#include "config/string_util.h"
#include "dos/dos_files.h"
#include "dos/drives/local_drive.h"
#include "frontend/console.h"
#include "machine/callbacks.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/dma.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "shell/programs/program.h"

namespace {

// BOOT opens the images named on its command line, puts them into the BIOS swap list and reads the
// first sector of the chosen drive. A sector beginning with "PCjr" sends the run to the cartridge
// path, which copies ROM data into guest memory and calls it; other sectors are copied to 7C00h
// and the CPU registers are set to start there. Both paths first switch off XMS, EMS and upper
// memory. The swap list's DiskImages own the open files, so cartridge data must be read before the
// list is cleared.
constexpr uint32_t BOOT_SECTOR_ADDRESS = 0x7C00;
constexpr uint32_t CART_HEADER = 512;
// Offset in the header of the load segment, low byte first.
constexpr uint32_t CART_LOAD_SEGMENT = 0x1CE;
// Offset in the data, after the header, of the first command record.
constexpr uint32_t CART_TABLE = 6;
constexpr uint32_t CART_TABLE_END = 1024;
constexpr uint32_t CART_MAX_DATA = 0x10000; // one segment
// Bytes 3000h to DFFFh of the ROM file go to F3000h to FDFFFh; the guest memory above that is left
// as it is.
constexpr uint32_t SYSTEM_ROM_OFFSET = 0x3000;
constexpr uint32_t SYSTEM_ROM_BYTES = 0xB000;
constexpr uint32_t SYSTEM_ROM_ADDRESS = 0xF3000;
constexpr uint32_t BIOS_IRET = 0xF000FF53; // F000:FF53h, the BIOS's IRET byte

// An image file opened by this run.
struct OpenedImage {
    FILE* file = nullptr; // owned by the swap list's DiskImage once it is made
    uint64_t bytes = 0;
};

// Leaves the file at its end, so a caller must seek before reading. A failed ftell gives 0.
uint64_t FileBytes(FILE* file)
{
    std::fseek(file, 0, SEEK_END);
    const long end = std::ftell(file);
    return end > 0 ? uint64_t(end) : 0;
}

// A cartridge command: its name and the data offset of its entry.
struct CartCommand {
    std::string name;
    uint32_t entry = 0;
};

// The command table of a cartridge's data (the bytes after its header).
std::vector<CartCommand> CartCommands(const std::vector<uint8_t>& data)
{
    std::vector<CartCommand> commands;
    uint32_t at = CART_TABLE;
    while (at < data.size() && at <= CART_TABLE_END) {
        const uint32_t length = data[at];
        // A zero length byte ends the table, and so does a name that would run past the data.
        if (length == 0 || at + 1 + length > data.size())
            break;
        CartCommand command;
        command.name.assign(reinterpret_cast<const char*>(&data[at + 1]), length);
        UTIL_UpperString(command.name);
        // A record is a length byte, the name and a jump. For a five-letter name at offset 6, the
        // name fills 7 to 11, the jump is at 12 (the entry) and the next record starts at 15.
        command.entry = at + length + 1;
        commands.push_back(command);
        at += length + 4; // the name and a three-byte jump
    }
    return commands;
}

class BOOT final : public Program {
public:
    void Run() override;

    // Opens an image as the command line names it (see the run); false when
    // nothing opened. `on_local_drive` tells whether the name lay on a host
    // folder drive but failed to open there.
    bool OpenImageFile(const std::string& name, OpenedImage& image, bool& on_local_drive);
    static void DisableDosServices();

private:
    void PrintHelp() { PrintRaw(MESSAGES_Lookup("PROGRAM_BOOT_PRINT_ERROR")); }
    // The pointers are borrowed from Run and are null when this run opened no such image.
    void StartCartridge(
        const std::string& command, const OpenedImage* first, const OpenedImage* second);
    void ListCommands(const std::vector<CartCommand>& commands, bool opened);
    // Reads a cartridge image and copies its data to its load segment; the
    // load segment, or -1 when the header cannot be read.
    int32_t LoadCartridge(const OpenedImage& image);
    // `last_bytes` is the size of the image opened last, which is the first one when there is only
    // one.
    void DiskBoot(
        char letter, const uint8_t sector[DISK_SECTOR_SIZE], bool opened_any, uint64_t last_bytes);
};

// Tries the name as a DOS path on a host folder drive first, then as a host path. Write access is
// preferred; a file that opens only for reading is still used, after a message. On success the
// caller has an open FILE* to hand on or close.
bool BOOT::OpenImageFile(const std::string& name, OpenedImage& image, bool& on_local_drive)
{
    on_local_drive = false;
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t drive = 0;
    if (DOS_ResolvePath(name.c_str(), resolved, drive) && dos_drive_slots[drive]) {
        if (auto* local = dynamic_cast<localDrive*>(dos_drive_slots[drive])) {
            // Opening for reading first tells a missing file from a write-protected one, and the
            // probe also measures the size, so the file opened next still stands at its start.
            if (FILE* probe = local->OpenHostFile(resolved, "rb")) {
                image.bytes = FileBytes(probe);
                std::fclose(probe);
                image.file = local->OpenHostFile(resolved, "rb+");
                if (!image.file) {
                    PrintRaw(MESSAGES_Lookup("PROGRAM_BOOT_WRITE_PROTECTED"));
                    image.file = local->OpenHostFile(resolved, "rb");
                }
                if (image.file)
                    return true;
            }
            // This stays set even if the host path below succeeds, so it means something only when
            // the result is false.
            on_local_drive = true;
        }
    }
    std::string host = name;
    HOST_ExpandHome(host);
    image.file = std::fopen(host.c_str(), "rb+");
    if (!image.file) {
        image.file = std::fopen(host.c_str(), "rb");
        if (image.file)
            PrintRaw(MESSAGES_Lookup("PROGRAM_BOOT_WRITE_PROTECTED"));
    }
    if (!image.file)
        return false;
    image.bytes = FileBytes(image.file);
    return true;
}

// XMS, EMS and upper memory go: the "dos" section's modules that may change
// while the machine runs start again without them.
void BOOT::DisableDosServices()
{
    Section* dos = config_registry ? config_registry->FindSection("dos") : nullptr;
    if (!dos)
        return;
    // The order matters: the modules shut down under their old settings, then the new lines are
    // stored, and only then do the modules start again and read them.
    dos->RunShutdowns(false);
    dos->HandleLine("umb=false");
    dos->HandleLine("xms=false");
    dos->HandleLine("ems=false");
    dos->RunInits(false);
}

void BOOT::ListCommands(const std::vector<CartCommand>& commands, bool opened)
{
    if (!opened || commands.empty()) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_BOOT_CART_NO_CMDS"));
    } else {
        std::string names;
        for (const CartCommand& command : commands)
            names += " " + command.name;
        Print(MESSAGES_Lookup("PROGRAM_BOOT_CART_LIST_CMDS"), names.c_str());
    }
    // The run ends here without starting anything, so its images are let go. The file pointers
    // held in OpenedImage must not be used after this.
    for (auto& entry : biosdisk_swap_list)
        entry.reset();
}

int32_t BOOT::LoadCartridge(const OpenedImage& image)
{
    uint8_t header[CART_HEADER];
    std::fseek(image.file, 0, SEEK_SET);
    // A short header returns before anything is written to guest memory.
    if (std::fread(header, 1, sizeof(header), image.file) != sizeof(header))
        return -1;
    const uint32_t segment = header[CART_LOAD_SEGMENT] | (header[CART_LOAD_SEGMENT + 1] << 8);
    const uint64_t data_bytes = image.bytes > CART_HEADER ? image.bytes - CART_HEADER : 0;
    // One segment at most, and only what guest RAM holds.
    const uint64_t base = uint64_t(segment) << 4;
    const uint64_t ram = MEM_PageCount() * 4096;
    uint64_t count = std::min<uint64_t>(data_bytes, CART_MAX_DATA);
    // The test keeps the unsigned subtraction from wrapping when the segment lies beyond RAM; the
    // count is then 0. With 1 MB of RAM and segment F800h, base is F8000h and at most 8000h bytes
    // are copied.
    count = base < ram ? std::min<uint64_t>(count, ram - base) : 0;
    if (count < data_bytes)
        CONSOLE_PrintLine("BOOT: cartridge data cut from %llu to %llu bytes",
            static_cast<unsigned long long>(data_bytes), static_cast<unsigned long long>(count));
    std::vector<uint8_t> data(static_cast<size_t>(count));
    // The header read left the file at byte 512, where the data starts. After a short read, only
    // the bytes that came are copied.
    const size_t read = std::fread(data.data(), 1, data.size(), image.file);
    if (read > 0)
        MEM_WriteRom(PhysAddress(base), data.data(), uint32_t(read));
    return int32_t(segment);
}

void BOOT::StartCartridge(
    const std::string& command, const OpenedImage* first, const OpenedImage* second)
{
    if (machine_kind != MACHINE_PCJR) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_BOOT_CART_WO_PCJR"));
        return;
    }
    uint32_t entry = 0;
    // The name is looked up before anything in the machine changes, so an unknown command lists
    // the known ones and returns with the DOS services still running.
    if (!command.empty()) {
        std::vector<uint8_t> data;
        if (first) {
            data.resize(size_t(std::min<uint64_t>(
                first->bytes > CART_HEADER ? first->bytes - CART_HEADER : 0, CART_MAX_DATA)));
            std::fseek(first->file, CART_HEADER, SEEK_SET);
            // Shrinks the buffer to what was really read, so that CartCommands does not walk over
            // zero padding.
            data.resize(std::fread(data.data(), 1, data.size(), first->file));
        }
        const std::vector<CartCommand> commands = CartCommands(data);
        bool found = false;
        for (const CartCommand& known : commands) {
            // "?" is kept out of the match so that it always leads to the list.
            if (command != "?" && known.name == command) {
                entry = known.entry;
                found = true;
                break;
            }
        }
        if (!found) {
            ListCommands(commands, first != nullptr);
            return;
        }
    }
    DisableDosServices();
    MEM_MakeRomD0000();
    if (!first)
        return;
    OpenedImage rom;
    bool on_local_drive = false;
    // The system ROM is optional: without the file, or with one too short to fill the whole block,
    // the cartridge starts with the ROM area unchanged.
    if (OpenImageFile("system.rom", rom, on_local_drive)) {
        std::vector<uint8_t> bytes(SYSTEM_ROM_BYTES);
        if (std::fseek(rom.file, SYSTEM_ROM_OFFSET, SEEK_SET) == 0
            && std::fread(bytes.data(), 1, bytes.size(), rom.file) == bytes.size())
            MEM_WriteRom(SYSTEM_ROM_ADDRESS, bytes.data(), uint32_t(bytes.size()));
        // No DiskImage took this file over, so it is closed here.
        std::fclose(rom.file);
    }
    // The second image is loaded before the first, so where their data overlap the first image's
    // bytes remain.
    if (second)
        LoadCartridge(*second);
    const int32_t segment = LoadCartridge(*first);
    // Both images have been copied by now. Clearing the list any earlier could close the files
    // that LoadCartridge reads.
    for (auto& image : biosdisk_swap_list)
        image.reset();
    if (segment < 0)
        return;
    if (command.empty()) {
        // Without a command, the code at offset 3 is called as an initialisation that may hook INT
        // 18h. The vector is saved before the call so that a change can be seen after it.
        const uint32_t int18 = MEM_ReadDword(0x18 * 4);
        CPU_SetSegGeneral(SEG_SS, 0x8000);
        reg_esp = 0xFFFE;
        CPU_SetSegGeneral(SEG_DS, uint16_t(segment));
        CPU_SetSegGeneral(SEG_ES, uint16_t(segment));
        CALLBACK_CallFar(uint16_t(segment), 0x0003);
        const uint32_t now = MEM_ReadDword(0x18 * 4);
        if (now != int18) {
            // The high word of the vector is the segment and the low word the offset: E8000010h
            // starts at E800:0010h.
            CPU_LoadRealModeCodeSegment(now >> 16);
            reg_eip = now & 0xFFFF;
        }
        return;
    }
    // A named command gets DS and ES pointing at the PSP, as a DOS program finds them at its
    // start.
    const uint16_t psp = m_psp.Segment();
    CPU_SetSegGeneral(SEG_DS, psp);
    CPU_SetSegGeneral(SEG_ES, psp);
    // The data was loaded at offset 0 of its segment, so the entry's data offset serves directly
    // as the call offset.
    CALLBACK_CallFar(uint16_t(segment), uint16_t(entry));
}

void BOOT::DiskBoot(
    char letter, const uint8_t sector[DISK_SECTOR_SIZE], bool opened_any, uint64_t last_bytes)
{
    DisableDosServices();
    MEM_MakeRomE0000();
    Print(MESSAGES_Lookup("PROGRAM_BOOT_BOOT"), letter);
    // The sector goes to guest memory only after the services are shut down and the boot message
    // is printed, since both still rely on the running system.
    MEM_WriteFromHost(BOOT_SECTOR_ADDRESS, sector, DISK_SECTOR_SIZE);
    if (machine_kind != MACHINE_TANDY && machine_kind != MACHINE_PCJR && opened_any
        && last_bytes >= 1024) {
        // Channel 2 is the floppy controller's. It is marked as a finished transfer would leave
        // it, because no DMA took place when the sector was copied from the host.
        if (Dma8237Channel* channel = DMA_ChannelAt(2))
            channel->terminal_count = true;
    }
    // INT 1 (single step) and INT 3 (breakpoint) return at once, so a boot sector that triggers
    // them does not land in handlers left over from DOS.
    MEM_WriteDword(0x01 * 4, BIOS_IRET);
    MEM_WriteDword(0x03 * 4, BIOS_IRET);
    CPU_LoadRealModeCodeSegment(0);
    reg_eip = BOOT_SECTOR_ADDRESS;
    // The stack starts at 7000:0100h, well away from the sector at 7C00h.
    CPU_SetSegGeneral(SEG_SS, 0x7000);
    CPU_SetSegGeneral(SEG_DS, 0);
    CPU_SetSegGeneral(SEG_ES, 0);
    reg_eax = 0;
    // CX is in INT 13h form, cylinder 0 and sector 1, matching the sector that Run read.
    reg_ecx = 1;
    // DL names the drive the sector came from, as a BIOS that boots hands it
    // to the boot sector.
    reg_edx = letter == 'A' ? 0x00 : letter == 'C' ? 0x80 : 0x81;
    reg_ebx = BOOT_SECTOR_ADDRESS;
    reg_esp = 0x100;
    reg_ebp = 0;
    reg_esi = 0;
}

void BOOT::Run()
{
    UseLongCommandLine();
    // Checked before the arguments are looked at, so secure mode opens no host file here.
    if (config_registry && config_registry->IsSecureMode()) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_SECURE_DISALLOW"));
        return;
    }
    ArgumentList& arguments = *m_command_line;
    if (arguments.Count() == 0) {
        PrintHelp();
        return;
    }
    char letter = 'A';
    std::string command;
    OpenedImage first;
    OpenedImage last;
    bool opened_any = false;
    bool opened_second = false;
    // Arguments count from 1, and options take up list positions too: in "BOOT -l c a.img" the
    // image is argument 3 and gets position 2.
    for (size_t n = 1; n <= arguments.Count(); ++n) {
        std::string argument;
        arguments.GetArgument(n, argument);
        if (argument == "-l" || argument == "-L") {
            std::string value;
            if (!arguments.GetArgument(++n, value) || value.empty()) {
                PrintHelp();
                return;
            }
            // Only the first character counts, so "c" and "C:" both mean drive C.
            letter = UTIL_UpperChar(value[0]);
            if (letter != 'A' && letter != 'C' && letter != 'D') {
                PrintHelp();
                return;
            }
            continue;
        }
        if (argument == "-e" || argument == "-E") {
            if (!arguments.GetArgument(++n, command)) {
                PrintHelp();
                return;
            }
            // CartCommands stores its names in upper case, so the two compare equal whatever case
            // was typed.
            UTIL_UpperString(command);
            continue;
        }
        // The image takes the swap-list position of its argument (S21:
        // positions past the list are refused).
        const size_t position = n - 1;
        // Tested before the open, so a refused argument leaves no file open.
        if (position >= size_t(BIOS_SWAP_LIST_SIZE)) {
            PrintHelp();
            return;
        }
        Print(MESSAGES_Lookup("PROGRAM_BOOT_IMAGE_OPEN"), argument.c_str());
        OpenedImage image;
        bool on_local_drive = false;
        if (!OpenImageFile(argument, image, on_local_drive)) {
            if (on_local_drive)
                PrintRaw(MESSAGES_Lookup("PROGRAM_BOOT_NOT_EXIST"));
            Print(MESSAGES_Lookup("PROGRAM_BOOT_IMAGE_NOT_OPEN"), argument.c_str());
            return;
        }
        // With three or more images `last` is the final one; those in between are reachable only
        // through the swap list.
        if (!opened_any) {
            first = image;
        } else {
            last = image;
            opened_second = true;
        }
        opened_any = true;
        biosdisk_swap_list[position].reset();
        // The DiskImage takes over the file. It is given the size in whole kilobytes, so 1474560
        // bytes become 1440.
        biosdisk_swap_list[position] = std::make_shared<DiskImage>(image.file, argument.c_str(),
            uint32_t(std::min<uint64_t>(image.bytes / 1024, UINT32_MAX)), false);
    }
    // The slots read below are filled from the swap list, so this must come after the argument
    // loop.
    biosdisk_swap_position = 0;
    BIOSDISK_LoadSwapPair();
    const int slot = letter == 'A' ? 0 : letter == 'C' ? 2 : 3;
    // Without images on the command line, this may be a disk that was already in the slot. The
    // copied pointer keeps the image alive while its sector is read, whatever happens to the swap
    // list.
    const std::shared_ptr<DiskImage> disk = biosdisk_slots[slot];
    if (!disk) {
        Print(MESSAGES_Lookup("PROGRAM_BOOT_UNABLE"), letter);
        return;
    }
    // Zeroed first, so a failed read leaves no stray bytes to be compared or booted. Sectors count
    // from 1.
    uint8_t sector[DISK_SECTOR_SIZE] = {};
    disk->ReadSectorChs(0, 0, 1, sector);
    // The image's contents choose the path, not the options: a command given with -e has no effect
    // on an ordinary disk.
    if (std::memcmp(sector, "PCjr", 4) == 0) {
        StartCartridge(command, opened_any ? &first : nullptr, opened_second ? &last : nullptr);
        return;
    }
    DiskBoot(letter, sector, opened_any, opened_second ? last.bytes : first.bytes);
}

} // namespace

// The caller receives a new object and with it the duty to delete it.
void PROGRAMS_NewBoot(Program** out)
{
    *out = new BOOT;
}
