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
QUARVO_PENDING_INIT(SBLASTER_Startup, "the Sound Blaster")
