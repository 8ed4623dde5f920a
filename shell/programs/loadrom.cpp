// LOADROM.COM: copies a ROM image from a host folder drive into the machine,
// either an EGA/VGA video BIOS at C0000h (then started through its init entry
// at C000:0003, as the system BIOS does for option ROMs) or the 32 KB IBM
// cassette BASIC at F6000h.
//
// A video BIOS is an option ROM as the IBM PC AT Technical Reference gives
// it: 55h AAh, a length byte in 512-byte units, and an entry at offset 3
// that begins with a jump; all its bytes add up to 0 modulo 256. Real VGA
// BIOSes run from 32 KB to about 40 KB and enter through a short (EBh) or a
// near (E9h) jump. A wrong sum is reported, as a BIOS that checks it warns,
// and the image is loaded anyway.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/messages.h"
#include "dos/dos_files.h"
#include "dos/dos_tables.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/local_drive.h"
#include "frontend/console.h"
#include "machine/callbacks.h"
#include "machine/cpu/registers.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "shell/programs/program.h"

namespace {

constexpr size_t ROM_LIMIT = 65536;
constexpr size_t BASIC_SIZE = 32768;
constexpr size_t OPTION_ROM_UNIT = 512;
constexpr uint32_t VIDEO_BIOS_BASE = 0xC0000;
constexpr uint32_t BASIC_BASE = 0xF6000;
// An IRET in the system BIOS segment: the video BIOS's init code may call
// this address; it must return at once.
constexpr uint32_t BIOS_IRET_STUB = 0xFF065;

// The image's length by its length byte; 0 when the file is no video BIOS
// (or holds less than the length byte says).
size_t VideoBiosLength(const uint8_t* rom, size_t size)
{
    const size_t length = rom[2] * OPTION_ROM_UNIT;
    const bool jump = rom[3] == 0xEB || rom[3] == 0xE9;
    if (size < 0x21 || rom[0] != 0x55 || rom[1] != 0xAA || !jump || length == 0 || length > size
        || std::memcmp(rom + 0x1E, "IBM", 3) != 0)
        return 0;
    return length;
}

bool ChecksumHolds(const uint8_t* rom, size_t length)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum = uint8_t(sum + rom[i]);
    return sum == 0;
}

bool IsBasic(const uint8_t* rom, size_t size)
{
    return size == BASIC_SIZE && rom[0] == 0xE9 && rom[1] == 0x8F && rom[2] == 0x7E
        && std::memcmp(rom + 0x4CD4, "IBM", 3) == 0;
}

class LOADROM final : public Program {
public:
    void Run() override
    {
        std::string name;
        if (!m_command_line->GetArgument(1, name)) {
            PrintRaw(MESSAGES_Lookup("PROGRAM_LOADROM_SPECIFY_FILE"));
            return;
        }
        char resolved[DOS_RESOLVED_LENGTH];
        uint8_t drive = 0;
        if (!DOS_ResolvePath(name.c_str(), resolved, drive) || drive >= DOS_DRIVES)
            return;
        auto* local = dynamic_cast<localDrive*>(dos_drive_slots[drive]);
        if (!local)
            return;
        FILE* file = local->OpenHostFile(resolved, "rb");
        if (!file) {
            PrintRaw(MESSAGES_Lookup("PROGRAM_LOADROM_CANT_OPEN"));
            return;
        }
        static uint8_t rom[ROM_LIMIT + 1];
        const size_t size = std::fread(rom, 1, sizeof(rom), file);
        std::fclose(file);
        if (size > ROM_LIMIT) {
            PrintRaw(MESSAGES_Lookup("PROGRAM_LOADROM_TOO_LARGE"));
            return;
        }
        if (size > 0 && rom[0] == 0x55) {
            const size_t length = VideoBiosLength(rom, size);
            if (length == 0) {
                PrintRaw(MESSAGES_Lookup("PROGRAM_LOADROM_UNRECOGNIZED"));
                return;
            }
            if (machine_kind != MACHINE_EGA && machine_kind != MACHINE_VGA) {
                PrintRaw(MESSAGES_Lookup("PROGRAM_LOADROM_INCOMPATIBLE"));
                return;
            }
            // Above the image's room lie the kernel's private tables.
            if (VIDEO_BIOS_BASE + size > uint32_t(DOS_TABLE_AREA_START) * 16) {
                PrintRaw(MESSAGES_Lookup("PROGRAM_LOADROM_TOO_LARGE"));
                return;
            }
            if (!ChecksumHolds(rom, length))
                PrintRaw(MESSAGES_Lookup("PROGRAM_LOADROM_CHECKSUM"));
            MEM_WriteRom(VIDEO_BIOS_BASE, rom, uint32_t(size));
            const uint8_t iret = 0xCF;
            MEM_WriteRom(BIOS_IRET_STUB, &iret, 1);
            reg_flags &= ~FLAGBIT_IF;
            CALLBACK_CallFar(0xC000, 0x0003);
            CONSOLE_PrintLine("Video BIOS ROM loaded and initialized.");
            return;
        }
        if (!IsBasic(rom, size)) {
            PrintRaw(MESSAGES_Lookup("PROGRAM_LOADROM_UNRECOGNIZED"));
            return;
        }
        MEM_WriteRom(BASIC_BASE, rom, uint32_t(size));
        PrintRaw(MESSAGES_Lookup("PROGRAM_LOADROM_BASIC_LOADED"));
    }
};

} // namespace

void PROGRAMS_NewLoadrom(Program** out)
{
    *out = new LOADROM;
}
