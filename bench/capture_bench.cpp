// The capture codec's frames per second at 320 x 200 8-bit and 640 x 480
// 32-bit, for a static picture, one that scrolls 5 pixels a frame and noise
// (every frame a delta frame, the key frame coded once before timing); and
// one 640 x 400 8-bit screenshot through the PNG writer at level 9.
#include <cstdio>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "frontend/capture.h"
#include "frontend/capture_codec.h"
#include "render/render.h"

namespace {

// Selects the pixel formula in FillFrame: only SCROLLING uses the frame number, and only NOISE
// draws from the generator.
enum Content { STATIC, SCROLLING, NOISE };

// The frame must already hold width * height * bytes bytes; rows are packed without padding.
void FillFrame(std::vector<uint8_t>& frame, int width, int height, int bytes, Content content,
    int n, std::mt19937& noise)
{
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int sx = content == SCROLLING ? x + 5 * n : x;
            // Three rows at a time share a value, and unsigned multiplication wraps by design.
            // When scrolling, pixel 0 of frame 1 equals pixel 5 of frame 0, so the picture moves
            // left.
            uint32_t v = content == NOISE ? uint32_t(noise())
                                          : uint32_t(sx * 7 + (y / 3) * 131) * 2654435761u;
            // Mixes higher bits into the low byte, the only one an 8-bit frame keeps.
            v ^= v >> 13;
            for (int b = 0; b < bytes; ++b)
                frame[(size_t(y) * width + x) * bytes + b] = uint8_t(v >> (8 * b));
        }
    }
}

void Codec(benchmark::State& state, int width, int height, int bpp, Content content)
{
    const int bytes = bpp == 8 ? 1 : 4;
    const CodecFormat format = CODEC_FormatOfDepth(uint64_t(bpp));
    MotionBlockCodec codec;
    codec.SetupCompress(width, height);
    std::vector<uint8_t> output(size_t(MotionBlockCodec::WorstCaseSize(width, height, format)));
    std::vector<RenderPaletteEntry> palette(256, RenderPaletteEntry {1, 2, 3, 0});
    std::mt19937 noise(1);
    // Frames prepared before timing: the codec's cost alone.
    constexpr int PREPARED = 16;
    std::vector<std::vector<uint8_t>> frames(
        PREPARED, std::vector<uint8_t>(size_t(width) * height * bytes));
    for (int i = 0; i < PREPARED; ++i)
        FillFrame(frames[i], width, height, bytes, content, i, noise);
    std::vector<const uint8_t*> lines(static_cast<size_t>(height));
    int n = 0;
    // Codes the next prepared frame, wrapping after 16. The scrolling picture therefore jumps back
    // 75 pixels whenever frame 0 follows frame 15.
    const auto code = [&](int flags) {
        const std::vector<uint8_t>& f = frames[size_t(n++ % PREPARED)];
        for (int y = 0; y < height; ++y)
            lines[size_t(y)] = f.data() + size_t(y) * width * bytes;
        // Each frame needs this order: begin with the output buffer, add the row pointers, then
        // compress.
        codec.BeginFrame(flags, format, palette.data(), output.data(), int(output.size()));
        codec.AddLines(height, lines.data());
        return codec.CompressFrame();
    };
    // The key frame uses up prepared frame 0, so the first timed delta codes frame 1 against it.
    code(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(code(0));
    state.counters["fps"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(Codec, 320x200x8_static, 320, 200, 8, STATIC);
BENCHMARK_CAPTURE(Codec, 320x200x8_scrolling, 320, 200, 8, SCROLLING);
BENCHMARK_CAPTURE(Codec, 320x200x8_noise, 320, 200, 8, NOISE);
BENCHMARK_CAPTURE(Codec, 640x480x32_static, 640, 480, 32, STATIC);
BENCHMARK_CAPTURE(Codec, 640x480x32_scrolling, 640, 480, 32, SCROLLING);
BENCHMARK_CAPTURE(Codec, 640x480x32_noise, 640, 480, 32, NOISE);

void Screenshot640x400(benchmark::State& state)
{
    std::vector<uint8_t> pixels(640 * 400);
    std::mt19937 noise(2);
    // STATIC never draws from the generator; it is passed only because the signature requires one.
    FillFrame(pixels, 640, 400, 1, STATIC, 0, noise);
    std::vector<RenderPaletteEntry> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = {uint8_t(i), uint8_t(i * 3), uint8_t(i * 7), 0};
    CapturePicture picture {640, 400, 8, 640, 0, pixels.data(), palette.data()};
    for (auto _ : state) {
        // A new file per round keeps output from piling up; closing it also deletes it. Both steps
        // count in the measured time.
        FILE* file = std::tmpfile();
        benchmark::DoNotOptimize(CAPTURE_WritePng(file, picture));
        std::fclose(file);
    }
}
BENCHMARK(Screenshot640x400)->Unit(benchmark::kMillisecond);

} // namespace
