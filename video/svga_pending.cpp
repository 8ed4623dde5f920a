// Stand-ins for the SVGA chips, which are not built yet; weak, so each chip's
// module replaces its set-up. Until then every card is a plain VGA with 256 KB
// of video memory and no hooks, whatever chip is configured; its chain-4 keeps
// the VGA's planar layout, as every one of these chips does after reset (the
// S3 with CR31 bit 3 clear).
#include "video/svga_chips.h"
#include "video/vga_state.h"

namespace {
void PlainVgaMemory()
{
    vga_state.vmem.memory_size = 256 * 1024;
    vga_state.vmem.memory_wrap = 256 * 1024;
    vga_state.config.compatible_chain4 = true;
}
} // namespace

__attribute__((weak)) void S3_SetupChip()
{
    PlainVgaMemory();
}

__attribute__((weak)) void TSENG_SetupEt4000()
{
    PlainVgaMemory();
}

__attribute__((weak)) void TSENG_SetupEt3000()
{
    PlainVgaMemory();
}

__attribute__((weak)) void PARADISE_SetupChip()
{
    PlainVgaMemory();
}
