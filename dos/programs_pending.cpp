// Stand-ins for program loading and the built-in programs until they are
// built: no program rows in the int 21h table, int 27h returns to its caller
// and drive Z: holds no programs. Weak: the real definitions replace them.
#include "dos/dos.h"
#include "dos/int21.h"

extern const DosServiceGroup dos_program_services __attribute__((weak)) = {nullptr, 0};

__attribute__((weak)) uintptr_t DOS_ServiceInt27()
{
    return 0;
}

__attribute__((weak)) void PROGRAMS_RegisterBuiltins() { }
