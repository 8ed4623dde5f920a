// Stand-in for the CONFIG program until it is built: no CONFIG.COM on drive
// Z:. Weak: the real definition replaces it.
#include "shell/programs/program.h"

__attribute__((weak)) void PROGRAMS_RegisterConfig() { }
