// The road of a read through a handle (int 21h AH=3Fh): the dispatcher, the
// program's handle table, the open-file table, a file on drive Z:, the
// transfer buffer and the copy into guest memory, for large and small reads.
// The DOS machine is assembled once, as the tests assemble it; each read is a
// call of the int 21h handler with the registers a program would set.
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/drives/virtual_drive.h"
#include "dos/guest_record.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "support/dos_machine.h"

namespace {

constexpr uint32_t FILE_SIZE = 60 * 1024;
constexpr uint16_t BUFFER = 0x0000; // in a segment of its own
constexpr uint16_t STACK_TOP = 0xFF00;

struct Road {
    std::unique_ptr<dos_machine::DosMachine> machine;
    std::vector<uint8_t> data;
    uint16_t psp = 0;
    uint16_t buffer_segment = 0;
    uint16_t handle = 0;
};

Road& TheRoad()
{
    static Road road = [] {
        Road built;
        built.machine = std::make_unique<dos_machine::DosMachine>();
        built.data.resize(FILE_SIZE);
        for (uint32_t i = 0; i < FILE_SIZE; ++i)
            built.data[i] = uint8_t(i * 7);
        VDRIVE_RegisterFile("BENCH.DAT", built.data.data(), FILE_SIZE);
        built.psp = built.machine->MakePsp(0x2000);
        built.buffer_segment = uint16_t(built.psp + 0x1000);
        DOS_OpenHandle("Z:\\BENCH.DAT", DOS_OPEN_READ, built.handle);
        return built;
    }();
    return road;
}

void LoadSegment(SegmentIndex segment, uint16_t value)
{
    segment_values[segment] = value;
    segment_bases[segment] = uint32_t(value) << 4;
}

// One call as the int 21h stub makes it, with an interrupt frame on the stack.
void Call21(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx)
{
    reg_sp = STACK_TOP;
    reg_ax = ax;
    reg_bx = bx;
    reg_cx = cx;
    reg_dx = dx;
    cpu_slice_cycles = 1 << 30; // the charge never runs the slice out
    DOS_ServiceInt21();
}

void ReadThroughHandle(benchmark::State& state)
{
    Road& road = TheRoad();
    const uint16_t count = uint16_t(state.range(0));
    LoadSegment(SEG_SS, road.psp);
    LoadSegment(SEG_DS, road.buffer_segment);
    uint32_t left = 0;
    for (auto _ : state) {
        if (left < count) {
            Call21(0x4200, road.handle, 0, 0); // back to the start
            left = FILE_SIZE;
        }
        Call21(0x3F00, road.handle, count, BUFFER);
        if (reg_ax != count) {
            state.SkipWithError("short read");
            break;
        }
        left -= count;
    }
    benchmark::DoNotOptimize(MEM_ReadByte(DOS_Linear(road.buffer_segment, BUFFER)));
    state.SetBytesProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(ReadThroughHandle)->Arg(60 * 1024)->Arg(128);

} // namespace
