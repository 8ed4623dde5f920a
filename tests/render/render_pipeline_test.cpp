// The render pipeline through its own interface, as the video adapter and the
// front end drive it: the choice of scaler and output for a source, the line
// repetition of aspect correction, change detection with the changed-lines
// list, the palette hand-off, frame skipping with capture, the output events,
// the "render" section and its hot keys.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/fatal_error.h"
#include "frontend/capture.h"
#include "machine/init_functions.h"
#include "render/render.h"
#include "render/render_control.h"
#include "render/render_state.h"
#include "render/scaler_tables.h"
#include "support/render_output.h"

namespace {

std::string Logged(const std::function<void()>& fn)
{
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// A picture of width x height pixels of one byte each.
struct Picture {
    uint64_t width, height;
    std::vector<uint8_t> bytes;
    Picture(uint64_t w, uint64_t h, uint8_t fill = 0)
        : width(w)
        , height(h)
        , bytes(w * h, fill)
    {
    }
    uint8_t& At(uint64_t x, uint64_t y) { return bytes[y * width + x]; }
    bool Draw() { return RENDER_TestDrawFrame(bytes.data(), width, height); }
};

// Settings applied and an 8-bit source defined on a test output.
struct Pipeline {
    RenderSettings settings;
    RenderTestOutput output;
    Pipeline(std::vector<std::string> lines, TestOutputKind kind = TestOutputKind::RANDOM,
        int depth = 32)
        : output(kind, depth)
    {
        // No source is left from an earlier test, so the settings rebuild
        // nothing: every output the test sees comes from its own source.
        RENDER_DefineSource(0, 0, 8, 70.0f, 1.0, false, false);
        output.null_lists = 0;
        lines.insert(lines.begin(), {"frameskip=0", "aspect=false", "scaler=normal2x"});
        settings.Apply(lines);
    }
};

const std::vector<uint16_t>& LastList(const RenderTestOutput& out)
{
    static const std::vector<uint16_t> none;
    return out.presented.empty() ? none : out.presented.back();
}

// Every case on a software surface (random access) and on a hardware surface,
// which gets the linear half unless aspect correction keeps the request a
// software surface.
TEST(RenderPipeline, ScalerAndOutputForEachSource)
{
    struct Case {
        const char* why;
        std::vector<std::string> settings;
        uint64_t width, height;
        double aspect;
        bool double_width, double_height;
        const LineScalerSet* set;
        uint64_t out_width, out_height;
        const char* log; // a line the rebuild logs, or null
    };
    const Case cases[] = {
        {"320x200 at 1.2 with aspect correction: lines repeated", {"aspect=true"}, 320, 200, 1.2,
            true, true, &scaler_normal_2x, 640, 480, nullptr},
        {"a block scaler refuses 800x600", {"scaler=advmame2x"}, 800, 600, 1.0, true, true,
            &scaler_normal_1x1, 800, 600,
            "Scaler can't handle this resolution, going back to normal"},
        {"640x480 undoubled: Normal whatever the scaler", {"scaler=tv2x"}, 640, 480, 1.0, false,
            false, &scaler_normal_1x1, 640, 480, nullptr},
        {"640x480 undoubled with tv2x forced", {"scaler=tv2x forced"}, 640, 480, 1.0, false, false,
            &scaler_tv_2x, 1280, 960, nullptr},
        {"640x200 doubled in height only", {"scaler=rgb3x"}, 640, 200, 2.4, false, true,
            &scaler_normal_1x2, 640, 400, nullptr},
        {"doubled in width only", {"scaler=scan3x"}, 320, 400, 1.2, true, false, &scaler_normal_2x1,
            640, 400, nullptr},
        {"none: Normal 1x1 on a doubled source", {"scaler=none"}, 320, 200, 1.2, true, true,
            &scaler_normal_1x1, 320, 200, nullptr},
        {"normal3x", {"scaler=normal3x"}, 320, 200, 1.2, true, true, &scaler_normal_3x, 960, 600,
            nullptr},
        {"Normal 1x2 with aspect: 200 doubled lines at 1.2", {"aspect=true"}, 640, 200, 1.2, false,
            true, &scaler_normal_1x2, 640, 480, nullptr},
    };
    for (const Case& c : cases) {
        for (TestOutputKind kind : {TestOutputKind::RANDOM, TestOutputKind::HARDWARE}) {
            SCOPED_TRACE(std::string(c.why)
                + (kind == TestOutputKind::RANDOM ? ", software" : ", hardware"));
            Pipeline p(c.settings, kind);
            const std::string log = Logged([&] {
                RENDER_DefineSource(
                    c.width, c.height, 8, 70.0f, c.aspect, c.double_width, c.double_height);
            });
            ASSERT_EQ(p.output.configurations.size(), 1u);
            const RenderTestOutput::Configuration& made = p.output.configurations[0];
            EXPECT_EQ(made.width, c.out_width);
            EXPECT_EQ(made.height, c.out_height);
            const bool linear = kind == TestOutputKind::HARDWARE
                && c.settings != std::vector<std::string> {"aspect=true"};
            EXPECT_EQ((made.result & GFXCAP_HARDWARE) != 0, linear);
            const LineScalerTable& half = linear ? c.set->linear : c.set->random;
            EXPECT_EQ(render_state.line_handler, half[SRC_8BIT][OUT_32BIT]);
            EXPECT_EQ(render_state.block_line_function, nullptr);
            if (c.log)
                EXPECT_NE(log.find(c.log), std::string::npos) << log;
            else
                EXPECT_EQ(log, "");
        }
    }

    // An output that stretches by itself gets the aspect as a factor and
    // draws every source line as y-scale lines.
    Pipeline p({"aspect=true"}, TestOutputKind::SCALING);
    RENDER_DefineSource(320, 200, 8, 70.0f, 1.2, true, true);
    const RenderTestOutput::Configuration& made = p.output.configurations[0];
    EXPECT_EQ(made.height, 400u);
    EXPECT_DOUBLE_EQ(made.scale_y, (1.2 * 200 + 0.025) / 200);
    EXPECT_EQ(render_state.line_handler, scaler_normal_2x.linear[SRC_8BIT][OUT_32BIT]);
}

// Every value of the scaler setting on a doubled 320 x 200 source gets its
// own set, silently: each cache-based set has its functions at every RGB
// depth and in both halves.
TEST(RenderPipeline, EveryScalerValueHasItsSet)
{
    struct Case {
        const char* value;
        const BlockScalerSet* block; // null: a simple set
        uint64_t out_width;
    };
    const Case cases[] = {
        {"none", nullptr, 320},
        {"normal2x", nullptr, 640},
        {"normal3x", nullptr, 960},
        {"advmame2x", &scaler_advmame_2x, 640},
        {"advmame3x", &scaler_advmame_3x, 960},
        {"advinterp2x", &scaler_advinterp_2x, 640},
        {"advinterp3x", &scaler_advinterp_3x, 960},
        {"hq2x", &scaler_hq_2x, 640},
        {"hq3x", &scaler_hq_3x, 960},
        {"2xsai", &scaler_2xsai, 640},
        {"super2xsai", &scaler_super2xsai, 640},
        {"supereagle", &scaler_supereagle, 640},
        {"tv2x", nullptr, 640},
        {"tv3x", nullptr, 960},
        {"rgb2x", nullptr, 640},
        {"rgb3x", nullptr, 960},
        {"scan2x", nullptr, 640},
        {"scan3x", nullptr, 960},
    };
    for (const Case& c : cases) {
        for (int depth : {15, 16, 32}) {
            for (TestOutputKind kind : {TestOutputKind::RANDOM, TestOutputKind::HARDWARE}) {
                const bool linear = kind == TestOutputKind::HARDWARE;
                SCOPED_TRACE(std::string(c.value) + " at " + std::to_string(depth)
                    + (linear ? ", hardware" : ", software"));
                Pipeline p({std::string("scaler=") + c.value}, kind, depth);
                const std::string log
                    = Logged([] { RENDER_DefineSource(320, 200, 8, 70.0f, 1.2, true, true); });
                EXPECT_EQ(log, "");
                ASSERT_EQ(p.output.configurations.size(), 1u);
                EXPECT_EQ(p.output.configurations[0].width, c.out_width);
                ASSERT_EQ(p.output.depth, depth);
                if (c.block) {
                    const BlockScalerLineFn want
                        = (linear ? c.block->linear : c.block->random)[render_state.output_depth];
                    ASSERT_NE(want, nullptr);
                    EXPECT_EQ(render_state.block_line_function, want);
                } else {
                    EXPECT_EQ(render_state.block_line_function, nullptr);
                }
            }
        }
    }
}

TEST(RenderPipeline, AspectLineRepetition)
{
    Pipeline p({"aspect=true"});
    RENDER_DefineSource(320, 200, 8, 70.0f, 1.2, true, true);
    const uint8_t pattern[5] = {2, 2, 3, 2, 3};
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(render_line_heights[i], pattern[i % 5]);
    }
    // The flags of the request show the source depth's preference.
    EXPECT_TRUE(p.output.configurations[0].flags & GFXCAP_RANDOM_ACCESS);
}

TEST(RenderPipeline, DepthPreferenceOfTheRequest)
{
    struct Case {
        const char* why;
        const char* scaler;
        uint64_t bpp;
        uint32_t present, absent;
    };
    const Case cases[] = {
        {"8-bit source, Normal: prefers 8 bits", "normal2x", 8, GFXCAP_8BIT | GFXCAP_PREFER_8,
            GFXCAP_PREFER_32},
        {"8-bit source, TV: asks for 32 bits first", "tv2x", 8, GFXCAP_PREFER_32 | GFXCAP_RGB_ONLY,
            GFXCAP_8BIT},
        {"15-bit source never gets an 8-bit output", "normal2x", 15, GFXCAP_PREFER_15,
            GFXCAP_8BIT | GFXCAP_RGB_ONLY},
        {"16-bit TV: the RGB-only bit goes", "tv2x", 16, GFXCAP_PREFER_16,
            GFXCAP_8BIT | GFXCAP_RGB_ONLY},
        {"32-bit source", "normal2x", 32, GFXCAP_PREFER_32, GFXCAP_8BIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A host depth no scaler offers leaves the depth bits as asked.
        Pipeline p({std::string("scaler=") + c.scaler}, TestOutputKind::RANDOM, 24);
        RENDER_DefineSource(320, 200, c.bpp, 70.0f, 1.2, true, true);
        const uint32_t flags = p.output.configurations[0].flags;
        EXPECT_EQ(flags & c.present, c.present);
        EXPECT_EQ(flags & c.absent, 0u);
    }
}

TEST(RenderPipeline, OutputRefusals)
{
    // The first refusal of the chosen scaler falls back to Normal 1x1.
    Pipeline retry({"scaler=tv2x"});
    retry.output.refuse_choices = 1;
    RENDER_DefineSource(320, 200, 8, 70.0f, 1.2, true, true);
    ASSERT_EQ(retry.output.configurations.size(), 1u);
    EXPECT_EQ(retry.output.configurations[0].width, 320u);
    EXPECT_EQ(render_state.line_handler, scaler_normal_1x1.random[SRC_8BIT][OUT_32BIT]);

    struct Case {
        const char* why;
        uint64_t bpp;
        int refuse_choices;
        bool no_depth;
        const char* message;
    };
    const Case cases[] = {
        {"no output even for Normal 1x1", 8, 2, false, "Failed to create a rendering output\n"},
        {"an output without a depth", 8, 0, true, "Failed to create a rendering output\n"},
        {"a source depth without line functions", 24, 0, false, "RENDER:Wrong source bpp 24\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Pipeline p({"scaler=tv2x"});
        p.output.refuse_choices = c.refuse_choices;
        p.output.no_depth = c.no_depth;
        try {
            RENDER_DefineSource(320, 200, c.bpp, 70.0f, 1.2, true, true);
            ADD_FAILURE() << "no fatal error";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.Text(), c.message);
        }
    }
}

// The changed-lines list after one frame that follows a fully drawn one.
TEST(RenderPipeline, ChangedLinesList)
{
    struct Case {
        const char* why;
        std::vector<int> changed_lines;
        std::vector<uint16_t> list;
    };
    const Case cases[] = {
        {"nothing changed: one unchanged run", {}, {400}},
        {"only the last line", {199}, {398, 2}},
        {"only the first line", {0}, {0, 2, 398}},
        {"two runs", {10, 11, 50}, {20, 4, 76, 2, 298}},
    };
    for (const Case& c : cases) {
        for (TestOutputKind kind : {TestOutputKind::RANDOM, TestOutputKind::HARDWARE}) {
            SCOPED_TRACE(std::string(c.why)
                + (kind == TestOutputKind::RANDOM ? ", software" : ", hardware"));
            Pipeline p({}, kind);
            RENDER_DefineSource(320, 200, 8, 70.0f, 1.2, true, true);
            Picture picture(320, 200, 3);
            ASSERT_TRUE(picture.Draw());
            EXPECT_EQ(LastList(p.output), (std::vector<uint16_t> {0, 400}));
            const int opened = p.output.begin_calls;
            for (int y : c.changed_lines)
                picture.At(100, uint64_t(y)) = 9;
            ASSERT_TRUE(picture.Draw());
            EXPECT_EQ(LastList(p.output), c.list);
            // The output is opened only for a frame with a changed line.
            EXPECT_EQ(p.output.begin_calls, opened + (c.changed_lines.empty() ? 0 : 1));
        }
    }
}

TEST(RenderPipeline, AlternatingLinesFillTheWholeList)
{
    Pipeline p({});
    RENDER_DefineSource(8, 1024, 8, 70.0f, 1.0, false, false);
    Picture picture(8, 1024);
    ASSERT_TRUE(picture.Draw());
    for (uint64_t y = 0; y < 1024; y += 2)
        picture.At(7, y) = 1;
    ASSERT_TRUE(picture.Draw());
    const std::vector<uint16_t>& list = LastList(p.output);
    ASSERT_EQ(list.size(), RENDER_CHANGED_LINES_MAX);
    EXPECT_EQ(list[0], 0);
    for (size_t i = 1; i < list.size(); ++i)
        ASSERT_EQ(list[i], 1) << i;
    EXPECT_EQ(render_changed_index, RENDER_CHANGED_LINES_MAX - 1);
}

TEST(RenderPipeline, LastPixelOfAnOddLengthLine)
{
    // 729 bytes: 91 whole 8-byte units and one of a single byte.
    for (uint64_t bpp : {8, 16}) {
        SCOPED_TRACE(bpp);
        Pipeline p({});
        RENDER_DefineSource(729, 4, bpp, 70.0f, 1.0, false, false);
        EXPECT_EQ(render_state.cache_pitch % 8, 0u);
        const uint64_t bytes = bpp / 8;
        std::vector<uint8_t> frame(729 * bytes * 4, 0x11);
        ASSERT_TRUE(RENDER_TestDrawFrame(frame.data(), 729 * bytes, 4));
        frame[729 * bytes * 2 + 728 * bytes] = 0x77; // line 2, last pixel
        ASSERT_TRUE(RENDER_TestDrawFrame(frame.data(), 729 * bytes, 4));
        EXPECT_EQ(LastList(p.output), (std::vector<uint16_t> {2, 1, 1}));
        const RenderPaletteEntry& c = render_state.colors[0x77];
        // 1177h in 5-6-5: red 2, green 0Bh, blue 17h.
        EXPECT_EQ(
            p.output.Pixel(728, 2), bpp == 8 ? p.output.Pack(c.red, c.green, c.blue) : 0x102CB8u);
        // The cache holds the line and zero bytes up to the next multiple of 8.
        const uint8_t* line = render_line_cache + 2 * render_state.cache_pitch;
        EXPECT_EQ(line[728 * bytes], 0x77);
        for (uint64_t i = 729 * bytes; i < render_state.cache_pitch; ++i)
            EXPECT_EQ(line[i], 0) << i;
    }
}

TEST(RenderPipeline, PaletteChangeRedrawsOnlyWhereTheIndexIs)
{
    Pipeline p({"scaler=normal2x"}, TestOutputKind::RANDOM, 32);
    for (int i = 0; i < 256; ++i)
        RENDER_StorePaletteColor(uint8_t(i), uint8_t(i), 0, 0);
    RENDER_DefineSource(320, 200, 8, 70.0f, 1.2, true, true);
    Picture picture(320, 200, 1);
    picture.At(42, 5) = 7; // in the 4-pixel group from pixel 40
    ASSERT_TRUE(picture.Draw());

    // The same colour stored again: nothing to redraw, the output stays shut.
    const int opened = p.output.begin_calls;
    RENDER_StorePaletteColor(7, 7, 0, 0);
    ASSERT_TRUE(picture.Draw());
    EXPECT_EQ(p.output.begin_calls, opened);
    EXPECT_EQ(LastList(p.output), (std::vector<uint16_t> {400}));

    std::fill(p.output.buffer.begin(), p.output.buffer.end(), 0xA5);
    RENDER_StorePaletteColor(7, 0, 200, 0);
    ASSERT_TRUE(picture.Draw());
    EXPECT_EQ(p.output.begin_calls, opened + 1);
    EXPECT_EQ(LastList(p.output), (std::vector<uint16_t> {10, 2, 388}));
    // One stretch of 32 source pixels from pixel 40, two output pixels each.
    for (uint64_t y = 0; y < 400; ++y) {
        for (uint64_t x = 0; x < 640; ++x) {
            const bool rewritten = (y == 10 || y == 11) && x >= 80 && x < 144;
            const uint32_t want = !rewritten ? 0xA5A5A5A5
                : x / 2 == 42                ? p.output.Pack(0, 200, 0)
                                             : p.output.Pack(1, 0, 0);
            ASSERT_EQ(p.output.Pixel(x, y), want) << x << ", " << y;
        }
    }
}

TEST(RenderPipeline, PaletteOfAnEightBitOutputGoesToTheHost)
{
    Pipeline p({}, TestOutputKind::RANDOM, 8);
    RENDER_DefineSource(320, 200, 8, 70.0f, 1.2, true, true);
    Picture picture(320, 200, 1);
    ASSERT_TRUE(picture.Draw());
    const int opened = p.output.begin_calls;
    RENDER_StorePaletteColor(1, 10, 20, 30);
    ASSERT_TRUE(picture.Draw());
    // No redraw: the host palette shows the colour.
    EXPECT_EQ(p.output.begin_calls, opened);
    EXPECT_EQ(p.output.host_palette[1].green, 20);
}

TEST(RenderPipeline, FrameSkipAndCapture)
{
    struct Case {
        const char* why;
        int frame_skip;
        bool double_width, double_height;
        int drawn_of_nine;
        float rate;
        uint32_t flags;
    };
    const Case cases[] = {
        {"every frame", 0, true, true, 9, 70.0f, 0},
        {"one in three, a third of the rate", 2, true, true, 3, 70.0f / 3, 0},
        {"doubled width alone is told", 1, true, false, 4, 35.0f, CAPFRAME_DOUBLE_WIDTH},
        {"doubled height alone is told", 0, false, true, 9, 70.0f, CAPFRAME_DOUBLE_HEIGHT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Pipeline p({"frameskip=" + std::to_string(c.frame_skip)});
        RENDER_DefineSource(320, 200, 8, 70.0f, 1.2, c.double_width, c.double_height);
        capture_active_flags = CAPTURE_VIDEO;
        Picture picture(320, 200);
        int drawn = 0;
        for (int i = 0; i < 9; ++i)
            drawn += picture.Draw() ? 1 : 0;
        capture_active_flags = 0;
        EXPECT_EQ(drawn, c.drawn_of_nine);
        ASSERT_EQ(p.output.captured.size(), size_t(c.drawn_of_nine));
        const RenderTestOutput::CapturedFrame& f = p.output.captured.back();
        EXPECT_EQ(f.width, 320u);
        EXPECT_EQ(f.height, 200u);
        EXPECT_EQ(f.bpp, 8u);
        EXPECT_EQ(f.pitch, 320u);
        EXPECT_FLOAT_EQ(f.fps, c.rate);
        EXPECT_EQ(f.flags, c.flags);
    }
}

TEST(RenderPipeline, FrameSkipHotKeys)
{
    Pipeline p({"frameskip=10"});
    struct Case {
        void (*key)(bool);
        bool pressed;
        uint64_t skip;
        const char* log;
    };
    const Case cases[] = {
        {RENDER_FrameSkipUp, true, 10, "Frame Skip at 10\n"},
        {RENDER_FrameSkipUp, false, 10, ""},
        {RENDER_FrameSkipDown, true, 9, "Frame Skip at 9\n"},
        {RENDER_FrameSkipDown, false, 9, ""},
        {RENDER_FrameSkipUp, true, 10, "Frame Skip at 10\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        EXPECT_EQ(Logged([&] { c.key(c.pressed); }), c.log);
        EXPECT_EQ(render_state.frame_skip, c.skip);
    }
    Pipeline low({"frameskip=0"});
    EXPECT_EQ(Logged([] { RENDER_FrameSkipDown(true); }), "Frame Skip at 0\n");
}

TEST(RenderPipeline, InvalidSourcesDrawNothing)
{
    struct Case {
        uint64_t width, height;
    };
    const Case cases[] = {{1281, 200}, {0, 200}, {320, 0}, {320, 1025}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Pipeline p({});
        RENDER_DefineSource(320, 200, 8, 70.0f, 1.2, true, true);
        RENDER_DefineSource(c.width, c.height, 8, 70.0f, 1.2, true, true);
        EXPECT_EQ(p.output.null_lists, 2);
        EXPECT_EQ(p.output.configurations.size(), 1u);
        EXPECT_FALSE(RENDER_BeginFrame());
        // An output reset does not bring the old source back.
        RENDER_HandleOutputEvent(GFX_CallBackReset);
        EXPECT_FALSE(RENDER_BeginFrame());
        RENDER_DefineSource(320, 200, 8, 70.0f, 1.2, true, true);
        Picture picture(320, 200);
        EXPECT_TRUE(picture.Draw());
    }
}

TEST(RenderPipeline, SettingsRebuildOnlyWhatChangesThePicture)
{
    struct Case {
        const char* why;
        std::vector<std::string> before, after;
        bool rebuilds;
    };
    const Case cases[] = {
        {"frame skip alone", {"frameskip=0"}, {"frameskip=3"}, false},
        {"the same scaler again", {"scaler=normal2x"}, {"scaler=normal2x"}, false},
        {"another scaler", {"scaler=normal2x"}, {"scaler=normal3x"}, true},
        {"aspect", {"aspect=false"}, {"aspect=true"}, true},
        {"forced now", {"scaler=normal2x"}, {"scaler=normal2x forced"}, true},
        {"forced before", {"scaler=normal2x forced"}, {"frameskip=1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Pipeline p(c.before);
        RENDER_DefineSource(320, 200, 8, 70.0f, 1.2, true, true);
        const size_t made = p.output.configurations.size();
        for (const std::string& line : c.after)
            p.settings.RenderSection()->HandleLine(line);
        RENDER_Startup(p.settings.RenderSection());
        EXPECT_EQ(p.output.configurations.size(), made + (c.rebuilds ? 1 : 0));
    }
}

TEST(RenderPipeline, CommandLineScalerOnEveryRun)
{
    struct Case {
        const char* tail;
        ScalerKind kind;
        uint64_t size;
        bool forced;
    };
    const Case cases[] = {
        {"-scaler tv3x", SCALER_TV, 3, false},
        {"-forcescaler rgb2x", SCALER_RGB, 2, true},
        {"-scaler scan2x -forcescaler rgb2x", SCALER_SCAN, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        RenderTestOutput output;
        RenderSettings settings(c.tail);
        for (int run = 0; run < 2; ++run) {
            settings.Apply({"scaler=normal3x"});
            EXPECT_EQ(render_state.scaler_kind, c.kind);
            EXPECT_EQ(render_state.scaler_size, c.size);
            EXPECT_EQ(render_state.forced, c.forced);
        }
    }
}

TEST(RenderPipeline, OutputEvents)
{
    Pipeline p({});
    RENDER_DefineSource(320, 200, 8, 70.0f, 1.2, true, true);
    Picture picture(320, 200);
    ASSERT_TRUE(picture.Draw());

    // Repaint: the next frame is drawn whole although nothing changed.
    RENDER_HandleOutputEvent(GFX_CallBackRepaint);
    ASSERT_TRUE(picture.Draw());
    EXPECT_EQ(LastList(p.output), (std::vector<uint16_t> {0, 400}));

    // Reset: the output is made again and drawn whole.
    RENDER_HandleOutputEvent(GFX_CallBackReset);
    EXPECT_EQ(p.output.configurations.size(), 2u);
    ASSERT_TRUE(picture.Draw());
    EXPECT_EQ(LastList(p.output), (std::vector<uint16_t> {0, 400}));

    // Halt: nothing is drawn until the next source.
    RENDER_HandleOutputEvent(GFX_CallBackHalt);
    EXPECT_FALSE(picture.Draw());
    RENDER_DefineSource(320, 200, 8, 70.0f, 1.2, true, true);
    EXPECT_TRUE(picture.Draw());

    try {
        RENDER_HandleOutputEvent(GfxCallbackKind(7));
        ADD_FAILURE() << "no fatal error";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.Text(), "Unhandled GFX_CallBackReset 7\n");
    }
}

TEST(RenderPipeline, OutputThatCannotBeOpened)
{
    Pipeline p({});
    RENDER_DefineSource(320, 200, 8, 70.0f, 1.2, true, true);
    Picture picture(320, 200);
    // At the start of a frame that must be drawn whole: the frame is not
    // drawn, and the next one still is drawn whole.
    p.output.refuse_frames = true;
    EXPECT_FALSE(picture.Draw());
    p.output.refuse_frames = false;
    ASSERT_TRUE(picture.Draw());
    EXPECT_EQ(LastList(p.output), (std::vector<uint16_t> {0, 400}));

    // At the first changed line: the rest of the frame is neither drawn nor
    // cached, so the next frame finds the change again. The list still
    // covers the whole frame, as unchanged lines.
    picture.At(0, 100) = 5;
    p.output.refuse_frames = true;
    ASSERT_TRUE(picture.Draw());
    EXPECT_EQ(LastList(p.output), (std::vector<uint16_t> {400}));
    p.output.refuse_frames = false;
    ASSERT_TRUE(picture.Draw());
    EXPECT_EQ(LastList(p.output), (std::vector<uint16_t> {200, 2, 198}));
}

TEST(RenderPipeline, FrameInterruptedByANewSource)
{
    Pipeline p({});
    RENDER_DefineSource(320, 200, 8, 70.0f, 1.2, true, true);
    Picture picture(320, 200, 4);
    ASSERT_TRUE(RENDER_BeginFrame());
    for (uint64_t y = 0; y < 100; ++y)
        render_line_handler(&picture.At(0, y));
    // The adapter defines a larger picture and goes on with its lines.
    RENDER_DefineSource(1280, 1024, 32, 60.0f, 1.0, false, false);
    EXPECT_EQ(p.output.null_lists, 2);
    std::vector<uint8_t> line(1280 * 4, 9);
    for (int y = 0; y < 1024; ++y)
        render_line_handler(line.data());
    RENDER_EndFrame(false);
    std::vector<uint8_t> frame(1280 * 4 * 1024, 9);
    ASSERT_TRUE(RENDER_TestDrawFrame(frame.data(), 1280 * 4, 1024));
    EXPECT_EQ(LastList(p.output), (std::vector<uint16_t> {0, 1024}));
}

TEST(RenderPipeline, LastCompletedFrameIsTheSourceFrame)
{
    Pipeline p({});
    RENDER_DefineSource(13, 5, 16, 70.0f, 1.0, false, false);
    EXPECT_EQ(RENDER_LastCompletedFrame().pixels, nullptr);
    std::vector<uint16_t> frame(13 * 5);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint16_t(i * 977);
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
    ASSERT_TRUE(RENDER_TestDrawFrame(bytes, 26, 5));
    const uint64_t done = RENDER_LastCompletedFrame().completed_frames;
    // Lines found unchanged are already in the cache, changed ones are stored.
    frame[2 * 13 + 12] = 0xBEEF;
    ASSERT_TRUE(RENDER_TestDrawFrame(bytes, 26, 5));
    const RenderFrameView view = RENDER_LastCompletedFrame();
    EXPECT_EQ(view.completed_frames, done + 1);
    EXPECT_EQ(view.width, 13u);
    EXPECT_EQ(view.height, 5u);
    EXPECT_EQ(view.bits_per_pixel, 16u);
    ASSERT_NE(view.pixels, nullptr);
    for (uint64_t y = 0; y < 5; ++y)
        EXPECT_EQ(std::memcmp(view.pixels + y * view.pitch, bytes + y * 26, 26), 0) << y;
    // An aborted frame does not count.
    ASSERT_TRUE(RENDER_BeginFrame());
    RENDER_EndFrame(true);
    EXPECT_EQ(RENDER_LastCompletedFrame().completed_frames, done + 1);
    EXPECT_EQ(p.output.null_lists, 2);
}

} // namespace
