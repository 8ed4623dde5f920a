// Random values through every port of the Hercules, CGA, Tandy and PCjr
// adapters (6845 registers, mode control, colour select, video array, page
// register, light pen) with frames drawn and the window written between them,
// and the display hot keys pressed now and then: whatever a program writes,
// the drawers, the page handlers and the composite palette stay inside their
// memory (the sanitizer build catches any access outside it) and nothing
// ends the run.
#include <random>

#include <gtest/gtest.h>

#include "machine/memory.h"
#include "render/render.h"
#include "support/vga_machine.h"
#include "video/prevga.h"
#include "video/vga_state.h"

namespace {

using M = VgaMachine;

void RandomPorts(std::mt19937& rng, uint32_t crtc)
{
    auto byte = [&rng]() { return uint8_t(rng()); };
    for (uint8_t i = 0; i <= 0x13; ++i) {
        if (byte() & 1) {
            M::Out(crtc, i);
            M::Out(crtc + 1, byte());
        }
    }
    // Keep the frame drawable now and then: a few character rows, not a
    // picture of 256 lines per row.
    if (byte() & 1) {
        M::Out(crtc, 0x09);
        M::Out(crtc + 1, byte() & 0x0F);
    }
    for (int k = 0; k < 24; ++k) {
        const uint32_t port = crtc + 4 + (byte() % 12); // 3x8h-3xFh and beyond
        if (port == 0x3DA && (byte() & 1))
            (void)M::In(0x3DA);
        M::Out(port, byte());
    }
    M::Out(0x3DA, byte() & 0x1F); // a video array register, Tandy-style
    M::Out(0x3DE, byte());
    M::Out(0x3DC, 0);
    if (byte() & 1)
        M::Out(0x3DB, 0);
    (void)M::In(crtc + 6);
}

void WriteWindow(std::mt19937& rng)
{
    for (PhysAddress a = 0xB0000; a < 0xC0000; a += 61) {
        MEM_WriteByte(a, uint8_t(rng()));
        MEM_WriteWord(a + 1, uint16_t(rng()));
        (void)MEM_ReadDword(a + 2);
    }
}

TEST(PreVgaFuzz, RandomRegistersOverManyFrames)
{
    const struct {
        MachineKind kind;
        uint32_t crtc;
    } machines[] = {
        {MACHINE_HERCULES, 0x3B4},
        {MACHINE_CGA, 0x3D4},
        {MACHINE_TANDY, 0x3D4},
        {MACHINE_PCJR, 0x3D4},
    };
    std::mt19937 rng(43);
    for (const auto& m : machines) {
        SCOPED_TRACE(int(m.kind));
        VgaMachine machine(m.kind);
        const uint64_t frames_before = RENDER_LastCompletedFrame().completed_frames;
        uint64_t lines = 0;
        for (int round = 0; round < 60; ++round) {
            RandomPorts(rng, m.crtc);
            if (m.kind == MACHINE_HERCULES) {
                M::Out(0x3BF, uint8_t(rng()));
                M::Out(0x3B8, uint8_t(rng()));
            }
            WriteWindow(rng);
            if (round % 7 == 0) {
                testing::internal::CaptureStdout();
                if (m.kind == MACHINE_HERCULES)
                    VGA_HerculesPaletteKey(true);
                if (m.kind == MACHINE_CGA) {
                    VGA_CompositeOutputKey(true);
                    VGA_IncreaseHueKey(true);
                    VGA_CgaModelKey(true);
                }
                testing::internal::GetCapturedStdout();
            }
            M::RunFor(25); // re-setups run, frames are drawn
            if (vga_state.draw.lines_drawn != ~uint64_t(0))
                lines += vga_state.draw.lines_drawn;
        }
        EXPECT_GT(RENDER_LastCompletedFrame().completed_frames, frames_before);
        EXPECT_GT(lines, 0u);
    }
    prevga_display = PreVgaDisplay {};
}

} // namespace
