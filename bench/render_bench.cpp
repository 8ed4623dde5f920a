// The render pipeline per frame, into an output buffer in host memory:
//   Compare  - a frame equal to the last one (change detection alone);
//   Scale    - every simple scaler, source depth, 16- and 32-bit output and
//              output kind (linear: write-only buffer; random: readable), on a
//              frame that differs from the last in every pixel ("full") and in
//              one pixel ("one"); sources of 320 x 200, doubled;
//   Target   - a fully changed 640 x 480 8-bit frame with Normal 1x1 to 32 bits;
//   Palette  - one palette entry changed per frame, 8-bit source to 32 bits.
// "Time" is per frame; "output" counts output pixels per second.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "render/render.h"
#include "render/render_host.h"
#include "render/render_state.h"

namespace {

// Stands in for the host's output: Define sets depth and hardware, Configure derives the sizes and
// buffer from them, and Begin and Report read the result. The benchmarks share this one instance,
// so what one leaves here stays until the next Define.
struct BenchOutput {
    int depth = 32;
    bool hardware = false;
    std::vector<uint8_t> buffer;
    uint64_t pitch = 0, width = 0, height = 0;
};
BenchOutput output;

// Any depth other than 8 or 16 counts as 32-bit.
uint32_t DepthBit(int depth)
{
    return depth == 8 ? uint32_t(GFXCAP_8BIT) : depth == 16 ? GFXCAP_16BIT : GFXCAP_32BIT;
}

// Narrows the offered depths to the benchmark's own. If that depth is not among them, the depth
// bits pass through unchanged and Configure picks one.
uint32_t Choose(uint32_t flags)
{
    const uint32_t depths = GFXCAP_8BIT | GFXCAP_15BIT | GFXCAP_16BIT | GFXCAP_32BIT;
    if (flags & DepthBit(output.depth))
        flags = (flags & ~depths) | DepthBit(output.depth);
    // Set for linear runs too; what tells linear from random is the hardware bit that Configure
    // returns.
    return flags | GFXCAP_RANDOM_ACCESS;
}

// Takes the deepest format it knows of those in flags, 32 before 16, with 8 bits as the fallback.
// Rows are packed without padding: 640 x 400 at 32 bits gives a pitch of 2560 and 1,024,000 bytes.
uint32_t Configure(
    uint64_t width, uint64_t height, uint32_t flags, double, double, GfxOutputCallback)
{
    uint32_t depth_bit = GFXCAP_8BIT;
    int bytes = 1;
    if (flags & GFXCAP_32BIT) {
        depth_bit = GFXCAP_32BIT;
        bytes = 4;
    } else if (flags & GFXCAP_16BIT) {
        depth_bit = GFXCAP_16BIT;
        bytes = 2;
    }
    output.width = width;
    output.height = height;
    output.pitch = width * uint64_t(bytes);
    // May move the storage, so a pointer handed out by Begin holds only until the next Configure.
    output.buffer.assign(output.pitch * height, 0);
    return depth_bit | (output.hardware ? uint32_t(GFXCAP_HARDWARE) : 0u);
}

// Every frame gets the same memory, with the previous frame's pixels still in it; only Configure
// clears it.
bool Begin(uint8_t*& pixels, uint64_t& pitch)
{
    pixels = output.buffer.data();
    pitch = output.pitch;
    return true;
}

// Nothing is shown, so the timings hold the rendering alone.
void Present(const uint16_t*) { }

// Red 24, green 8, blue 136 gives 3 << 11 | 2 << 5 | 17 = 0x1851 in 5-6-5, and 0xFF180888 at 32
// bits.
uint32_t Pack(uint8_t r, uint8_t g, uint8_t b)
{
    if (output.depth == 16)
        return uint32_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    return 0xFF000000u | uint32_t(r << 16 | g << 8 | b);
}

void SetPalette(uint32_t, uint32_t, const RenderPaletteEntry*) { }
void WriteFrame(uint64_t, uint64_t, uint64_t, uint64_t, uint32_t, float, const uint8_t*,
    const RenderPaletteEntry*)
{
}

// A source picture of w x h pixels at bpp bits: flat areas with edges.
std::vector<uint8_t> Picture(uint64_t w, uint64_t h, uint64_t bpp, uint32_t salt)
{
    const uint64_t bytes = bpp == 8 ? 1 : bpp == 32 ? 4 : 2;
    std::vector<uint8_t> frame(w * h * bytes);
    for (uint64_t y = 0; y < h; ++y) {
        for (uint64_t x = 0; x < w; ++x) {
            // Areas are 24 x 16 pixels. At x = 100, y = 100 the indices are 4 and 6, their XOR is
            // 2, and with salt 1 v is 0x5E366F, which is 0x6F at 8 bits.
            uint32_t v = uint32_t(((x / 24) ^ (y / 16)) * 0x2F1B37u + salt);
            if (bpp == 8)
                v &= 0xFF;
            std::memcpy(&frame[(y * w + x) * bytes], &v, bytes);
        }
    }
    return frame;
}

struct Setup {
    uint64_t width, height, bpp;
    bool doubled;
    ScalerKind kind;
    uint64_t size;
};

// render_state and output are global and outlive a benchmark, so each run sets them afresh here
// before its first Draw.
void Define(const Setup& s, int depth, bool hardware)
{
    // Filled by position: the order must match the members of render_host. It comes first, along
    // with the output fields, because Choose, Configure and Pack read those when the renderer
    // calls them.
    render_host = {Choose, Configure, Begin, Present, Pack, SetPalette, WriteFrame};
    output.depth = depth;
    output.hardware = hardware;
    RenderState& r = render_state;
    r.started = true;
    r.frame_skip = 0;
    r.skip_count = 0;
    r.aspect_correction = false;
    r.forced = false;
    r.scaler_kind = s.kind;
    r.scaler_size = s.size;
    // The products wrap at 256, but the odd factors keep all 256 entries distinct. Entry 40
    // becomes 24, 8, 136.
    for (int i = 0; i < 256; ++i)
        RENDER_StorePaletteColor(uint8_t(i), uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 29));
    RENDER_DefineSource(s.width, s.height, s.bpp, 70.0f, 1.2, s.doubled, s.doubled);
}

// Feeds one frame line by line; pitch is the distance in bytes between source lines. When the
// renderer declines the frame, neither lines nor an end follow.
void Draw(const std::vector<uint8_t>& frame, uint64_t pitch, uint64_t height)
{
    if (!RENDER_BeginFrame())
        return;
    for (uint64_t y = 0; y < height; ++y)
        render_line_handler(frame.data() + y * pitch);
    RENDER_EndFrame(false);
}

// Counts the whole output area for each iteration, even where few or no pixels changed, so the
// rates of "full" and "one" runs compare directly as frame rates.
void Report(benchmark::State& state)
{
    state.counters["output"]
        = benchmark::Counter(double(state.iterations()) * double(output.width * output.height),
            benchmark::Counter::kIsRate);
}

void BM_Compare(benchmark::State& state, Setup s)
{
    Define(s, 32, false);
    const std::vector<uint8_t> frame = Picture(s.width, s.height, s.bpp, 1);
    const uint64_t pitch = frame.size() / s.height;
    // Untimed: it gives the renderer the frame that every timed one then equals.
    Draw(frame, pitch, s.height);
    for (auto _ : state)
        Draw(frame, pitch, s.height);
    Report(state);
}

// Two frames drawn in turn: differing in every pixel, or in one.
void BM_Scale(benchmark::State& state, Setup s, int depth, bool hardware, bool full)
{
    Define(s, depth, hardware);
    const std::vector<uint8_t> a = Picture(s.width, s.height, s.bpp, 1);
    std::vector<uint8_t> b = a;
    if (full) {
        // Flipping a bit in every byte changes every pixel at any source depth.
        for (uint8_t& byte : b)
            byte ^= 0x01;
    } else {
        // The middle byte lies at the start of row 100 in a 320 x 200 source, whatever its depth.
        b[b.size() / 2] ^= 0x01;
    }
    const uint64_t pitch = a.size() / s.height;
    // With a drawn first and turn false, the loop begins with b, so every timed frame differs from
    // the one before it.
    Draw(a, pitch, s.height);
    bool turn = false;
    for (auto _ : state) {
        Draw(turn ? a : b, pitch, s.height);
        turn = !turn;
    }
    Report(state);
}

void BM_Palette(benchmark::State& state)
{
    const Setup s {320, 200, 8, true, SCALER_NORMAL, 2};
    Define(s, 32, false);
    const std::vector<uint8_t> frame = Picture(320, 200, 8, 1);
    Draw(frame, 320, 200);
    uint8_t shade = 0;
    for (auto _ : state) {
        // The pixel at 100, 100 has index 0x6F, so the changed entry is one the picture really
        // uses. The pixels stay the same; only this colour differs.
        RENDER_StorePaletteColor(frame[320 * 100 + 100], shade, 0, 0);
        // Wraps from 255 to 0, so successive frames always get different shades.
        shade = uint8_t(shade + 1);
        Draw(frame, 320, 200);
    }
    Report(state);
}

struct SetUnderBench {
    const char* name;
    ScalerKind kind;
    uint64_t size;
    bool doubled;
};
const SetUnderBench SETS[] = {
    {"Normal1x1", SCALER_NORMAL, 1, true},
    {"Normal2x", SCALER_NORMAL, 2, true},
    {"Normal3x", SCALER_NORMAL, 3, true},
    {"TV2x", SCALER_TV, 2, true},
    {"TV3x", SCALER_TV, 3, true},
    {"Scan2x", SCALER_SCAN, 2, true},
    {"Scan3x", SCALER_SCAN, 3, true},
    {"RGB2x", SCALER_RGB, 2, true},
    {"RGB3x", SCALER_RGB, 3, true},
};

// The initializer runs before main, so the benchmarks are registered by the time the library looks
// for them; the value itself carries nothing.
const int registered = [] {
    benchmark::RegisterBenchmark(
        "Compare/320x200x8", BM_Compare, Setup {320, 200, 8, false, SCALER_NORMAL, 1});
    benchmark::RegisterBenchmark(
        "Compare/640x480x8", BM_Compare, Setup {640, 480, 8, false, SCALER_NORMAL, 1});
    benchmark::RegisterBenchmark(
        "Compare/1280x1024x32", BM_Compare, Setup {1280, 1024, 32, false, SCALER_NORMAL, 1});
    benchmark::RegisterBenchmark("Target/640x480x8/Normal1x1/32/random/full", BM_Scale,
        Setup {640, 480, 8, false, SCALER_NORMAL, 1}, 32, false, true);
    benchmark::RegisterBenchmark("Palette/320x200x8/Normal2x/32", BM_Palette);
    // The 1x2 and 2x1 sets have the Normal body of the others.
    for (const SetUnderBench& set : SETS) {
        // 9 sets, 4 source depths, 2 output depths, 2 output kinds and 2 amounts of change make
        // 288 benchmarks.
        for (uint64_t bpp : {8, 15, 16, 32}) {
            for (int depth : {16, 32}) {
                for (bool hardware : {true, false}) {
                    for (bool full : {true, false}) {
                        // Gives names such as "Scale/Normal2x/8to32/linear/full", which a
                        // benchmark filter can select by part.
                        const std::string name = std::string("Scale/") + set.name + "/"
                            + std::to_string(bpp) + "to" + std::to_string(depth)
                            + (hardware ? "/linear" : "/random") + (full ? "/full" : "/one");
                        benchmark::RegisterBenchmark(name.c_str(), BM_Scale,
                            Setup {320, 200, bpp, set.doubled, set.kind, set.size}, depth, hardware,
                            full);
                    }
                }
            }
        }
    }
    return 0;
}();

} // namespace
