// KEYB.COM: shows the loaded code page, or loads a keyboard layout with a
// code page (and a code-page file), or switches the loaded layout's language.
#include <cstdlib>
#include <string>

#include "config/messages.h"
#include "dos/dos.h"
#include "dos/keyboard_layout.h"
#include "shell/programs/program.h"

namespace {

// Reports or changes the keyboard layout, depending on how many arguments there are. None prints
// the current state, a layout alone goes to KEYBLAYOUT_Switch, and a layout with a code page goes
// to KEYBLAYOUT_Load. Both calls return a result code, which the switch at the end turns into a
// message.
class KEYB final : public Program {
public:
    void Run() override
    {
        std::string layout;
        if (!m_command_line->GetArgument(1, layout)) {
            // A null name means that no layout is loaded, and then the code page is shown alone.
            if (const char* name = KEYBLAYOUT_GetLoadedName())
                Print(MESSAGES_Lookup("PROGRAM_KEYB_INFO_LAYOUT"), int(dos_state.loaded_codepage),
                    name);
            else
                Print(MESSAGES_Lookup("PROGRAM_KEYB_INFO"), int(dos_state.loaded_codepage));
            return;
        }
        std::string codepage_text;
        const bool has_codepage = m_command_line->GetArgument(2, codepage_text);
        if (layout == "?" && has_codepage) {
            PrintRaw(MESSAGES_Lookup("PROGRAM_KEYB_SHOWHELP"));
            return;
        }
        // Stays -1 unless a code page was typed, in which case atoi replaces it; text that is no
        // number gives 0.
        int32_t tried = -1;
        int32_t result = 0;
        if (has_codepage) {
            tried = std::atoi(codepage_text.c_str());
            std::string file = "auto";
            // Without a third argument the file name stays "auto".
            m_command_line->GetArgument(3, file);
            result = KEYBLAYOUT_Load(layout.c_str(), tried, file.c_str());
        } else {
            result = KEYBLAYOUT_Switch(layout.c_str(), tried);
        }
        switch (result) {
        case LAYOUT_OK:
            // Prints the code page from the DOS state rather than the one typed, so it is right
            // after a switch too.
            Print(MESSAGES_Lookup("PROGRAM_KEYB_NOERROR"), layout.c_str(),
                int(dos_state.loaded_codepage));
            break;
        case LAYOUT_NO_FILE:
            Print(MESSAGES_Lookup("PROGRAM_KEYB_FILENOTFOUND"), layout.c_str());
            PrintRaw(MESSAGES_Lookup("PROGRAM_KEYB_SHOWHELP"));
            break;
        case LAYOUT_BAD_FILE:
            Print(MESSAGES_Lookup("PROGRAM_KEYB_INVALIDFILE"), layout.c_str());
            break;
        case LAYOUT_NOT_IN_FILE:
            Print(MESSAGES_Lookup("PROGRAM_KEYB_LAYOUTNOTFOUND"), layout.c_str(), int(tried));
            break;
        case LAYOUT_BAD_CODEPAGE_FILE:
            Print(MESSAGES_Lookup("PROGRAM_KEYB_INVCPFILE"), layout.c_str());
            PrintRaw(MESSAGES_Lookup("PROGRAM_KEYB_SHOWHELP"));
            break;
        // A result without a case of its own ends the program silently.
        default:
            break;
        }
    }
};

} // namespace

void PROGRAMS_NewKeyb(Program** out)
{
    *out = new KEYB;
}
