// The Gravis UltraSound's renderer: GUS_RenderChannel for blocks of 1024
// frames with 14 or 32 looping voices, 8- or 16-bit data, at step 511 (less
// than one sample per frame: interpolated) and 512 (one sample per frame: no
// interpolation), the volume ramp stopped as music players leave it. The card
// is programmed through its ports; the frames go into the mixer's ring as
// they do in a tick. "voice_frame" is the time per voice and output frame:
// the budget of 3 % of a core for 32 voices at 44100 Hz is 21 ns.
#include <cmath>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "sound/gus_state.h"
#include "support/gus_card.h"

namespace {

constexpr uint64_t BLOCK_FRAMES = 1024;

void BM_Render(benchmark::State& state)
{
    const auto voices = uint8_t(state.range(0));
    const bool sixteen = state.range(1) != 0;
    const auto step = uint32_t(state.range(2));
    GusCard card;
    GusCard::Logged([&] { card.Byte(0x0E, uint8_t(0xC0 | (voices - 1))); });
    for (uint32_t i = 0; i < 0x10000; ++i)
        card.Poke(i, uint8_t(i * 7));
    // Frequency register 2 x step gives the step at the 14-voice rate; the
    // 32-voice rate is lower, so the register is scaled up to keep the step.
    const double rate_ratio = 44100.0 / double(gus_state.base_frequency);
    const auto frequency = uint16_t(2 * std::ceil(double(step) * rate_ratio));
    for (uint8_t v = 0; v < voices; ++v) {
        card.Voice(v);
        card.Wave(0x100 * v, 0x100 * v + 0x800, 0x100 * v);
        card.Word(0x01, frequency);
        card.Word(0x09, 0xE000);
        card.Byte(0x0C, uint8_t(v & 15));
        card.Byte(0x0D, 0x03);
        card.Byte(0x00, uint8_t(0x08 | (sixteen ? 0x04 : 0)));
    }
    const int32_t actual_step = gus_voices[0].wave_step;
    for (auto _ : state)
        GUS_RenderChannel(BLOCK_FRAMES);
    state.counters["step"] = actual_step;
    state.counters["voice_frame"] = benchmark::Counter(double(voices) * BLOCK_FRAMES,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Render)
    ->ArgNames({"voices", "16bit", "step"})
    ->ArgsProduct({{14, 32}, {0, 1}, {511, 512}});

} // namespace
