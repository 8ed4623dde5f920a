// The cache-based scalers per frame, through the render pipeline into an
// output buffer in host memory (8-bit palette source, doubled as the adapter
// reports 320 x 200 and 640 x 480 modes for a scaler):
//   Full/320x200, Full/640x480 - every block of the frame redrawn (the frame
//       after a rebuild: each line converted into the block cache and scaled);
//   Part/640x480 - 10 % of the blocks changed since the last frame.
// Pictures: "mixed" (flat areas, diagonal edges and text-like glyphs) and
// "noise" (random pixels of 16 colours, no flat area at all).
// "Time" is per frame; "output" counts output pixels per second.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "render/render.h"
#include "render/render_control.h"
#include "render/render_state.h"
#include "support/render_output.h"

namespace {

std::vector<uint8_t> MixedPicture(uint64_t w, uint64_t h)
{
    std::vector<uint8_t> p(w * h);
    std::mt19937 random(7);
    for (uint64_t y = 0; y < h; ++y) {
        for (uint64_t x = 0; x < w; ++x) {
            uint8_t c = uint8_t(1 + (y * 4 / h)); // flat bands
            if (x + y < w / 2 || (x > w / 2 && x - w / 2 < y / 2))
                c = 9; // two diagonal edges
            if (y > h * 3 / 4 && (x / 8) % 2 == 0) {
                // Glyph-like cells: 8 x 16 with a few strokes each.
                const uint64_t gx = x % 8, gy = y % 16;
                if (gx == 1 || gy == 3 || (gx == gy / 2))
                    c = 15;
            }
            p[y * w + x] = c;
        }
    }
    return p;
}

std::vector<uint8_t> NoisePicture(uint64_t w, uint64_t h)
{
    std::vector<uint8_t> p(w * h);
    std::mt19937 random(11);
    for (uint8_t& c : p)
        c = uint8_t(random() % 16);
    return p;
}

// scaler, output depth, form (true: linear), picture, width, height, part.
void BM_BlockScaler(benchmark::State& state, const char* scaler, int depth, bool linear, bool noise,
    uint64_t w, uint64_t h, bool part)
{
    RenderSettings settings;
    RenderTestOutput output(linear ? TestOutputKind::HARDWARE : TestOutputKind::RANDOM, depth);
    settings.Apply({std::string("scaler=") + scaler, "frameskip=0", "aspect=false"});
    for (int i = 0; i < 256; ++i)
        RENDER_StorePaletteColor(uint8_t(i), uint8_t(i * 37), uint8_t(i * 91), uint8_t(i * 53));
    RENDER_DefineSource(w, h, 8, 70.0f, 1.0, true, true);
    if (!render_state.block_line_function || output.depth != depth) {
        state.SkipWithError("the scaler did not take this output");
        return;
    }
    std::vector<uint8_t> a = noise ? NoisePicture(w, h) : MixedPicture(w, h);
    std::vector<uint8_t> b = a;
    // Every tenth block (a fixed random choice) differs between the two
    // pictures that part frames alternate.
    std::mt19937 random(3);
    const uint64_t blocks = (w + 15) / 16;
    for (uint64_t y = 0; y < h; ++y) {
        for (uint64_t k = 0; k < blocks; ++k) {
            if (random() % 10 == 0)
                b[y * w + k * 16] ^= 1;
        }
    }
    RENDER_TestDrawFrame(a.data(), w, h);
    bool flip = false;
    for (auto _ : state) {
        if (part) {
            flip = !flip;
            RENDER_TestDrawFrame(flip ? b.data() : a.data(), w, h);
        } else {
            RENDER_HandleOutputEvent(GFX_CallBackRepaint);
            RENDER_TestDrawFrame(a.data(), w, h);
        }
        benchmark::DoNotOptimize(output.buffer.data());
    }
    const uint64_t scale = output.configurations.back().width / w;
    state.counters["output"] = benchmark::Counter(
        double(w * h * scale * scale) * double(state.iterations()), benchmark::Counter::kIsRate);
}

struct Scaler {
    const char* name;
    std::vector<int> depths;
};

const int registered = [] {
    const Scaler scalers[] = {
        {"advmame2x", {8, 16, 32}},
        {"advmame3x", {8, 16, 32}},
        {"advinterp2x", {15, 16, 32}},
        {"advinterp3x", {15, 16, 32}},
        {"hq2x", {16, 32}},
        {"hq3x", {16, 32}},
        {"2xsai", {15, 16, 32}},
        {"super2xsai", {15, 16, 32}},
        {"supereagle", {15, 16, 32}},
    };
    struct Size {
        const char* name;
        uint64_t w, h;
        bool part, noise;
    };
    const Size sizes[] = {
        {"Full/320x200/mixed", 320, 200, false, false},
        {"Full/640x480/mixed", 640, 480, false, false},
        {"Full/640x480/noise", 640, 480, false, true},
        {"Part/640x480/mixed", 640, 480, true, false},
    };
    for (const Scaler& s : scalers) {
        for (int depth : s.depths) {
            for (bool linear : {true, false}) {
                for (const Size& z : sizes) {
                    const std::string name = std::string(s.name) + "/" + std::to_string(depth)
                        + (linear ? "/Linear/" : "/Random/") + z.name;
                    benchmark::RegisterBenchmark(name.c_str(), BM_BlockScaler, s.name, depth,
                        linear, z.noise, z.w, z.h, z.part)
                        ->Unit(benchmark::kMillisecond);
                }
            }
        }
    }
    return 0;
}();

} // namespace
