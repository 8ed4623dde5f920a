// LOADROM.COM: copies a ROM image from a host folder drive into the machine,
// either an EGA/VGA video BIOS at C0000h (then started through its init entry
// at C000:0003, as the system BIOS does for option ROMs) or the 32 KB IBM
// cassette BASIC at F6000h.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/messages.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/local_drive.h"
#include "frontend/console.h"
#include "machine/callbacks.h"
#include "machine/cpu/registers.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "shell/programs/program.h"

namespace {

constexpr size_t ROM_LIMIT = 32768;
constexpr size_t ROM_SMALLEST = 16384;
constexpr uint32_t VIDEO_BIOS_BASE = 0xC0000;
constexpr uint32_t BASIC_BASE = 0xF6000;
// An IRET in the system BIOS segment: the video BIOS's init code may call
// this address; it must return at once.
constexpr uint32_t BIOS_IRET_STUB = 0xFF065;

bool IsVideoBios(const uint8_t* rom)
{
    return rom[0] == 0x55 && rom[1] == 0xAA && rom[3] == 0xEB
        && std::memcmp(rom + 0x1E, "IBM", 3) == 0;
}

bool IsBasic(const uint8_t* rom, size_t size)
{
    return size == ROM_LIMIT && rom[0] == 0xE9 && rom[1] == 0x8F && rom[2] == 0x7E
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
        uint8_t rom[ROM_LIMIT + 1];
        const size_t size = std::fread(rom, 1, sizeof(rom), file);
        std::fclose(file);
        if (size > ROM_LIMIT) {
            PrintRaw(MESSAGES_Lookup("PROGRAM_LOADROM_TOO_LARGE"));
            return;
        }
        if (size < ROM_SMALLEST) {
            PrintRaw(MESSAGES_Lookup("PROGRAM_LOADROM_UNRECOGNIZED"));
            return;
        }
        if (rom[0] == 0x55) {
            if (!IsVideoBios(rom)) {
                PrintRaw(MESSAGES_Lookup("PROGRAM_LOADROM_UNRECOGNIZED"));
                return;
            }
            if (machine_kind != MACHINE_EGA && machine_kind != MACHINE_VGA) {
                PrintRaw(MESSAGES_Lookup("PROGRAM_LOADROM_INCOMPATIBLE"));
                return;
            }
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
