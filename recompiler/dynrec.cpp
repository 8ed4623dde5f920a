// The dynamic recompiler's entry points. The translator is not built yet: core
// "dynamic", and core "auto" after the first entry to protected mode, run the
// normal interpreter core, and the log says so once.
#include "recompiler/dynrec.h"

#include "cores/normal/corenormal.h"
#include "frontend/console.h"

namespace {
bool fallback_logged = false;
}

int64_t DYNREC_Run()
{
    if (!fallback_logged) {
        fallback_logged = true;
        CONSOLE_PrintLine("The dynamic recompiler is not built in; the normal core runs instead.");
    }
    return CORENORMAL_Run();
}

int64_t DYNREC_RunTrapStep()
{
    return CORENORMAL_TrapStepThen(DYNREC_Run);
}

void DYNREC_Init() { }

void DYNREC_CacheClose() { }
