// Init functions of the modules that are not built yet. Each logs once that its
// module is missing and creates nothing, so the machine still assembles and the
// configuration can be read and written. They are weak: a module's real init
// function replaces its entry here, and the entry is then deleted.
#include "frontend/console.h"
#include "machine/init_functions.h"

namespace {
void ReportMissing(bool& reported, const char* module)
{
    if (reported)
        return;
    reported = true;
    CONSOLE_PrintLine("MACHINE: not built yet: %s", module);
}
} // namespace

#define QUARVO_PENDING_INIT(NAME, MODULE)                                                          \
    __attribute__((weak)) void NAME(Section*)                                                      \
    {                                                                                              \
        static bool reported = false;                                                              \
        ReportMissing(reported, MODULE);                                                           \
    }
QUARVO_PENDING_INIT(CAPTURE_Startup, "capture files")
QUARVO_PENDING_INIT(PROGRAMS_Startup, "the program framework")
QUARVO_PENDING_INIT(RENDER_Startup, "the render pipeline")
QUARVO_PENDING_INIT(VGA_Startup, "the video adapter")
QUARVO_PENDING_INIT(KBC_Startup, "the keyboard controller")
QUARVO_PENDING_INIT(MIXER_Startup, "the mixer")
QUARVO_PENDING_INIT(MIDI_Startup, "MIDI output")
QUARVO_PENDING_INIT(MPU401_Startup, "the MPU-401")
QUARVO_PENDING_INIT(SBLASTER_Startup, "the Sound Blaster")
QUARVO_PENDING_INIT(GUS_Startup, "the Gravis UltraSound")
QUARVO_PENDING_INIT(PCSPEAKER_Startup, "the PC speaker")
QUARVO_PENDING_INIT(TANDYSOUND_Startup, "Tandy sound")
QUARVO_PENDING_INIT(DISNEY_Startup, "the Disney sound source")
QUARVO_PENDING_INIT(BIOS_Startup, "the BIOS")
QUARVO_PENDING_INIT(INT10_Startup, "the video BIOS")
QUARVO_PENDING_INIT(MOUSE_Startup, "the mouse driver")
QUARVO_PENDING_INIT(GAMEPORT_Startup, "the joystick port")
QUARVO_PENDING_INIT(SERIAL_Startup, "the serial ports")
QUARVO_PENDING_INIT(DOS_Startup, "the DOS kernel")
QUARVO_PENDING_INIT(XMS_Startup, "XMS")
QUARVO_PENDING_INIT(EMS_Startup, "EMS")
QUARVO_PENDING_INIT(KEYBLAYOUT_Startup, "the keyboard layout")
QUARVO_PENDING_INIT(MSCDEX_Startup, "MSCDEX")
QUARVO_PENDING_INIT(DISKSWAP_Startup, "the disk swap list")
QUARVO_PENDING_INIT(CDIMAGE_Startup, "CD images")
QUARVO_PENDING_INIT(AUTOEXEC_Startup, "AUTOEXEC")

// The start function: without the shell there is nothing to run, so the machine
// ends as soon as it is assembled.
__attribute__((weak)) void SHELL_Startup(ConfigRegistry*)
{
    CONSOLE_PrintLine("MACHINE: not built yet: the shell");
}
