// The FM engines' rendering cost: one second of output at 49716 and 44100 Hz,
// for the fast engine in pieces of 512 frames as its channel handler asks
// for them (Render), for the compatible engine in its handlers' pieces of
// 1024 frames (RenderCompatible; OPL2 scenes on its OPL2 instance).
//   Opl3Melodic - OPL3 mode, all 18 two-operator channels keyed, sustained,
//                 with feedback, stereo;
//   Opl2Melodic - the 9 channels of an OPL2, mono;
//   FourOperator- OPL3 mode, six four-operator pairs and the six other
//                 channels keyed;
//   Rhythm      - OPL2 with six melodic channels and all five drums keyed;
//   Silent      - OPL3 mode, nothing keyed;
//   Opl3Decaying- OPL3 mode, all 18 channels keyed again each second of
//                 output without the sustain bit: a fast attack, a decay
//                 and a release as plucked or struck instruments have.
// "Time" is per second of output; "realtime" is how many times faster than
// real time that is.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "sound/compat_opl.h"
#include "sound/compat_opl_handlers.h"
#include "sound/qvopl.h"

namespace {

constexpr uint8_t OPERATOR_OFFSET[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0a, 0x10, 0x11, 0x12};

enum Scene : int64_t {
    OPL3_MELODIC,
    OPL2_MELODIC,
    FOUR_OPERATOR,
    RHYTHM,
    SILENT,
    OPL3_FEEDBACK,
    OPL3_DECAYING,
};

uint32_t FNumber(uint32_t bank, uint32_t n)
{
    return 0x158 + 23 * n + 7 * bank;
}

void KeyChannel(Adlib::Handler& h, uint32_t bank, uint32_t n, uint32_t fnumber, uint8_t c0,
    bool sustained = true)
{
    const uint32_t b = bank * 0x100;
    const uint32_t op = OPERATOR_OFFSET[n];
    const uint8_t sustain = sustained ? 0x20 : 0x00;
    h.StoreRegister(b + 0x20 + op, uint8_t(sustain | 0x01)); // modulator: x 1
    h.StoreRegister(b + 0x40 + op, 0x10);
    h.StoreRegister(b + 0x60 + op, sustained ? 0xf4 : 0xf3);
    h.StoreRegister(b + 0x80 + op, sustained ? 0x44 : 0x43);
    h.StoreRegister(b + 0x23 + op, uint8_t(sustain | 0x02)); // carrier: x 2
    h.StoreRegister(b + 0x43 + op, 0x00);
    h.StoreRegister(b + 0x63 + op, sustained ? 0xf2 : 0xf3);
    h.StoreRegister(b + 0x83 + op, sustained ? 0x24 : 0x43);
    h.StoreRegister(b + 0xc0 + n, c0);
    h.StoreRegister(b + 0xa0 + n, uint8_t(fnumber));
    h.StoreRegister(b + 0xb0 + n, uint8_t(0x20 | (4 << 2) | (fnumber >> 8)));
}

void SetScene(Adlib::Handler& h, Scene scene)
{
    const bool opl3 = scene != OPL2_MELODIC && scene != RHYTHM;
    if (opl3)
        h.StoreRegister(0x105, 0x01);
    if (scene == FOUR_OPERATOR)
        h.StoreRegister(0x104, 0x3f);
    h.StoreRegister(0x01, 0x20);
    if (scene == SILENT)
        return;
    const uint32_t melodic = scene == RHYTHM ? 6 : 9;
    for (uint32_t bank = 0; bank < (opl3 ? 2u : 1u); ++bank) {
        for (uint32_t n = 0; n < melodic; ++n)
            KeyChannel(h, bank, n, FNumber(bank, n), scene == OPL3_FEEDBACK ? 0x3a : 0x30,
                scene != OPL3_DECAYING);
    }
    if (scene == RHYTHM) {
        for (uint32_t n = 6; n < 9; ++n) {
            KeyChannel(h, 0, n, 0x200 + 31 * n, 0x30);
            h.StoreRegister(0xb0 + n, 0x12); // the drums key the voices
        }
        h.StoreRegister(0xbd, 0x3f);
    }
}

// Key-off and key-on of every channel of both banks.
void KeyAgain(Adlib::Handler& h)
{
    for (uint32_t bank = 0; bank < 2; ++bank) {
        for (uint32_t n = 0; n < 9; ++n) {
            const uint32_t reg = bank * 0x100 + 0xb0 + n;
            const uint8_t b0 = uint8_t((4 << 2) | (FNumber(bank, n) >> 8));
            h.StoreRegister(reg, b0);
            h.StoreRegister(reg, uint8_t(0x20 | b0));
        }
    }
}

void Render(benchmark::State& state)
{
    const Scene scene = Scene(state.range(0));
    const uint32_t rate = uint32_t(state.range(1));
    auto handler = std::make_unique<QVOPL::Handler>();
    handler->Setup(rate);
    SetScene(*handler, scene);
    QVOPL::FmChip& chip = handler->chip;
    const bool stereo = chip.opl3_mode != 0;
    std::vector<int32_t> block(2 * QVOPL::MAX_RENDER_FRAMES);
    // Past the attacks and decays: the sustained state is what is measured.
    for (uint32_t done = 0; done < rate; done += QVOPL::MAX_RENDER_FRAMES)
        chip.RenderBlock(QVOPL::MAX_RENDER_FRAMES, block.data(), stereo);
    for (auto _ : state) {
        if (scene == OPL3_DECAYING)
            KeyAgain(*handler);
        for (uint32_t done = 0; done < rate; done += QVOPL::MAX_RENDER_FRAMES) {
            const uint32_t n = std::min(QVOPL::MAX_RENDER_FRAMES, rate - done);
            chip.RenderBlock(n, block.data(), stereo);
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.counters["realtime"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void Scenes(benchmark::internal::Benchmark* b)
{
    for (int64_t scene :
        {OPL3_MELODIC, OPL3_FEEDBACK, OPL2_MELODIC, FOUR_OPERATOR, RHYTHM, SILENT, OPL3_DECAYING}) {
        for (int64_t rate : {49716, 44100})
            b->Args({scene, rate});
    }
    b->ArgNames({"scene", "rate"});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(Render)->Apply(Scenes);

// The compatible engine on the same scenes, through its handlers' register
// writes and its renderer in the 1024-frame pieces the handlers feed.
void RenderCompatible(benchmark::State& state)
{
    const Scene scene = Scene(state.range(0));
    const uint32_t rate = uint32_t(state.range(1));
    const bool opl2 = scene == OPL2_MELODIC || scene == RHYTHM;
    std::unique_ptr<Adlib::Handler> handler;
    if (opl2)
        handler = std::make_unique<OPL2::Handler>();
    else
        handler = std::make_unique<OPL3::Handler>();
    handler->Setup(rate);
    SetScene(*handler, scene);
    CompatOplChip& chip = opl2 ? compat_opl2 : compat_opl3;
    std::vector<int16_t> block(2 * 1024);
    for (uint32_t done = 0; done < rate; done += 1024)
        COMPATOPL_Render(chip, 1024, block.data());
    for (auto _ : state) {
        if (scene == OPL3_DECAYING)
            KeyAgain(*handler);
        for (uint32_t done = 0; done < rate; done += 1024) {
            const uint32_t n = std::min(1024u, rate - done);
            COMPATOPL_Render(chip, n, block.data());
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.counters["realtime"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(RenderCompatible)->Apply(Scenes);

} // namespace
