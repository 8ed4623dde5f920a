// Normal-core throughput on small real-mode loops: instructions per second for
// an ALU loop with a conditional branch, a memory-operand loop and REP MOVSW.
#include <vector>

#include <benchmark/benchmark.h>

#include "cores/normal/corenormal.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/paging.h"

namespace {

void SetUpMachine(const std::vector<uint8_t>& code)
{
    static bool built = false;
    if (!built) {
        IO_Initialize();
        PAGING_Initialize();
        MEM_Initialize(16);
        MEM_SetA20(true);
        built = true;
    }
    guest_registers = GuestRegisters {};
    reg_flags = 2;
    cpu_state = CpuState {};
    for (unsigned i = 0; i < 6; ++i) {
        segment_values[i] = 0x1000;
        segment_bases[i] = 0x10000;
    }
    lazy_flag_record = LazyFlagRecord {};
    for (size_t i = 0; i < code.size(); ++i)
        MEM_WriteByte(0x10000 + LinearAddress(i), code[i]);
    reg_esp = 0xFFF0;
}

void RunLoop(benchmark::State& state, const std::vector<uint8_t>& code)
{
    SetUpMachine(code);
    constexpr int32_t SLICE = 100000;
    for (auto _ : state) {
        reg_eip = 0;
        reg_ecx = 0xFFFFFFFF;
        cpu_slice_cycles = SLICE;
        benchmark::DoNotOptimize(CORENORMAL_Run());
    }
    state.SetItemsProcessed(state.iterations() * SLICE);
}

void AluLoop(benchmark::State& state)
{
    // top: ADD AX,BX; XOR DX,AX; INC SI; CMP SI,DI; JNZ top
    RunLoop(state, {0x01, 0xD8, 0x31, 0xC2, 0x46, 0x39, 0xFE, 0x75, 0xF7});
}
BENCHMARK(AluLoop);

void MemoryLoop(benchmark::State& state)
{
    // top: ADD [BX+SI+10h],AX; MOV DX,[BX+20h]; 66 ADD [BP+DI],EDX; JMP top
    RunLoop(state, {0x01, 0x40, 0x10, 0x8B, 0x57, 0x20, 0x66, 0x01, 0x13, 0xEB, 0xF5});
}
BENCHMARK(MemoryLoop);

void RepMovsLoop(benchmark::State& state)
{
    // top: MOV CX,100h; XOR SI,SI; MOV DI,8000h; REP MOVSW; JMP top
    RunLoop(state, {0xB9, 0x00, 0x01, 0x31, 0xF6, 0xBF, 0x00, 0x80, 0xF3, 0xA5, 0xEB, 0xF4});
}
BENCHMARK(RepMovsLoop);

} // namespace
