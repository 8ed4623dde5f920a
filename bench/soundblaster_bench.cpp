// The Sound Blaster's cost, on a host audio device of the benchmark's own (a
// fake that only takes the lock):
//   Tick16Stereo - one MIXER_TickLocked with an SB16 playing 16-bit signed
//                  stereo at 44100 Hz by auto-init DMA from guest RAM (the
//                  transfer step, the feed, the mix), plus the host's pull of
//                  the tick's 44 frames through MIXER_FillHostBuffer;
//   DecodeAdpcm  - the 2-, 3- and 4-bit decoders over a 2048-byte block, in
//                  input bytes per second.
// "Time" is per tick for Tick16Stereo, per block for DecodeAdpcm.
#include <cmath>
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "config/section.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/dma.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "sound/mixer.h"
#include "sound/sblaster.h"
#include "sound/sblaster_adpcm.h"
#include "support/sound_fixture.h"

namespace {

constexpr uint32_t FRAMES = 4410; // 100 ms per auto-init block
constexpr uint32_t DATA = 0x20000;

void BM_Tick16Stereo(benchmark::State& state)
{
    FakeAudioInstalled fake;
    Section_prop machine {"machine"};
    IO_Initialize();
    PAGING_Initialize();
    MEM_Initialize(2);
    machine_kind = MACHINE_VGA;
    cpu_cycles_per_tick = cpu_tick_cycles_left = 1000;
    cpu_slice_cycles = 0;
    PIC_Startup(&machine);
    DMA_Startup(&machine);
    auto mixer = MixerSection(false, 44100, 1024, 20);
    MIXER_Startup(mixer.get());
    auto section = std::make_unique<Section_prop>("sblaster");
    section->DefineString("sbtype", CHANGE_WHEN_IDLE, "sb16");
    section->DefineHex("sbbase", CHANGE_WHEN_IDLE, 0x220);
    section->DefineInt("irq", CHANGE_WHEN_IDLE, 7);
    section->DefineInt("dma", CHANGE_WHEN_IDLE, 1);
    section->DefineInt("hdma", CHANGE_WHEN_IDLE, 5);
    section->DefineBool("sbmixer", CHANGE_WHEN_IDLE, true);
    section->DefineString("oplmode", CHANGE_WHEN_IDLE, "none");
    SBLASTER_Startup(section.get());

    // 1 kHz left, 500 Hz right.
    uint8_t* ram = MEM_HostBase();
    for (uint32_t i = 0; i < FRAMES; ++i) {
        const int16_t left = int16_t(12000 * std::sin(i * 6.2831853 / 44.1));
        const int16_t right = int16_t(12000 * std::sin(i * 6.2831853 / 88.2));
        for (int k = 0; k < 2; ++k) {
            const int16_t v = k ? right : left;
            ram[DATA + 4 * i + 2 * k] = uint8_t(v);
            ram[DATA + 4 * i + 2 * k + 1] = uint8_t(uint16_t(v) >> 8);
        }
    }
    // Channel 5 auto-init over the frames' words (8237A: word address, count
    // minus one), then B6h: 16-bit auto-init, mode 30h (signed stereo).
    const uint32_t words = 2 * FRAMES;
    IO_PortWriteByte(0xD4, 0x05);
    IO_PortWriteByte(0xD8, 0);
    IO_PortWriteByte(0xC4, uint8_t(DATA >> 1));
    IO_PortWriteByte(0xC4, uint8_t(DATA >> 9));
    IO_PortWriteByte(0xC6, uint8_t(words - 1));
    IO_PortWriteByte(0xC6, uint8_t((words - 1) >> 8));
    IO_PortWriteByte(0x8B, uint8_t(DATA >> 16));
    IO_PortWriteByte(0xD6, 0x59);
    IO_PortWriteByte(0xD4, 0x01);
    for (uint8_t b : {0x41, 0xAC, 0x44, 0xB6, 0x30, int((words - 1) & 0xFF), int((words - 1) >> 8)})
        IO_PortWriteByte(0x22C, uint8_t(b));

    for (auto _ : state) {
        ++pic_elapsed_ticks;
        MIXER_TickLocked();
        benchmark::DoNotOptimize(fake.driver.Pull(44));
        if (sb_state.irq8_pending || sb_state.irq16_pending)
            IO_PortReadByte(0x22F); // the driver's acknowledge
    }
    state.SetLabel(sb_state.dsp_mode == DSP_MODE_DMA ? "playing" : "NOT PLAYING");
    section.reset();
    MIXER_CloseHostAudio();
    machine.RunShutdowns(true);
    MEM_Shutdown();
}
BENCHMARK(BM_Tick16Stereo);

void BM_DecodeAdpcm(benchmark::State& state)
{
    const SbDmaMode format = SbDmaMode(state.range(0));
    uint8_t in[2048];
    uint8_t out[8192];
    for (uint32_t i = 0; i < sizeof(in); ++i)
        in[i] = uint8_t(i * 37 + (i >> 3));
    uint8_t reference = 0x80, step = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            SBLASTER_DecodeAdpcm(format, in, sizeof(in), out, reference, step));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof(in)));
    state.SetLabel(format == SBDMA_ADPCM2 ? "2-bit" : format == SBDMA_ADPCM3 ? "3-bit" : "4-bit");
}
BENCHMARK(BM_DecodeAdpcm)->Arg(SBDMA_ADPCM2)->Arg(SBDMA_ADPCM3)->Arg(SBDMA_ADPCM4);

} // namespace
