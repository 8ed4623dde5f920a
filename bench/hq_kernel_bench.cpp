// The hq2x and hq3x pattern kernels: time per kernel call (one source pixel
// magnified into its block), each kernel at both depths, over a 320x200 picture
// held in a scaler cache of 800-pixel lines:
//   flat  - one colour (every neighbour exactly equal: the cheapest case);
//   edge  - large areas of one colour with shapes, lines, a soft gradient and a
//           dithered patch, as DOS game screens have them;
//   noise - random colours (every neighbour different, patterns at random).
// The output lines of every source line go to the same few line buffers, so the
// figure is the kernel's and not the memory system's (a whole 3x frame at 32
// bits is 2.3 MB). The "ns/call" counter is the figure to read. The table build
// is timed alone.
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "render/scalers/hq2x.h"
#include "render/scalers/hq3x.h"

namespace {

constexpr int WIDTH = 320, HEIGHT = 200;
constexpr int L = HQ_CACHE_LINE_PIXELS;

enum class Picture { Flat, Edge, Noise };

// Colour of source pixel (x, y) as 8-bit red, green and blue.
uint32_t PictureColour(Picture picture, int x, int y, std::mt19937& rng)
{
    switch (picture) {
    case Picture::Flat:
        return 0x3060A0;
    case Picture::Noise:
        return rng() & 0xFFFFFF;
    case Picture::Edge:
        break;
    }
    const int dx = x - 100, dy = y - 90, ex = x - 230, ey = y - 120;
    if (dx * dx + dy * dy < 50 * 50)
        return 0xE0C020; // a disc
    if (ex * ex + ey * ey < 35 * 35)
        return 0x20A040;
    if (x > 20 && x < 80 && y > 150 && y < 190)
        return 0xC02020; // a box
    if ((x + y) % 40 == 0 || (x - 2 * y + 400) % 64 == 0)
        return 0xFFFFFF; // thin lines at two slopes
    if (x >= 260 && y < 60)
        return ((x ^ y) & 1) ? 0x404040 : 0x808080; // dithered patch
    if (y < 40)
        return uint32_t(0x10 + y) << 16 | uint32_t(0x20 + y) << 8 | uint32_t(0x80 + y / 2); // sky
    return 0x204080;
}

uint16_t To565(uint32_t c)
{
    return uint16_t(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
}

// A cache with the picture from line 1 and pixel 1 on, zero borders as the
// render pipeline leaves them.
template <typename Pixel> std::vector<Pixel> MakeCache(Picture picture)
{
    std::vector<Pixel> cache(size_t((HEIGHT + 2) * L), 0);
    std::mt19937 rng(20240601);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const uint32_t c = PictureColour(picture, x, y, rng);
            cache[size_t((y + 1) * L + x + 1)] = sizeof(Pixel) == 2 ? Pixel(To565(c)) : Pixel(c);
        }
    }
    return cache;
}

void SetCounters(benchmark::State& state)
{
    const double calls = double(WIDTH) * HEIGHT;
    state.counters["ns/call"] = benchmark::Counter(
        calls * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations()) * WIDTH * HEIGHT);
}

template <typename Pixel> void Hq2xFrame(benchmark::State& state, Picture picture)
{
    const std::vector<Pixel> cache = MakeCache<Pixel>(picture);
    std::vector<Pixel> out(size_t(WIDTH * 2 * 2));
    const int pitch = WIDTH * 2;
    for (auto _ : state) {
        for (int y = 0; y < HEIGHT; ++y) {
            const Pixel* src = cache.data() + (y + 1) * L + 1;
            Pixel* line0 = out.data();
            Pixel* line1 = line0 + pitch;
            for (int x = 0; x < WIDTH; ++x) {
                if constexpr (sizeof(Pixel) == 2)
                    SCALER_Hq2xKernel16(line0 + 2 * x, line1 + 2 * x, src + x);
                else
                    SCALER_Hq2xKernel32(line0 + 2 * x, line1 + 2 * x, src + x);
            }
        }
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}

template <typename Pixel> void Hq3xFrame(benchmark::State& state, Picture picture)
{
    const std::vector<Pixel> cache = MakeCache<Pixel>(picture);
    std::vector<Pixel> out(size_t(WIDTH * 3 * 3));
    const int pitch = WIDTH * 3;
    for (auto _ : state) {
        for (int y = 0; y < HEIGHT; ++y) {
            const Pixel* src = cache.data() + (y + 1) * L + 1;
            Pixel* line0 = out.data();
            Pixel* line1 = line0 + pitch;
            Pixel* line2 = line1 + pitch;
            for (int x = 0; x < WIDTH; ++x) {
                if constexpr (sizeof(Pixel) == 2)
                    SCALER_Hq3xKernel16(line0 + 3 * x, line1 + 3 * x, line2 + 3 * x, src + x);
                else
                    SCALER_Hq3xKernel32(line0 + 3 * x, line1 + 3 * x, line2 + 3 * x, src + x);
            }
        }
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}

void BM_HqBuildYuvTable(benchmark::State& state)
{
    for (auto _ : state) {
        SCALER_HqBuildYuvTable();
        benchmark::DoNotOptimize(scaler_yuv_table);
        benchmark::ClobberMemory();
    }
}

void BM_Hq2x16(benchmark::State& state, Picture picture)
{
    Hq2xFrame<uint16_t>(state, picture);
}
void BM_Hq2x32(benchmark::State& state, Picture picture)
{
    Hq2xFrame<uint32_t>(state, picture);
}
void BM_Hq3x16(benchmark::State& state, Picture picture)
{
    Hq3xFrame<uint16_t>(state, picture);
}
void BM_Hq3x32(benchmark::State& state, Picture picture)
{
    Hq3xFrame<uint32_t>(state, picture);
}

} // namespace

BENCHMARK(BM_HqBuildYuvTable);
BENCHMARK_CAPTURE(BM_Hq2x16, flat, Picture::Flat);
BENCHMARK_CAPTURE(BM_Hq2x16, edge, Picture::Edge);
BENCHMARK_CAPTURE(BM_Hq2x16, noise, Picture::Noise);
BENCHMARK_CAPTURE(BM_Hq2x32, flat, Picture::Flat);
BENCHMARK_CAPTURE(BM_Hq2x32, edge, Picture::Edge);
BENCHMARK_CAPTURE(BM_Hq2x32, noise, Picture::Noise);
BENCHMARK_CAPTURE(BM_Hq3x16, flat, Picture::Flat);
BENCHMARK_CAPTURE(BM_Hq3x16, edge, Picture::Edge);
BENCHMARK_CAPTURE(BM_Hq3x16, noise, Picture::Noise);
BENCHMARK_CAPTURE(BM_Hq3x32, flat, Picture::Flat);
BENCHMARK_CAPTURE(BM_Hq3x32, edge, Picture::Edge);
BENCHMARK_CAPTURE(BM_Hq3x32, noise, Picture::Noise);
