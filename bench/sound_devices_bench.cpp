// The sound devices' renders, one 1 ms tick of 44100 Hz output (44 frames)
// per iteration, each through its channel's feed into the mixer's ring (the
// mixer in no-sound mode; the tick's mixing itself is mixer_bench's):
//   TandyPsg - the tone generator with its three tones and the white noise
//              at attenuation 0;
//   Cms      - both SAA1099 chips with all twelve tone channels sounding and
//              all four noise generators mixed in, at an "oplrate" of 44100;
//   Disney   - a Sound Source at 7000 Hz, its FIFO refilled through the
//              ports before every tick (seven strobed bytes).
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
#include "sound/cms.h"
#include "sound/disney.h"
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

void Cms(benchmark::State& state)
{
    TheMachine();
    Section_prop section {"sblaster"};
    section.DefineString("sbtype", CHANGE_WHEN_IDLE, "gb");
    section.DefineHex("sbbase", CHANGE_WHEN_IDLE, 0x220);
    section.DefineInt("oplrate", CHANGE_WHEN_IDLE, 44100);
    CMS_Startup(&section);
    for (uint32_t chip = 0; chip < 2; ++chip) {
        const uint32_t data = 0x220 + 2 * chip;
        const auto write = [data](uint8_t reg, uint8_t value) {
            IO_PortWriteByte(data + 1, reg);
            IO_PortWriteByte(data, value);
        };
        for (uint8_t c = 0; c < 6; ++c) {
            write(c, 0xff);
            write(uint8_t(0x08 + c), uint8_t(40 * c + 17 * chip));
        }
        write(0x10, 0x32);
        write(0x11, 0x43);
        write(0x12, 0x54);
        write(0x14, 0x3f);
        write(0x15, 0x3f);
        write(0x16, 0x31); // noise 0 with channel 0, noise 1 at 31250
        write(0x18, 0x8a); // triangle envelopes
        write(0x19, 0x8e);
        write(0x1c, 0x01);
    }
    for (auto _ : state)
        CMS_RenderChannel(TICK_FRAMES);
    CMS_Teardown(&section);
}
BENCHMARK(Cms);

void Disney(benchmark::State& state)
{
    TheMachine();
    auto speaker = SpeakerSection();
    speaker->DefineBool("disney", CHANGE_WHEN_IDLE, true);
    DISNEY_Startup(speaker.get());
    const auto strobe = [](uint8_t value) {
        IO_PortWriteByte(0x378, value);
        IO_PortWriteByte(0x37a, 0x08);
        IO_PortWriteByte(0x37a, 0x00);
    };
    for (int i = 0; i < 6; ++i)
        strobe(0x80);
    uint8_t value = 0;
    for (auto _ : state) {
        for (int i = 0; i < 7; ++i)
            strobe(value += 37);
        DISNEY_RenderChannel(TICK_FRAMES);
    }
    speaker->RunShutdowns(true);
}
BENCHMARK(Disney);

} // namespace
