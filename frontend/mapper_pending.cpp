// Until the mapper editor and the joystick groups exist: the editor hot key
// only says so in the log, and no host joystick is polled. Weak, so the real
// definitions replace them.
#include "frontend/console.h"
#include "frontend/mapper.h"

__attribute__((weak)) void MAPPER_RunEditor()
{
    CONSOLE_PrintLine("MAPPER: the mapper editor is not available");
}

__attribute__((weak)) void MAPPER_PollJoysticks() { }
