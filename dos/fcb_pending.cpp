// Stand-in for the FCB and IOCTL services until they are built: no such rows
// in the int 21h table. Weak: the real definition replaces it.
#include "dos/int21.h"

extern const DosServiceGroup dos_fcb_services __attribute__((weak)) = {nullptr, 0};
