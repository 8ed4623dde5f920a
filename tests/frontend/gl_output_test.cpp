// The OpenGL output on a real GL context (Mesa on an Xvfb server of the
// test's own): the texture made for each frame size and the fall-back to the
// frame surface, the window sized by "windowresolution", which lines of a
// frame reach the texture for a changed-lines list (well-formed or not), the
// window rows a few changed lines redraw, the pixel format, a pixel buffer
// that cannot be mapped, and the fade-in.
//
// Each test body runs in a child process that starts the "sdl" section as the
// program does (launcher window, GL probe) and reads results back from GL; the
// child leaves with _exit, since the host's X and GL libraries keep memory
// until the process ends.
#include <GL/gl.h>
#include <GL/glext.h>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <SDL.h>

#include <gtest/gtest.h>

#include "config/config_registry.h"
#include "config/section.h"
#include "frontend/gfx_state.h"
#include "frontend/launcher.h"
#include "frontend/output.h"
#include "frontend/sdl_section.h"
#include "support/window_pixels.h"
#include "support/xvfb_server.h"

namespace {

constexpr uint32_t SCALER_FLAGS = GFXCAP_32BIT | GFXCAP_SCALING | GFXCAP_RANDOM_ACCESS;

class GlOutput : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new XvfbServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(server->Display().empty()) << "Xvfb did not start"; }

    // Runs body in a child with the "sdl" section started with these lines;
    // the test fails when the child reports a failure or does not end.
    static void InWindow(const std::function<void()>& body, std::vector<const char*> lines = {})
    {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("DISPLAY", server->Display().c_str(), 1);
            // A TrueColor window, whose pixels read back as they are.
            setenv("SDL_VIDEO_X11_NODIRECTCOLOR", "1", 1);
            if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) != 0) {
                std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
                _exit(2);
            }
            gfx_state = GfxState {};
            talu_state = TaluState {};
            static ConfigRegistry registry {nullptr};
            config_registry = &registry;
            GUI_AddSdlSection();
            auto* sdl = static_cast<Section_prop*>(registry.FindSection("sdl"));
            for (const char* line : lines)
                sdl->HandleLine(line);
            testing::internal::CaptureStdout();
            GUI_Startup(sdl);
            testing::internal::GetCapturedStdout();
            if (!talu_state.window_open) {
                std::fprintf(stderr, "no OpenGL window\n");
                _exit(3);
            }
            body();
            std::fflush(nullptr);
            _exit(testing::Test::HasFailure() ? 1 : 0);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        for (int waited = 0; waited < 600; ++waited) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            if (waited == 599) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                FAIL() << "the child did not end";
            }
            usleep(100 * 1000);
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    static XvfbServer* server;
};
XvfbServer* GlOutput::server = nullptr;

uint32_t Configure(uint32_t width, uint32_t height, double scale_x = 1.0, double scale_y = 1.0)
{
    return GFX_ConfigureOutput(width, height, SCALER_FLAGS, scale_x, scale_y, nullptr);
}

// The frame's texture as GL holds it, one 32-bit pixel per texel, rows top first.
std::vector<uint32_t> TextureTexels(int& side)
{
    glBindTexture(GL_TEXTURE_2D, gfx_state.texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &side);
    std::vector<uint32_t> texels(size_t(side) * side);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
    return texels;
}

// Fills every line of an open frame with a colour of its own.
void FillFrame(uint8_t* pixels, uint64_t pitch)
{
    for (uint32_t y = 0; y < gfx_state.frame_height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(pixels + y * pitch);
        for (uint32_t x = 0; x < gfx_state.frame_width; ++x)
            line[x] = GFX_PackColor(uint8_t(y * 10 + 5), 0x80, uint8_t(x));
    }
}

// Which texture lines hold the frame's colours (the rest stay zero).
std::vector<bool> LinesInTexture()
{
    int side = 0;
    const std::vector<uint32_t> texels = TextureTexels(side);
    std::vector<bool> lines(size_t(side), false);
    for (int y = 0; y < side; ++y) {
        const uint32_t first = texels[size_t(y) * side];
        if (first != 0) {
            EXPECT_LT(uint32_t(y), gfx_state.frame_height) << "a line below the frame";
            EXPECT_EQ(first, GFX_PackColor(uint8_t(y * 10 + 5), 0x80, 0)) << "line " << y;
        }
        lines[size_t(y)] = first != 0;
    }
    return lines;
}

// `lines` lines of an open frame from `first` on, in colours of this shade,
// each line and column its own.
void FillLines(uint8_t* pixels, uint64_t pitch, uint32_t first, uint32_t lines, int shade)
{
    for (uint32_t y = first; y < first + lines; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(pixels + y * pitch);
        for (uint32_t x = 0; x < gfx_state.frame_width; ++x)
            line[x] = GFX_PackColor(
                uint8_t(y * 7 + uint32_t(shade) * 90), uint8_t(x * 3), uint8_t(0x40 + shade * 60));
    }
}

// A changed-lines list of these (first line, lines) runs, in order.
std::vector<uint16_t> ChangedList(const std::vector<std::pair<uint32_t, uint32_t>>& runs)
{
    std::vector<uint16_t> list(1025, 0);
    size_t at = 0;
    uint32_t line = 0;
    for (const auto& [first, lines] : runs) {
        list[at++] = uint16_t(first - line);
        list[at++] = uint16_t(lines);
        line = first + lines;
    }
    list[at] = uint16_t(gfx_state.frame_height - line);
    return list;
}

void* NoMapping(GLenum, GLenum)
{
    return nullptr;
}

} // namespace

TEST_F(GlOutput, TextureSidesAndTheSurfaceFallBack)
{
    InWindow([] {
        const int real_limit = gfx_state.max_texture_size;
        ASSERT_GE(real_limit, 2048);
        struct Case {
            uint32_t width, height;
            int limit; // 0: the context's own
            int side;
            const char* why;
        };
        const Case cases[] = {
            {320, 200, 0, 512, "320 x 200"},
            {640, 400, 0, 1024, "640 x 400"},
            {512, 384, 0, 1024, "a side of 512 needs 1024, not 512"},
            {1024, 768, 0, 2048, "1024 x 768"},
            {320, 200, 511, 512, "one below the side needed"},
            {512, 384, 512, 1024, "512 at a limit of 512"},
            {1024, 768, 1024, 2048, "1024 x 768 at a limit of 1024"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.why);
            gfx_state.max_texture_size = c.limit ? c.limit : real_limit;
            testing::internal::CaptureStdout();
            const uint32_t result = Configure(c.width, c.height);
            const std::string log = testing::internal::GetCapturedStdout();
            const std::string fall_back = "SDL:OPENGL: No support for texturesize of "
                + std::to_string(c.side) + ", falling back to surface\n";
            if (c.limit) {
                EXPECT_NE(log.find(fall_back), std::string::npos) << log;
                EXPECT_EQ(gfx_state.active_output, OUTPUT_SURFACE);
                EXPECT_EQ(result, uint32_t(GFXCAP_32BIT));
                EXPECT_EQ(gfx_state.surface->w, int(c.width));
            } else {
                EXPECT_EQ(log.find("falling back"), std::string::npos) << log;
                EXPECT_EQ(gfx_state.active_output, OUTPUT_OPENGL);
                const uint32_t hardware
                    = gfx_state.use_pixel_buffer ? uint32_t(GFXCAP_HARDWARE) : 0u;
                EXPECT_EQ(result, GFXCAP_32BIT | GFXCAP_SCALING | hardware);
                int side = 0;
                TextureTexels(side);
                EXPECT_EQ(side, c.side);
            }
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
    });
}

TEST_F(GlOutput, WindowResolutionSizesTheWindow)
{
    struct Case {
        const char* setting;
        uint32_t width, height;
        double scale_y;
        int clip_w, clip_h;
        const char* why;
    };
    const Case cases[] = {
        {"windowresolution=1024x768", 640, 400, 1.2, 1024, 768,
            "640 x 480 scaled: the height fills, 768 / 480 x 640 + 0.4"},
        {"windowresolution=800x768", 640, 400, 1.0, 800, 500,
            "a tall window: the width fills, 800 / 640 x 400 + 0.1"},
        {"windowresolution=original", 640, 400, 1.2, 640, 480, "no size: the scaled frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        InWindow(
            [&c] {
                testing::internal::CaptureStdout();
                Configure(c.width, c.height, 1.0, c.scale_y);
                const std::string log = testing::internal::GetCapturedStdout();
                EXPECT_EQ(gfx_state.clip.w, c.clip_w);
                EXPECT_EQ(gfx_state.clip.h, c.clip_h);
                const std::string mode = "[TALU] SDL_SetVideoMode_Wrap " + std::to_string(c.clip_w)
                    + " " + std::to_string(c.clip_h) + " bpp=0\n";
                EXPECT_NE(log.find(mode), std::string::npos) << log;
                EXPECT_EQ(gfx_state.active_output, OUTPUT_OPENGL);
            },
            {c.setting});
    }
}

TEST_F(GlOutput, ChangedRunsReachTheTexture)
{
    InWindow([] {
        ASSERT_TRUE(gfx_state.use_pixel_buffer) << "Mesa offers pixel-buffer objects";
        constexpr uint32_t HEIGHT = 16;
        struct Case {
            std::vector<uint16_t> list; // the rest of the 1025 entries stays 0
            bool pixel_buffer;
            std::vector<uint32_t> lines; // the frame lines that must reach the texture
            const char* why;
        };
        std::vector<uint16_t> past_the_end(1030, 0);
        past_the_end[1025] = 5; // a changed run just after the list's last entry
        const Case cases[] = {
            {{0, 16}, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, "all lines"},
            {{3, 2, 11}, false, {3, 4}, "one changed run"},
            {{2, 1, 3, 2, 8}, false, {2, 6, 7}, "two changed runs"},
            {{16}, false, {}, "nothing changed"},
            {{4, 3, 5}, false, {4, 5, 6}, "runs that end short of the frame"},
            {{4, 3, 0, 60000, 7}, false, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                "a run past the frame is cut at its last line"},
            {past_the_end, false, {}, "the walk stops after 1025 entries"},
            {{3, 2, 11}, true, {3, 4}, "through the pixel buffer: its changed lines"},
            {{2, 1, 3, 2, 8}, true, {2, 6, 7}, "through the pixel buffer: two changed runs"},
        };
        const bool have_pixel_buffer = gfx_state.use_pixel_buffer;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.why);
            gfx_state.use_pixel_buffer = c.pixel_buffer && have_pixel_buffer;
            Configure(24, HEIGHT); // a new texture, all zero
            uint8_t* pixels = nullptr;
            uint64_t pitch = 0;
            ASSERT_TRUE(GFX_BeginFrame(pixels, pitch));
            EXPECT_EQ(pitch, 24u * 4);
            FillFrame(pixels, pitch);
            std::vector<uint16_t> list(std::max<size_t>(c.list.size(), 1025), 0);
            std::copy(c.list.begin(), c.list.end(), list.begin());
            GFX_PresentFrame(list.data());
            EXPECT_FALSE(gfx_state.frame_open);
            const std::vector<bool> in_texture = LinesInTexture();
            std::vector<uint32_t> got;
            for (uint32_t y = 0; y < in_texture.size(); ++y) {
                if (in_texture[y])
                    got.push_back(y);
            }
            EXPECT_EQ(got, c.lines);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
    });
}

TEST_F(GlOutput, PixelFormatAndUnmappableBuffer)
{
    InWindow([] {
        // Red on the OpenGL path: FF FF 00 00 from the top byte down, read
        // back from the texture as opaque red.
        Configure(8, 8);
        const uint32_t red = GFX_PackColor(255, 0, 0);
        EXPECT_EQ(red, 0xFFFF0000u);
        uint8_t* pixels = nullptr;
        uint64_t pitch = 0;
        ASSERT_TRUE(GFX_BeginFrame(pixels, pitch));
        for (uint32_t y = 0; y < 8; ++y) {
            for (uint32_t x = 0; x < 8; ++x)
                reinterpret_cast<uint32_t*>(pixels + y * pitch)[x] = red;
        }
        const uint16_t all[] = {0, 8};
        GFX_PresentFrame(all);
        glBindTexture(GL_TEXTURE_2D, gfx_state.texture);
        std::vector<uint8_t> rgba(16 * 16 * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 4),
            (std::vector<uint8_t> {255, 0, 0, 255}));

        // A pixel buffer that cannot be mapped refuses the frame and leaves
        // nothing bound; the next frame maps again.
        ASSERT_TRUE(gfx_state.use_pixel_buffer);
        void* const map = gfx_state.gl_map_buffer;
        gfx_state.gl_map_buffer = reinterpret_cast<void*>(NoMapping);
        EXPECT_FALSE(GFX_BeginFrame(pixels, pitch));
        EXPECT_FALSE(gfx_state.frame_open);
        GLint bound = -1;
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING_ARB, &bound);
        EXPECT_EQ(bound, 0);
        GFX_PresentFrame(all);
        gfx_state.gl_map_buffer = map;
        EXPECT_TRUE(GFX_BeginFrame(pixels, pitch));
        GFX_PresentFrame(all);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        // After a fall-back the surface's own format.
        gfx_state.max_texture_size = 8;
        testing::internal::CaptureStdout();
        Configure(8, 8);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(GFX_PackColor(255, 0, 0), 0x00FF0000u);
    });
}

// A frame that changed a few lines presents just their rows of the window
// (Mesa copies them from the back buffer): what the window then shows is what
// a whole redraw of the same frame shows, at every stretch and wherever the
// lines are, and a picture of another's drawn in between (the mapper's) is
// never left around them.
TEST_F(GlOutput, AFewChangedLinesShowAsTheWholeFrameWould)
{
    InWindow([] {
        EXPECT_TRUE(talu_state.CopiesSubBuffer()) << "Mesa offers GLX_MESA_copy_sub_buffer";
        struct Case {
            uint32_t width, height;
            int stretch;
            std::vector<std::pair<uint32_t, uint32_t>> runs;
            bool other_picture_between;
            const char* why;
        };
        const Case cases[] = {
            {640, 400, STRETCH_SQUARE_PIXELS, {{208, 16}}, false, "a text row, pillar-boxed"},
            {640, 400, STRETCH_SQUARE_PIXELS, {{0, 2}}, false, "the first lines"},
            {640, 400, STRETCH_SQUARE_PIXELS, {{398, 2}}, false, "the last lines"},
            {640, 400, STRETCH_SQUARE_PIXELS, {{30, 1}, {350, 3}}, false, "two runs apart"},
            {1280, 400, STRETCH_SQUARE_PIXELS, {{123, 5}}, false, "letter-boxed"},
            {320, 200, STRETCH_FILL, {{77, 1}}, false, "stretched to fill the window"},
            {640, 400, STRETCH_SQUARE_PIXELS, {{208, 16}}, true, "after another picture"},
        };
        const int width = talu_state.current_width, height = talu_state.current_height;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.why);
            talu_state.stretch_mode = c.stretch;
            talu_state.fade_level = 255; // the fade-in is over
            Configure(c.width, c.height);
            uint8_t* pixels = nullptr;
            uint64_t pitch = 0;
            ASSERT_TRUE(GFX_BeginFrame(pixels, pitch));
            FillLines(pixels, pitch, 0, c.height, 0);
            GFX_PresentFrame(ChangedList({{0, c.height}}).data());
            if (c.other_picture_between) {
                glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                TALU_FinishFrame();
            }
            ASSERT_TRUE(GFX_BeginFrame(pixels, pitch));
            for (const auto& [first, lines] : c.runs)
                FillLines(pixels, pitch, first, lines, 1);
            const std::vector<uint16_t> list = ChangedList(c.runs);
            GFX_PresentFrame(list.data());
            std::vector<WindowPixel> shown, whole;
            glFinish();
            ASSERT_TRUE(ReadWindowPixels(width, height, shown));
            talu_state.redraw_pending = true;
            GFX_PresentFrame(list.data());
            glFinish();
            ASSERT_TRUE(ReadWindowPixels(width, height, whole));
            int differing = 0;
            for (size_t i = 0; i < shown.size(); ++i) {
                const WindowPixel& a = shown[i];
                const WindowPixel& b = whole[i];
                if (a.red != b.red || a.green != b.green || a.blue != b.blue) {
                    if (differing++ == 0)
                        ADD_FAILURE() << "first difference at row " << i / size_t(width)
                                      << ", column " << i % size_t(width);
                }
            }
            EXPECT_EQ(differing, 0);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
    });
}

TEST_F(GlOutput, FadeDarkensTheFirst51FinishedFrames)
{
    InWindow([] {
        std::vector<int> levels;
        for (int frame = 0; frame < 54; ++frame) {
            // A white frame, finished (fade, swap), read back from the window.
            glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            TALU_FinishFrame();
            glFinish();
            WindowPixel pixel;
            ASSERT_TRUE(ReadWindowPixel(480, 270, pixel));
            levels.push_back(pixel.red);
        }
        for (int frame = 0; frame < 54; ++frame) {
            SCOPED_TRACE(frame);
            // Frame n is covered by black of alpha (255 - 5n) / 255.
            const int want = frame <= 50 ? 5 * frame : 255;
            EXPECT_NEAR(levels[size_t(frame)], want, 1);
        }
        EXPECT_EQ(talu_state.fade_level, 255);
    });
}
