// The S3 drawing engine's commands through the port registry, in pixels per
// second: filled rectangles, screen-to-screen copies and pattern fills at 8,
// 16 and 32 bits per pixel, Bresenham lines, and the largest fill (4096 x
// 4096 at 8 bits per pixel, default scissors) as time per command.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "machine/io_ports.h"
#include "support/vga_machine.h"

namespace {

// CR50 values: 1024 pixels per line at 8, 16 and 32 bits per pixel.
uint8_t EngineConfig(int64_t bits)
{
    return bits == 8 ? 0x00 : bits == 16 ? 0x10 : 0x30;
}

void SetUp(int64_t bits)
{
    VgaMachine::Out(0x3C2, 0x63);
    VgaMachine::WriteCrtc(0x50, EngineConfig(bits));
    IO_PortWriteWord(0xBEE8, 0xA000); // mix select 0: the foreground mix
    IO_PortWriteWord(0xA6E8, 0x5A);
    IO_PortWriteWord(0xBAE8, 0x25); // foreground colour XOR destination
}

void Rectangle(uint16_t width, uint16_t height)
{
    IO_PortWriteWord(0x96E8, uint16_t(width - 1));
    IO_PortWriteWord(0xBEE8, uint16_t(height - 1));
}

void BM_FillRect(benchmark::State& state)
{
    VgaMachine machine {MACHINE_VGA, CARD_S3};
    SetUp(state.range(0));
    Rectangle(256, 256);
    for (auto _ : state) {
        IO_PortWriteWord(0x86E8, 16);
        IO_PortWriteWord(0x82E8, 16);
        IO_PortWriteWord(0x9AE8, 0x40B1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256 * 256);
}
BENCHMARK(BM_FillRect)->Arg(8)->Arg(16)->Arg(32);

void BM_CopyRect(benchmark::State& state)
{
    VgaMachine machine {MACHINE_VGA, CARD_S3};
    SetUp(state.range(0));
    IO_PortWriteWord(0xBAE8, 0x67); // the screen pixel as source
    Rectangle(256, 256);
    IO_PortWriteWord(0x86E8, 0);
    IO_PortWriteWord(0x82E8, 0);
    IO_PortWriteWord(0x8EE8, 300);
    IO_PortWriteWord(0x8AE8, 100);
    for (auto _ : state)
        IO_PortWriteWord(0x9AE8, 0xC0B1);
    state.SetItemsProcessed(int64_t(state.iterations()) * 256 * 256);
}
BENCHMARK(BM_CopyRect)->Arg(8)->Arg(16)->Arg(32);

void BM_FillPattern(benchmark::State& state)
{
    VgaMachine machine {MACHINE_VGA, CARD_S3};
    SetUp(state.range(0));
    IO_PortWriteWord(0xBAE8, 0x67);
    Rectangle(256, 256);
    IO_PortWriteWord(0x86E8, 0);
    IO_PortWriteWord(0x82E8, 0);
    IO_PortWriteWord(0x8EE8, 300);
    IO_PortWriteWord(0x8AE8, 100);
    for (auto _ : state)
        IO_PortWriteWord(0x9AE8, 0xE0B1);
    state.SetItemsProcessed(int64_t(state.iterations()) * 256 * 256);
}
BENCHMARK(BM_FillPattern)->Arg(8)->Arg(16)->Arg(32);

// A line of 1000 pixels with a slope of 1/3: axial step 2 x 333, diagonal
// step 2 x (333 - 1000), error 2 x 333 - 1000.
void BM_BresenhamLine(benchmark::State& state)
{
    VgaMachine machine {MACHINE_VGA, CARD_S3};
    SetUp(state.range(0));
    IO_PortWriteWord(0x96E8, 999);
    for (auto _ : state) {
        IO_PortWriteWord(0x86E8, 10);
        IO_PortWriteWord(0x82E8, 10);
        IO_PortWriteWord(0x8AE8, 666);
        IO_PortWriteWord(0x8EE8, uint16_t(-1334 & 0x3FFF));
        IO_PortWriteWord(0x92E8, uint16_t(-334 & 0x3FFF));
        IO_PortWriteWord(0x9AE8, 0x20B1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_BresenhamLine)->Arg(8)->Arg(16)->Arg(32);

void BM_LargestFill(benchmark::State& state)
{
    VgaMachine machine {MACHINE_VGA, CARD_S3};
    SetUp(8);
    Rectangle(4096, 4096);
    for (auto _ : state) {
        IO_PortWriteWord(0x86E8, 0);
        IO_PortWriteWord(0x82E8, 0);
        IO_PortWriteWord(0x9AE8, 0x40B1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096 * 4096);
}
BENCHMARK(BM_LargestFill)->Unit(benchmark::kMillisecond);

} // namespace
