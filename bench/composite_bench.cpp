// The CGA's composite palette: one recomputation of its 160 colours, which a
// program that rewrites the colour select on every scan line causes 200 times
// a frame (goal: under 50 us a call).
#include <benchmark/benchmark.h>

#include "machine/machine_startup.h"
#include "video/prevga.h"
#include "video/vga_state.h"

namespace {

void BM_CompositePalette(benchmark::State& state)
{
    machine_kind = MACHINE_CGA;
    // 320-pixel mode with the colour burst on, then 640-pixel mode.
    vga_state.cga.cga_mode_control = state.range(0) ? 0x1A : 0x0A;
    uint8_t select = 0;
    for (auto _ : state) {
        prevga_display.composite_color_select = select++ & 0x3F;
        VGA_UpdateCompositePalette();
    }
}
BENCHMARK(BM_CompositePalette)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
