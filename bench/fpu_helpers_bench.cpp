// The recompiler's x87 routines in ns per call, each called through a pointer
// the compiler cannot see through, as generated code calls them: a register
// add, a 64-bit memory operand staged and multiplied in, a 64-bit load with
// the store and pop after it, and a compare with the status word for AX.
// The interpreter FPU's decoder of the same register add runs beside them.
#include <cstdint>
#include <cstring>

#include <benchmark/benchmark.h>

#include "machine/cpu/fpu.h"
#include "machine/cpu/fpu_state.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "recompiler/helpers_fpu.h"

namespace {

constexpr uint32_t DATA = 0x200000;

void BuildMachine()
{
    static bool built = false;
    if (!built) {
        built = true;
        IO_Initialize();
        PAGING_Initialize();
        MEM_Initialize(16);
        MEM_SetA20(true);
    }
    const double half = 0.5;
    uint64_t bits;
    std::memcpy(&bits, &half, 8);
    MEM_WriteDword(DATA, uint32_t(bits));
    MEM_WriteDword(DATA + 4, uint32_t(bits >> 32));
}

// 1.0 in ST(0) and ST(1): adds and multiplies by 0.5 stay finite.
void TwoOnes()
{
    FPU_Reset();
    const long double one = 1.0L;
    for (uint32_t reg : {6u, 7u}) {
        std::memcpy(&fpu_state.regs[reg], &one, 10);
        fpu_state.tags[reg] = FPU_TAG_VALID;
    }
    fpu_state.top = 6;
}

void BM_FpuAddRegisters(benchmark::State& state)
{
    void (*volatile add)(uint32_t, uint32_t) = DYNREC_FpuAdd;
    TwoOnes();
    for (auto _ : state) {
        add(6, 7);
        fpu_state.regs[6] = fpu_state.regs[7];
    }
}
BENCHMARK(BM_FpuAddRegisters);

void BM_InterpreterFaddRegisters(benchmark::State& state)
{
    void (*volatile escape)(uint8_t) = FPU_Escape0Register;
    TwoOnes();
    for (auto _ : state) {
        escape(0xC1); // FADD ST(0), ST(1)
        fpu_state.regs[6] = fpu_state.regs[7];
    }
}
BENCHMARK(BM_InterpreterFaddRegisters);

void BM_FpuMulMemoryOperand(benchmark::State& state)
{
    BuildMachine();
    void (*volatile operand)(uint32_t) = DYNREC_FpuOperandReal64;
    void (*volatile mul)(uint32_t, uint32_t) = DYNREC_FpuMulOperand;
    TwoOnes();
    for (auto _ : state) {
        operand(DATA);
        mul(6, 1); // FPU_FORMAT_REAL64
        fpu_state.regs[6] = fpu_state.regs[7];
    }
}
BENCHMARK(BM_FpuMulMemoryOperand);

void BM_FpuLoadStorePopReal64(benchmark::State& state)
{
    BuildMachine();
    void (*volatile load)(uint32_t) = DYNREC_FpuLoadReal64;
    void (*volatile store)(uint32_t) = DYNREC_FpuStoreReal64;
    void (*volatile pop)() = DYNREC_FpuPop;
    TwoOnes();
    for (auto _ : state) {
        load(DATA);
        store(DATA + 8);
        pop();
    }
}
BENCHMARK(BM_FpuLoadStorePopReal64);

void BM_FpuCompareAndStatus(benchmark::State& state)
{
    void (*volatile compare)(uint32_t, uint32_t) = DYNREC_FpuCompare;
    uint32_t (*volatile status)() = DYNREC_FpuStatusWithTop;
    TwoOnes();
    uint32_t sum = 0;
    for (auto _ : state) {
        compare(6, 7);
        sum += status();
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_FpuCompareAndStatus);

} // namespace
