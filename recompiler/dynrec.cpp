// The dynamic recompiler's entry points. This build has no recompiler: core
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

void DYNREC_Init() { }

void DYNREC_CacheInit(bool /*in_use*/)
{
    // No code cache to set up without a recompiler.
}

void DYNREC_CacheClose() { }
