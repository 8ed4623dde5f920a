// The video adapter's hot paths: guest writes to video memory through the
// page handlers (ns per access), S3 bank changes, the line drawers (pixels
// per second), and a whole 80 x 25 text frame at 70 Hz through its line
// events (time per frame).
// Modes are programmed through the ports with the IBM VGA BIOS's registers.
#include <cmath>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "config/section.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "video/vga.h"
#include "video/vga_drawers.h"
#include "video/vga_state.h"

namespace {

constexpr int32_t CYCLES_PER_TICK = 10000;

struct ModeRegisters {
    uint8_t misc;
    uint8_t seq[5];
    uint8_t crtc[25];
    uint8_t gfx[9];
    uint8_t attr[21];
};

constexpr ModeRegisters TEXT_MODE = {0x67, {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00, 0x00, 0x00, 0x00,
        0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
        0x0C, 0x00, 0x0F, 0x08, 0x00}};
constexpr ModeRegisters PLANAR_MODE = {0xE3, {0x03, 0x01, 0x0F, 0x00, 0x06},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
        0x01, 0x00, 0x0F, 0x00, 0x00}};
constexpr ModeRegisters CHAIN4_MODE = {0x63, {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
        0x41, 0x00, 0x0F, 0x00, 0x00}};

Section_prop& Section()
{
    static Section_prop section("cpu");
    return section;
}

void Out(uint32_t port, uint8_t value)
{
    IO_PortWriteByte(port, value);
}

void Program(const ModeRegisters& regs)
{
    Out(0x3C2, regs.misc);
    for (uint8_t i = 0; i < 5; ++i) {
        Out(0x3C4, i);
        Out(0x3C5, regs.seq[i]);
    }
    Out(0x3D4, 0x11);
    Out(0x3D5, regs.crtc[0x11] & 0x7F);
    for (uint8_t i = 0; i < 25; ++i) {
        Out(0x3D4, i);
        Out(0x3D5, regs.crtc[i]);
    }
    for (uint8_t i = 0; i < 9; ++i) {
        Out(0x3CE, i);
        Out(0x3CF, regs.gfx[i]);
    }
    for (uint8_t i = 0; i < 21; ++i) {
        IO_PortReadByte(0x3DA);
        Out(0x3C0, i);
        Out(0x3C0, regs.attr[i]);
    }
    IO_PortReadByte(0x3DA);
    Out(0x3C0, 0x20);
}

// Emulated time with a core that executes exactly the cycles it is given.
void RunFor(double ms)
{
    const double target = PIC_Now() + ms;
    for (;;) {
        const int64_t cycles = std::llround((target - PIC_Now()) * cpu_cycles_per_tick);
        if (cycles <= 0) {
            cpu_tick_cycles_left += cpu_slice_cycles;
            cpu_slice_cycles = 0;
            return;
        }
        if (!PIC_RunDueEvents()) {
            PIC_AdvanceTick();
            continue;
        }
        cpu_slice_cycles -= static_cast<int32_t>(std::min<int64_t>(cycles, cpu_slice_cycles));
    }
}

// A fresh machine of this kind in this mode, its frames running.
void StartMachine(SvgaCardType chip, const ModeRegisters& mode)
{
    static bool started = false;
    if (started)
        Section().RunShutdowns(true);
    started = true;
    machine_kind = MACHINE_VGA;
    svga_chip = chip;
    IO_Initialize();
    PAGING_Initialize();
    MEM_Initialize(2);
    MEM_SetA20(true);
    PAGING_SetEnabled(false);
    reg_flags = 2;
    cpu_cycles_per_tick = CYCLES_PER_TICK;
    cpu_tick_cycles_left = CYCLES_PER_TICK;
    cpu_slice_cycles = 0;
    PIC_Startup(&Section());
    VGA_Startup(&Section());
    RunFor(10);
    Program(mode);
    RunFor(100);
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
    StartMachine(CARD_VGA_ONLY, CHAIN4_MODE);
    WriteLoop<uint8_t>(state, MEM_WriteByte, 1);
}
BENCHMARK(BM_Mode13hWriteByte);

void BM_Mode13hWriteDword(benchmark::State& state)
{
    StartMachine(CARD_VGA_ONLY, CHAIN4_MODE);
    WriteLoop<uint32_t>(state, MEM_WriteDword, 4);
}
BENCHMARK(BM_Mode13hWriteDword);

// Mode X: chain-4 off; write mode 0 stores the byte in the four planes, write
// mode 1 the latches of the last read.
void BM_ModeXWriteByte(benchmark::State& state)
{
    StartMachine(CARD_VGA_ONLY, CHAIN4_MODE);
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
    StartMachine(CARD_VGA_ONLY, PLANAR_MODE);
    WriteLoop<uint8_t>(state, MEM_WriteByte, 1);
}
BENCHMARK(BM_PlanarWriteByte);

// S3 bank changes as a banked 256-colour mode makes them: CR6A through the
// CRTC ports (which re-maps the 64 KB window and flushes the TLB), then one
// byte into the new bank. Items are bank changes.
void BM_S3BankChange(benchmark::State& state)
{
    StartMachine(CARD_S3, CHAIN4_MODE);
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
    StartMachine(state.range(0) ? CARD_S3 : CARD_VGA_ONLY, TEXT_MODE);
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
    StartMachine(CARD_VGA_ONLY, PLANAR_MODE);
    DrawFrames(state);
}
BENCHMARK(BM_Xlat16Frame);

// Mode 13h on an SVGA card: lines returned in place, or every line copied in
// two parts across the end of the 64 KB.
void BM_LinearLine(benchmark::State& state)
{
    StartMachine(CARD_S3, CHAIN4_MODE);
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
    StartMachine(CARD_VGA_ONLY, TEXT_MODE);
    for (uint32_t a = 0; a < 4000; a += 2)
        MEM_WriteWord(0xB8000 + a, uint16_t(0x1F41 + a));
    const double period = vga_state.draw.frame_period_ms;
    for (auto _ : state)
        RunFor(period);
    state.SetItemsProcessed(state.iterations());
    state.counters["frame_ms"] = period;
}
BENCHMARK(BM_TextFrameOnTheClock)->Unit(benchmark::kMicrosecond);

} // namespace
