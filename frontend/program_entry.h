// frontend/program_entry.h -- the program's spine: the command line, the
// switches that end the program at once, the log console, SDL and the
// launcher, the configuration files, every section's start-up, the machine's
// run and the orderly shut-down.
#pragma once

#include "config/config_registry.h"

// The whole program; main only calls it. Returns 1 when a fatal error ended
// the run ("Exit to error: ..."), 0 after every other end: the guest's exit,
// the quit hot key, a closed window, a termination signal (some switches end
// the process earlier with exit code 0 or 1).
int FRONTEND_Main(int argc, char** argv);

// Runs this in place of the start function the machine's declarations name
// (for tools and tests that run something else than the shell); null keeps theirs.
void FRONTEND_SetStartFunction(StartFunction function);

// Delete the per-user configuration file / the default mapper file, after
// warning when a "quarvo.conf" in the current folder would still override it.
void HOST_EraseConfigFile();
void HOST_EraseMapperFile();
