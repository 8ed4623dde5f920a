// Stand-in for the built-in programs until they are built: drive Z: holds no
// programs. Weak: the real definition replaces it.
#include "dos/dos.h"

__attribute__((weak)) void PROGRAMS_RegisterBuiltins() { }
