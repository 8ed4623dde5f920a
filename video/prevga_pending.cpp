// Stand-in for the pre-VGA adapters, which are not built yet; weak, so the real
// module replaces it. Hercules, CGA, Tandy and PCjr machines get no ports; every
// machine gets the bank group of the line drawers as the adapters leave it at
// start-up: two 8 KB row banks, reading video memory.
#include "video/prevga.h"
#include "video/vga_state.h"

__attribute__((weak)) void VGA_SetupPreVgaAdapters()
{
    CgaFamilyRegs& cga = vga_state.cga;
    cga = CgaFamilyRegs {};
    vga_state.attr.disabled = 0;
    vga_state.config.bytes_skip = 0;
    cga.row_bank_mask = 3;
    cga.row_bank_shift = 13;
    cga.address_mask = 0x1FFF;
    cga.draw_base = vga_state.vmem.video_memory;
    cga.cpu_base = vga_state.vmem.video_memory;
}
