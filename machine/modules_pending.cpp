// Init functions of the modules that are not built yet. Each logs once that its
// module is missing and creates nothing, so the machine still assembles and the
// configuration can be read and written. They are weak: a module's real init
// function replaces its entry here, and the entry is then deleted.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frontend/console.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/init_functions.h"
#include "machine/main_loop.h"
#include "machine/memory.h"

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
QUARVO_PENDING_INIT(MIDI_Startup, "MIDI output")
QUARVO_PENDING_INIT(MPU401_Startup, "the MPU-401")
QUARVO_PENDING_INIT(SBLASTER_Startup, "the Sound Blaster")
QUARVO_PENDING_INIT(GUS_Startup, "the Gravis UltraSound")
QUARVO_PENDING_INIT(TANDYSOUND_Startup, "Tandy sound")
QUARVO_PENDING_INIT(DISNEY_Startup, "the Disney sound source")
QUARVO_PENDING_INIT(MOUSE_Startup, "the mouse driver")
QUARVO_PENDING_INIT(GAMEPORT_Startup, "the joystick port")
QUARVO_PENDING_INIT(SERIAL_Startup, "the serial ports")
QUARVO_PENDING_INIT(XMS_Startup, "XMS")
QUARVO_PENDING_INIT(EMS_Startup, "EMS")
QUARVO_PENDING_INIT(KEYBLAYOUT_Startup, "the keyboard layout")
QUARVO_PENDING_INIT(MSCDEX_Startup, "MSCDEX")
QUARVO_PENDING_INIT(DISKSWAP_Startup, "the disk swap list")
QUARVO_PENDING_INIT(CDIMAGE_Startup, "CD images")
QUARVO_PENDING_INIT(AUTOEXEC_Startup, "AUTOEXEC")

// The start function. Without the shell there is no program to run: with a
// host window the machine idles (CLI; HLT at 0000:7C00) until the window is
// closed or the run is ended; headless (SDL's dummy video driver) the machine
// ends as soon as it is assembled.
__attribute__((weak)) void SHELL_Startup(ConfigRegistry*)
{
    CONSOLE_PrintLine("MACHINE: not built yet: the shell");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && std::strcmp(driver, "dummy") == 0)
        return;
    static const uint8_t idle_code[] = {0xFA, 0xF4, 0xEB, 0xFD}; // CLI; HLT; JMP to the HLT
    for (uint32_t i = 0; i < sizeof(idle_code); ++i)
        MEM_WriteByte(0x7C00 + i, idle_code[i]);
    segment_values[SEG_CS] = 0;
    segment_bases[SEG_CS] = 0;
    reg_eip = 0x7C00;
    reg_flags = 0x0002;
    LAZYFLAGS_Discard();
    MACHINE_RunLoop();
}
