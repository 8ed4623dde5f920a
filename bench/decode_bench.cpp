// What the normal core pays per instruction before and around the operation
// itself: fetching, prefix decoding and the dispatch switch on straight-line
// register code, and the ModRM effective-address functions by addressing form.
// Figures are per instruction and per address.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "cores/normal/corenormal.h"
#include "cores/normal/fetch.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/paging.h"

namespace {

constexpr LinearAddress CODE = 0x10000;
constexpr uint32_t BLOCK_INSTRUCTIONS = 1024;

void BuildMachine()
{
    static bool built = false;
    if (built)
        return;
    built = true;
    IO_Initialize();
    PAGING_Initialize();
    MEM_Initialize(16);
    MEM_SetA20(true);
}

void ResetCpu(bool code_big)
{
    guest_registers = GuestRegisters {};
    reg_flags = 2;
    cpu_state = CpuState {};
    cpu_state.code_big = code_big;
    for (unsigned i = 0; i < 6; ++i) {
        segment_values[i] = uint16_t(CODE >> 4);
        segment_bases[i] = CODE;
    }
    lazy_flag_record = LazyFlagRecord {};
    reg_esp = 0xFFF0;
}

// `instruction` repeated BLOCK_INSTRUCTIONS times, closed by a near JMP (E9)
// back to the start.
void PlaceBlock(const std::vector<uint8_t>& instruction, bool code_big)
{
    LinearAddress at = CODE;
    for (uint32_t i = 0; i < BLOCK_INSTRUCTIONS; ++i) {
        for (const uint8_t byte : instruction)
            MEM_WriteByte(at++, byte);
    }
    MEM_WriteByte(at++, 0xE9);
    const uint32_t length = code_big ? 4 : 2;
    const uint32_t back = uint32_t(CODE) - (at + length);
    for (uint32_t i = 0; i < length; ++i)
        MEM_WriteByte(at++, uint8_t(back >> (8 * i)));
}

// Runs the block over and over; one item is one instruction.
void RunBlock(benchmark::State& state, const std::vector<uint8_t>& instruction, bool code_big)
{
    BuildMachine();
    ResetCpu(code_big);
    reg_ebx = 0x8000; // data of the load and store forms, clear of the code
    PlaceBlock(instruction, code_big);
    constexpr int32_t SLICE = (BLOCK_INSTRUCTIONS + 1) * 64;
    for (auto _ : state) {
        reg_eip = 0;
        cpu_slice_cycles = SLICE;
        benchmark::DoNotOptimize(CORENORMAL_Run());
    }
    state.SetItemsProcessed(state.iterations() * SLICE);
}

// MOV AX,BX: the cheapest ModRM instruction, so the figure is mostly fetch,
// decode and dispatch.
void BM_DispatchMovRegister16(benchmark::State& state)
{
    RunBlock(state, {0x89, 0xD8}, false);
}
BENCHMARK(BM_DispatchMovRegister16);

void BM_DispatchMovRegister32(benchmark::State& state)
{
    RunBlock(state, {0x89, 0xD8}, true);
}
BENCHMARK(BM_DispatchMovRegister32);

// NOP: no ModRM byte at all.
void BM_DispatchNop(benchmark::State& state)
{
    RunBlock(state, {0x90}, false);
}
BENCHMARK(BM_DispatchNop);

// ES: and operand-size prefixes in front of MOV EAX,EBX: the prefix loop.
void BM_DispatchTwoPrefixes(benchmark::State& state)
{
    RunBlock(state, {0x26, 0x66, 0x89, 0xD8}, false);
}
BENCHMARK(BM_DispatchTwoPrefixes);

// ADD EAX,EBX: recording lazy flags on top of dispatch.
void BM_DispatchAddRegister32(benchmark::State& state)
{
    RunBlock(state, {0x01, 0xD8}, true);
}
BENCHMARK(BM_DispatchAddRegister32);

// MOV EAX,[EBX+8] and MOV [EBX+8],EAX: dispatch, address and the RAM path.
void BM_DispatchLoad32(benchmark::State& state)
{
    RunBlock(state, {0x8B, 0x43, 0x08}, true);
}
BENCHMARK(BM_DispatchLoad32);

void BM_DispatchStore32(benchmark::State& state)
{
    RunBlock(state, {0x89, 0x43, 0x08}, true);
}
BENCHMARK(BM_DispatchStore32);

// Effective addresses: the address function of one ModRM byte, with its SIB
// byte and displacement read from the code stream.
void EffectiveAddressLoop(
    benchmark::State& state, bool address_32, uint8_t modrm, const std::vector<uint8_t>& tail)
{
    BuildMachine();
    ResetCpu(address_32);
    for (size_t i = 0; i < tail.size(); ++i)
        MEM_WriteByte(CODE + LinearAddress(i), tail[i]);
    reg_ebx = 0x1234;
    reg_esi = 0x0100;
    reg_ecx = 0x0010;
    reg_ebp = 0x2000;
    const EffectiveAddressFn fn = corenormal_ea_table[(address_32 ? 256 : 0) + modrm];
    uint32_t sum = 0;
    for (auto _ : state)
        sum += fn(CODE, SEG_DS, SEG_SS).address;
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_Address16BxSi(benchmark::State& state)
{
    EffectiveAddressLoop(state, false, 0x00, {});
}
BENCHMARK(BM_Address16BxSi);

void BM_Address16BpDisp8(benchmark::State& state)
{
    EffectiveAddressLoop(state, false, 0x46, {0x10});
}
BENCHMARK(BM_Address16BpDisp8);

void BM_Address16Disp16(benchmark::State& state)
{
    EffectiveAddressLoop(state, false, 0x06, {0x34, 0x12});
}
BENCHMARK(BM_Address16Disp16);

void BM_Address32Ebx(benchmark::State& state)
{
    EffectiveAddressLoop(state, true, 0x03, {});
}
BENCHMARK(BM_Address32Ebx);

void BM_Address32EbxDisp8(benchmark::State& state)
{
    EffectiveAddressLoop(state, true, 0x43, {0x08});
}
BENCHMARK(BM_Address32EbxDisp8);

// [EBX+ECX*4+disp32]: SIB byte plus a 32-bit displacement.
void BM_Address32SibDisp32(benchmark::State& state)
{
    EffectiveAddressLoop(state, true, 0x84, {0x8B, 0x00, 0x10, 0x00, 0x00});
}
BENCHMARK(BM_Address32SibDisp32);

} // namespace
