// recompiler/dynrec.h -- the dynamic recompiler's run function and hooks, as the
// CPU module calls them. This build carries no recompiler: DYNREC_Run runs the
// normal interpreter core and says so once in the log.
#pragma once

#include <cstdint>

// A CoreRunFunction: same result contract as every core.
int64_t DYNREC_Run();
void DYNREC_Init();
// `in_use`: the recompiler is or will now be used.
void DYNREC_CacheInit(bool in_use);
void DYNREC_CacheClose();
