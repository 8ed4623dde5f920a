// Stand-in for the pre-VGA adapters, which are not built yet; weak, so the real
// module replaces it. Hercules, CGA, Tandy and PCjr machines get no ports.
#include "video/prevga.h"

__attribute__((weak)) void VGA_SetupPreVgaAdapters() { }
