// Stand-in for the CONFIG program until it is built: CONFIG.COM on drive Z:
// knows only -securemode, so that the secure mode AUTOEXEC.BAT asks for is
// entered; every other command line is refused with a log line. Weak: the
// real definition replaces it.
#include "config/config_registry.h"
#include "config/messages.h"
#include "frontend/console.h"
#include "shell/programs/program.h"

namespace {

class ConfigStandIn final : public Program {
public:
    void Run() override
    {
        if (m_command_line->HasSwitch("-securemode")) {
            if (config_registry)
                config_registry->EnterSecureMode();
            PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_SECURE_ON"));
            return;
        }
        CONSOLE_PrintLine("CONFIG: not built yet: only -securemode is served");
    }
};

void NewConfigStandIn(Program** out)
{
    *out = new ConfigStandIn;
}

} // namespace

__attribute__((weak)) void PROGRAMS_RegisterConfig()
{
    PROGRAMS_MakeFile("CONFIG.COM", NewConfigStandIn);
    MESSAGES_Define("PROGRAM_CONFIG_SECURE_ON", "Switched to secure mode.\n");
    MESSAGES_Define(
        "PROGRAM_CONFIG_SECURE_DISALLOW", "This operation is not permitted in secure mode.\n");
}
