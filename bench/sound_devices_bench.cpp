// The sound devices' renders, one 1 ms tick of 44100 Hz output (44 frames)
// per iteration, each through its channel's feed into the mixer's ring (the
// mixer in no-sound mode; the tick's mixing itself is mixer_bench's):
//   TandyPsg - the tone generator with its three tones and the white noise
//              at attenuation 0.
// "Time" is per tick, so 10 us is 1 % of a core.
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "machine/cpu/cpu_globals.h"
#include "machine/dma.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"
#include "sound/tandy_sound.h"
#include "support/sound_fixture.h"

namespace {

constexpr uint64_t TICK_FRAMES = 44;

// A Tandy machine with its PIC, DMA and mixer (no sound), built once.
struct Machine {
    Machine()
    {
        IO_Initialize();
        PAGING_Initialize();
        MEM_Initialize(2);
        machine_kind = MACHINE_TANDY;
        PIC_Startup(&machine);
        DMA_Startup(&cpu);
        mixer = MixerSection(true, 44100, 1024, 0);
        MIXER_Startup(mixer.get());
    }
    Section_prop machine {"machine"};
    Section_prop cpu {"cpu"};
    std::unique_ptr<Section_prop> mixer;
};

Machine& TheMachine()
{
    static Machine machine;
    return machine;
}

void TandyPsg(benchmark::State& state)
{
    TheMachine();
    auto speaker = SpeakerSection();
    speaker->DefineString("tandy", CHANGE_WHEN_IDLE, "on");
    speaker->DefineInt("tandyrate", CHANGE_WHEN_IDLE, 44100);
    TANDYSOUND_Startup(speaker.get());
    // Tones 254, 190 and 127 (440, 589 and 881 Hz), white noise at clock / 512,
    // every voice at attenuation 0.
    for (uint8_t b : {0x8e, 0x0f, 0x90, 0xae, 0x0b, 0xb0, 0xcf, 0x07, 0xd0, 0xe4, 0xf0})
        IO_PortWriteByte(0xc0, b);
    for (auto _ : state)
        TANDYSOUND_RenderPsg(TICK_FRAMES);
    speaker->RunShutdowns(true);
}
BENCHMARK(TandyPsg);

} // namespace
