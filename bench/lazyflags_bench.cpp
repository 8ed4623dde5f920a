// Cost of recording flags, asking one condition and materialising the word:
// the three things every ALU instruction, conditional jump and PUSHF pay.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "cores/alu/arith.h"
#include "cores/alu/condition.h"
#include "cores/alu/shift.h"
#include "machine/cpu/lazyflags.h"

namespace {

// ADD then JZ/JL: recording plus one or two getters.
void BM_AddThenCondition(benchmark::State& state)
{
    uint32_t a = 0x12345678, taken = 0;
    for (auto _ : state) {
        a = ALU_Add<uint32_t>(a, 0x9E3779B9);
        taken += ALU_Condition(COND_Z) + ALU_Condition(COND_L);
    }
    benchmark::DoNotOptimize(taken);
}
BENCHMARK(BM_AddThenCondition);

// ADC chains: each one asks the carry of the previous record.
void BM_AdcChain(benchmark::State& state)
{
    uint16_t a = 1;
    for (auto _ : state)
        a = ALU_Adc<uint16_t>(a, 0xF00F);
    benchmark::DoNotOptimize(a);
}
BENCHMARK(BM_AdcChain);

// Materialising after each of a mix of operations (PUSHF, interrupt entry).
void BM_MaterializeMixed(benchmark::State& state)
{
    uint32_t a = 0x1234, flags = 0;
    for (auto _ : state) {
        switch (a & 3) {
        case 0:
            a = ALU_Sub<uint8_t>(uint8_t(a), 0x35) + a;
            break;
        case 1:
            a = ALU_Shl<uint32_t>(a, 3) ^ 0x55;
            break;
        case 2:
            a = ALU_Inc<uint16_t>(uint16_t(a)) + 7;
            break;
        default:
            a = ALU_Xor<uint32_t>(a, 0xDEADBEEF) + 1;
            break;
        }
        flags ^= LAZYFLAGS_Materialize();
    }
    benchmark::DoNotOptimize(flags);
}
BENCHMARK(BM_MaterializeMixed);

// Rotates write CF/OF directly after materialising the rest.
void BM_RotateLeft(benchmark::State& state)
{
    uint32_t a = 0x80000001;
    for (auto _ : state)
        a = ALU_Rol<uint32_t>(a, 5);
    benchmark::DoNotOptimize(a);
}
BENCHMARK(BM_RotateLeft);

} // namespace
