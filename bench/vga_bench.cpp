// The video adapter's hot paths: guest writes to video memory through the
// page handlers (ns per access), S3 bank changes, the line drawers (pixels
// per second), and a whole 80 x 25 text frame at 70 Hz through its line
// events (time per frame).
// Modes are programmed through the ports with the IBM VGA BIOS's registers.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "support/vga_machine.h"
#include "video/vga_drawers.h"
#include "video/vga_state.h"

namespace {

// A fresh machine of this kind, its frames running in the mode `set_mode`
// programs through the ports. The last one is left standing at exit: the
// program's static objects it uses may be gone by then.
void StartMachine(SvgaCardType chip, void (*set_mode)())
{
    static VgaMachine* machine = nullptr;
    delete machine;
    machine = new VgaMachine(MACHINE_VGA, chip);
    MEM_SetA20(true);
    PAGING_SetEnabled(false);
    VgaMachine::RunFor(10);
    set_mode();
    VgaMachine::RunFor(100);
}

void Out(uint32_t port, uint8_t value)
{
    VgaMachine::Out(port, value);
}

template <typename T>
void WriteLoop(benchmark::State& state, void (*write)(LinearAddress, T), uint32_t stride)
{
    uint32_t offset = 0;
    T value = 0;
    for (auto _ : state) {
        write(0xA0000 + offset, value++);
        offset = (offset + stride) & 0xFFFF;
    }
    benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations());
}

void BM_Mode13hWriteByte(benchmark::State& state)
{
    StartMachine(CARD_VGA_ONLY, VgaMachine::SetChain4Mode);
    WriteLoop<uint8_t>(state, MEM_WriteByte, 1);
}
BENCHMARK(BM_Mode13hWriteByte);

void BM_Mode13hWriteDword(benchmark::State& state)
{
    StartMachine(CARD_VGA_ONLY, VgaMachine::SetChain4Mode);
    WriteLoop<uint32_t>(state, MEM_WriteDword, 4);
}
BENCHMARK(BM_Mode13hWriteDword);

// Mode X: chain-4 off; write mode 0 stores the byte in the four planes, write
// mode 1 the latches of the last read.
void BM_ModeXWriteByte(benchmark::State& state)
{
    StartMachine(CARD_VGA_ONLY, VgaMachine::SetChain4Mode);
    Out(0x3C4, 0x04);
    Out(0x3C5, 0x06);
    Out(0x3CE, 0x05);
    Out(0x3CF, uint8_t(0x40 | state.range(0)));
    WriteLoop<uint8_t>(state, MEM_WriteByte, 1);
}
BENCHMARK(BM_ModeXWriteByte)->Arg(0)->Arg(1);

// Mode 12h: each byte rebuilds 8 pixels of the one-byte-per-pixel copy.
void BM_PlanarWriteByte(benchmark::State& state)
{
    StartMachine(CARD_VGA_ONLY, VgaMachine::SetPlanarMode);
    WriteLoop<uint8_t>(state, MEM_WriteByte, 1);
}
BENCHMARK(BM_PlanarWriteByte);

// S3 bank changes as a banked 256-colour mode makes them: CR6A through the
// CRTC ports (which re-maps the 64 KB window and flushes the TLB), then one
// byte into the new bank. Items are bank changes.
void BM_S3BankChange(benchmark::State& state)
{
    StartMachine(CARD_S3, VgaMachine::SetChain4Mode);
    Out(0x3D4, 0x31);
    Out(0x3D5, 0x09);
    uint8_t bank = 0;
    for (auto _ : state) {
        Out(0x3D4, 0x6A);
        Out(0x3D5, bank);
        MEM_WriteByte(0xA0000 + bank, bank);
        bank = uint8_t((bank + 1) & 0x1F);
    }
    benchmark::ClobberMemory();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_S3BankChange);

// One frame's lines through the current drawer; items are shown pixels.
void DrawFrames(benchmark::State& state)
{
    const VgaDrawState& draw = vga_state.draw;
    uint64_t sum = 0;
    for (auto _ : state) {
        uint64_t address
            = draw.line_address - draw.line_address % (draw.row_stride ? draw.row_stride : 1);
        for (uint64_t line = 0; line < draw.lines_per_frame; ++line) {
            const uint64_t row = line % draw.scanlines_per_row;
            sum += vga_line_drawer(address, row)[line & 7];
            if (row + 1 == draw.scanlines_per_row)
                address += draw.row_stride;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * draw.lines_per_frame * draw.width);
}

// 80 x 25 text with a cursor in every frame: the plain VGA's 16-bit drawer
// (720 pixels) and the SVGA cards' 8-bit one (640).
void BM_TextFrame(benchmark::State& state)
{
    StartMachine(state.range(0) ? CARD_S3 : CARD_VGA_ONLY, VgaMachine::SetTextMode);
    for (uint32_t a = 0; a < 4000; a += 2)
        MEM_WriteWord(0xB8000 + a, uint16_t(0x1F41 + a));
    vga_state.text_cursor.frame_counter = 8;
    vga_state.text_cursor.address = 2 * (12 * 80 + 40);
    DrawFrames(state);
}
BENCHMARK(BM_TextFrame)->Arg(0)->Arg(1);

// 640 pixels of mode 12h through the 16-bit colours.
void BM_Xlat16Frame(benchmark::State& state)
{
    StartMachine(CARD_VGA_ONLY, VgaMachine::SetPlanarMode);
    DrawFrames(state);
}
BENCHMARK(BM_Xlat16Frame);

// Mode 13h on an SVGA card: lines returned in place, or every line copied in
// two parts across the end of the 64 KB.
void BM_LinearLine(benchmark::State& state)
{
    StartMachine(CARD_S3, VgaMachine::SetChain4Mode);
    const uint64_t address = state.range(0) ? 0xFF00 : 0x1000;
    uint64_t sum = 0;
    for (auto _ : state)
        sum += vga_line_drawer(address, 0)[319];
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 320);
}
BENCHMARK(BM_LinearLine)->Arg(0)->Arg(1);

// A whole text frame at 70 Hz on the emulated clock: the frame timer, 400
// line events, the drawer and the render stand-in's copy of every line.
void BM_TextFrameOnTheClock(benchmark::State& state)
{
    StartMachine(CARD_VGA_ONLY, VgaMachine::SetTextMode);
    for (uint32_t a = 0; a < 4000; a += 2)
        MEM_WriteWord(0xB8000 + a, uint16_t(0x1F41 + a));
    const double period = vga_state.draw.frame_period_ms;
    for (auto _ : state)
        VgaMachine::RunFor(period);
    state.SetItemsProcessed(state.iterations());
    state.counters["frame_ms"] = period;
}
BENCHMARK(BM_TextFrameOnTheClock)->Unit(benchmark::kMicrosecond);

} // namespace
