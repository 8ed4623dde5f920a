// The simple scalers through the whole pipeline: every filled slot of every
// simple set, in both halves (and the random half with repeated aspect lines),
// draws a run of random frames with random changes from frame to frame; after
// every frame the whole output must equal a reference computed pixel by pixel
// from the conversion and pixel-rule tables, written here field by field.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/render_state.h"
#include "render/scaler_tables.h"
#include "support/render_output.h"

namespace {

// ---- Reference ------------------------------------------------------------

struct Fields {
    uint32_t r, g, b;
};

// Field widths of a depth: red, green, blue.
struct Layout {
    int r_bits, g_bits, b_bits;
    int r_shift, g_shift;
};
Layout LayoutOf(int depth)
{
    if (depth == 15)
        return {5, 5, 5, 10, 5};
    if (depth == 16)
        return {5, 6, 5, 11, 5};
    return {8, 8, 8, 16, 8};
}

Fields Split(uint32_t p, int depth)
{
    const Layout l = LayoutOf(depth);
    return {(p >> l.r_shift) & ((1u << l.r_bits) - 1), (p >> l.g_shift) & ((1u << l.g_bits) - 1),
        p & ((1u << l.b_bits) - 1)};
}

uint32_t Join(Fields f, int depth)
{
    const Layout l = LayoutOf(depth);
    return f.r << l.r_shift | f.g << l.g_shift | f.b;
}

// A field moved between widths keeps its top bits; new low bits are 0.
uint32_t Resize(uint32_t field, int from, int to)
{
    return to >= from ? field << (to - from) : field >> (from - to);
}

uint32_t ReferenceConvert(int source_bpp, int out_depth, uint32_t p, const RenderTestOutput& out,
    const RenderPaletteEntry* palette)
{
    if (source_bpp == 8) {
        if (out_depth == 8)
            return p;
        const RenderPaletteEntry& c = palette[p];
        const uint32_t packed = out.Pack(c.red, c.green, c.blue);
        return out_depth == 32 ? packed : packed & 0xFFFF;
    }
    if (source_bpp == out_depth)
        return p;
    const Layout from = LayoutOf(source_bpp), to = LayoutOf(out_depth);
    const Fields f = Split(p, source_bpp);
    return Join({Resize(f.r, from.r_bits, to.r_bits), Resize(f.g, from.g_bits, to.g_bits),
                    Resize(f.b, from.b_bits, to.b_bits)},
        out_depth);
}

enum class Rule { NORMAL, TV, SCAN, RGB };

// Every field times 5/divisor, rounded down; nothing outside the fields.
uint32_t Dim(uint32_t c, int depth, uint32_t divisor)
{
    const Fields f = Split(c, depth);
    return Join({f.r * 5 / divisor, f.g * 5 / divisor, f.b * 5 / divisor}, depth);
}

uint32_t ReferenceRule(Rule rule, int x_scale, int line, int column, uint32_t c, int depth)
{
    switch (rule) {
    case Rule::NORMAL:
        return c;
    case Rule::SCAN:
        return line == 0 ? c : 0;
    case Rule::TV:
        return line == 0 ? c : Dim(c, depth, line == 1 ? 8 : 16);
    case Rule::RGB: {
        const Fields f = Split(c, depth);
        const uint32_t red = Join({f.r, 0, 0}, depth), green = Join({0, f.g, 0}, depth),
                       blue = Join({0, 0, f.b}, depth);
        // 2x: R G / B C; 3x: C G B / G R C / C B R
        const uint32_t two[2][2] = {{red, green}, {blue, c}};
        const uint32_t three[3][3] = {{c, green, blue}, {green, red, c}, {c, blue, red}};
        return x_scale == 2 ? two[line][column] : three[line][column];
    }
    }
    return 0;
}

TEST(SimpleScalerReference, WorkedValues)
{
    RenderTestOutput out;
    struct Case {
        const char* why;
        uint32_t got, want;
    };
    const Case cases[] = {
        {"TV2x 32-bit: FFh fields dim to 9Fh", ReferenceRule(Rule::TV, 2, 1, 0, 0xFFFFFF, 32),
            0x9F9F9F},
        {"TV2x 32-bit: 80h to 50h, 40h to 28h", ReferenceRule(Rule::TV, 2, 1, 1, 0x804080, 32),
            0x502850},
        {"TV2x 32-bit: bits 24-31 cleared", ReferenceRule(Rule::TV, 2, 1, 0, 0xFF000000, 32), 0},
        {"RGB2x 16-bit line 0 left", ReferenceRule(Rule::RGB, 2, 0, 0, 0xFFFF, 16), 0xF800},
        {"RGB2x 16-bit line 0 right", ReferenceRule(Rule::RGB, 2, 0, 1, 0xFFFF, 16), 0x07E0},
        {"RGB2x 16-bit line 1 left", ReferenceRule(Rule::RGB, 2, 1, 0, 0xFFFF, 16), 0x001F},
        {"RGB2x 16-bit line 1 right", ReferenceRule(Rule::RGB, 2, 1, 1, 0xFFFF, 16), 0xFFFF},
        {"16 -> 15 of FFFFh", ReferenceConvert(16, 15, 0xFFFF, out, nullptr), 0x7FFF},
        {"16 -> 15 of 0020h: green's lowest bit alone",
            ReferenceConvert(16, 15, 0x0020, out, nullptr), 0},
        {"32 -> 16 of FC00h", ReferenceConvert(32, 16, 0xFC00, out, nullptr), 0x07E0},
        {"32 -> 16 of FF0000h", ReferenceConvert(32, 16, 0xFF0000, out, nullptr), 0xF800},
        {"15 -> 16: green's new bit 0", ReferenceConvert(15, 16, 0x7FFF, out, nullptr), 0xFFDF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.got, c.want);
    }
}

// ---- The sweep --------------------------------------------------------------

struct SetUnderTest {
    const LineScalerSet* set;
    Rule rule;
    const char* scaler; // the "scaler" setting
    bool double_width, double_height;
    bool eight_bit_output;
};
const SetUnderTest SETS[] = {
    {&scaler_normal_1x1, Rule::NORMAL, "normal2x", false, false, true},
    {&scaler_normal_2x1, Rule::NORMAL, "normal2x", true, false, true},
    {&scaler_normal_1x2, Rule::NORMAL, "normal2x", false, true, true},
    {&scaler_normal_2x, Rule::NORMAL, "normal2x", true, true, true},
    {&scaler_normal_3x, Rule::NORMAL, "normal3x", true, true, true},
    {&scaler_tv_2x, Rule::TV, "tv2x", true, true, false},
    {&scaler_tv_3x, Rule::TV, "tv3x", true, true, false},
    {&scaler_scan_2x, Rule::SCAN, "scan2x", true, true, false},
    {&scaler_scan_3x, Rule::SCAN, "scan3x", true, true, false},
    {&scaler_rgb_2x, Rule::RGB, "rgb2x", true, true, false},
    {&scaler_rgb_3x, Rule::RGB, "rgb3x", true, true, false},
};

enum class Half { LINEAR, RANDOM, RANDOM_ASPECT };

// Not a multiple of 8, 4 or 2 pixels, with more than two 32-pixel stretches.
constexpr uint64_t WIDTH = 77;
constexpr uint64_t HEIGHT = 9;

uint32_t RandomPixel(std::mt19937& rng, int bpp)
{
    const uint32_t v = uint32_t(rng());
    // Few 8-bit colours, so that palette changes touch several pixels.
    return bpp == 8 ? v % 12 : bpp == 32 ? v & 0xFFFFFF : bpp == 15 ? v & 0x7FFF : v & 0xFFFF;
}

struct Frame {
    int bpp;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(WIDTH * HEIGHT);
    std::vector<uint8_t> Bytes() const
    {
        const uint64_t size = bpp == 8 ? 1 : bpp == 32 ? 4 : 2;
        std::vector<uint8_t> bytes(WIDTH * HEIGHT * size);
        for (size_t i = 0; i < pixels.size(); ++i)
            std::memcpy(&bytes[i * size], &pixels[i], size);
        return bytes;
    }
};

// Changes from one frame to the next: lines left alone, single pixels, runs.
void Change(Frame& frame, std::mt19937& rng)
{
    for (uint64_t y = 0; y < HEIGHT; ++y) {
        switch (rng() % 4) {
        case 0:
            break;
        case 1:
            frame.pixels[y * WIDTH + rng() % WIDTH] = RandomPixel(rng, frame.bpp);
            break;
        case 2: {
            const uint64_t start = rng() % WIDTH, length = 1 + rng() % 40;
            for (uint64_t x = start; x < WIDTH && x < start + length; ++x)
                frame.pixels[y * WIDTH + x] = RandomPixel(rng, frame.bpp);
            break;
        }
        default:
            // The last pixel alone: the partial last unit.
            frame.pixels[y * WIDTH + WIDTH - 1] = RandomPixel(rng, frame.bpp);
            break;
        }
    }
}

void ExpectOutputMatches(const SetUnderTest& s, const Frame& frame, const RenderTestOutput& out)
{
    const int x_scale = int(s.set->x_scale), y_scale = int(s.set->y_scale);
    uint64_t y_out = 0;
    int mismatches = 0;
    for (uint64_t y = 0; y < HEIGHT; ++y) {
        const uint64_t lines = render_line_heights[y];
        for (uint64_t k = 0; k < lines; ++k, ++y_out) {
            // Lines beyond the rule repeat its last line.
            const int line = int(k < uint64_t(y_scale) ? k : y_scale - 1);
            for (uint64_t x = 0; x < WIDTH * x_scale; ++x) {
                const uint32_t p = frame.pixels[y * WIDTH + x / x_scale];
                const uint32_t c
                    = ReferenceConvert(frame.bpp, out.depth, p, out, render_state.colors);
                const uint32_t want
                    = ReferenceRule(s.rule, x_scale, line, int(x % x_scale), c, out.depth);
                const uint32_t got = out.Pixel(x, y_out);
                if (got != want && ++mismatches <= 3)
                    ADD_FAILURE() << "output pixel (" << x << ", " << y_out << ") is 0x" << std::hex
                                  << got << ", wants 0x" << want << " (source 0x" << p << ")";
            }
        }
    }
    EXPECT_EQ(y_out, out.configurations.back().height);
}

TEST(SimpleScalers, EverySlotOfEverySetMatchesTheReference)
{
    std::mt19937 rng(2024);
    for (const SetUnderTest& s : SETS) {
        for (int bpp : {8, 15, 16, 32}) {
            for (int depth : {8, 15, 16, 32}) {
                if (depth == 8 && (bpp != 8 || !s.eight_bit_output))
                    continue;
                for (Half half : {Half::LINEAR, Half::RANDOM, Half::RANDOM_ASPECT}) {
                    SCOPED_TRACE(std::string(s.set->name) + " " + std::to_string(s.set->x_scale)
                        + "x" + std::to_string(s.set->y_scale) + ", source " + std::to_string(bpp)
                        + ", output " + std::to_string(depth) + ", half "
                        + std::to_string(int(half)));
                    RenderSettings settings;
                    const bool aspect = half == Half::RANDOM_ASPECT;
                    settings.Apply({std::string("scaler=") + s.scaler, "frameskip=0",
                        aspect ? "aspect=true" : "aspect=false"});
                    RenderTestOutput out(
                        half == Half::LINEAR ? TestOutputKind::HARDWARE : TestOutputKind::RANDOM,
                        depth);
                    for (int i = 0; i < 256; ++i)
                        RENDER_StorePaletteColor(
                            uint8_t(i), uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
                    RENDER_DefineSource(WIDTH, HEIGHT, uint64_t(bpp), 70.0f, aspect ? 1.35 : 1.0,
                        s.double_width, s.double_height);
                    ASSERT_EQ(out.depth, depth);
                    const ScalerSourceKind kind = bpp == 8 ? SRC_8BIT
                        : bpp == 15                        ? SRC_15BIT
                        : bpp == 16                        ? SRC_16BIT
                                                           : SRC_32BIT;
                    const LineScalerTable& table
                        = half == Half::LINEAR ? s.set->linear : s.set->random;
                    ASSERT_EQ(render_state.line_handler, table[kind][render_state.output_depth]);
                    if (bpp == 8) {
                        ASSERT_EQ(render_state.palette_line_handler,
                            table[SRC_8BIT_PALETTE][render_state.output_depth]);
                    }

                    Frame frame {bpp};
                    for (uint32_t& p : frame.pixels)
                        p = RandomPixel(rng, bpp);
                    for (int n = 0; n < 6; ++n) {
                        if (n > 0)
                            Change(frame, rng);
                        if (bpp == 8 && n % 2 == 1) {
                            // A frame whose palette changed: one colour anew,
                            // one stored again unchanged.
                            RENDER_StorePaletteColor(uint8_t(rng() % 12), uint8_t(rng()),
                                uint8_t(rng()), uint8_t(rng()));
                            const RenderPaletteEntry same = render_state.colors[rng() % 12];
                            RENDER_StorePaletteColor(
                                uint8_t(rng() % 12), same.red, same.green, same.blue);
                        }
                        const std::vector<uint8_t> bytes = frame.Bytes();
                        ASSERT_TRUE(
                            RENDER_TestDrawFrame(bytes.data(), bytes.size() / HEIGHT, HEIGHT));
                        SCOPED_TRACE("frame " + std::to_string(n));
                        ExpectOutputMatches(s, frame, out);
                        if (depth == 8) {
                            for (int i = 0; i < 12; ++i)
                                EXPECT_EQ(out.host_palette[i].green, render_state.colors[i].green);
                        }
                    }
                }
            }
        }
    }
}

} // namespace
