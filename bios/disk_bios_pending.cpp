// Stand-in for the disk BIOS until it is built: no int 13h of its own, so the
// vector keeps the default handler (and bare-machine its floppy reader), and
// no drive is counted. Weak: the real definition replaces it.
#include "bios/disk_bios.h"

__attribute__((weak)) void BIOSDISK_Setup() { }
