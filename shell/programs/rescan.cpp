// RESCAN.COM: empties the directory cache of a drive (the current one, a
// letter given as "d:", or every drive with /A), so that files changed on the
// host side since the last listing become visible.
#include <cctype>
#include <string>

#include "config/messages.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_drive.h"
#include "shell/programs/program.h"

namespace {

class RESCAN final : public Program {
public:
    void Run() override
    {
        uint8_t drive = DOS_QueryDefaultDrive();
        std::string argument;
        if (m_command_line->GetArgument(1, argument) && argument.size() >= 2) {
            const char second = char(std::toupper(static_cast<unsigned char>(argument[1])));
            if ((argument[0] == '-' || argument[0] == '/') && second == 'A') {
                for (DOS_Drive* slot : dos_drive_slots) {
                    if (slot)
                        slot->FlushCache();
                }
                PrintRaw(MESSAGES_Lookup("PROGRAM_RESCAN_SUCCESS"));
                return;
            }
            if (argument.size() == 2 && argument[1] == ':'
                && std::isalpha(static_cast<unsigned char>(argument[0])))
                drive = uint8_t(std::toupper(static_cast<unsigned char>(argument[0])) - 'A');
        }
        if (drive < DOS_DRIVES && dos_drive_slots[drive]) {
            dos_drive_slots[drive]->FlushCache();
            PrintRaw(MESSAGES_Lookup("PROGRAM_RESCAN_SUCCESS"));
        }
    }
};

} // namespace

void PROGRAMS_NewRescan(Program** out)
{
    *out = new RESCAN;
}
