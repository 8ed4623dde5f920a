// The output on a headless video driver (no GL context): the "sdl" section
// started as the program does, frames drawn into the frame surface, a fixed
// full-screen resolution smaller or larger than the frame, a mode SDL refuses,
// and the capability word offered to the render pipeline.
#include "frontend/output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include <gtest/gtest.h>

#include "config/config_registry.h"
#include "config/fatal_error.h"
#include "config/section.h"
#include "frontend/gfx_state.h"
#include "frontend/launcher.h"
#include "frontend/sdl_section.h"

namespace {

constexpr uint32_t SCALER_FLAGS = GFXCAP_32BIT | GFXCAP_SCALING | GFXCAP_RANDOM_ACCESS;

class HeadlessOutput : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE), 0) << SDL_GetError();
        gfx_state = GfxState {};
        talu_state = TaluState {};
        config_registry = &m_registry;
        GUI_AddSdlSection();
        m_sdl = static_cast<Section_prop*>(m_registry.FindSection("sdl"));
    }
    void TearDown() override
    {
        m_registry.Destroy();
        config_registry = nullptr;
        Forget();
        SDL_Quit();
    }
    // Back to the state before the section's start-up.
    static void Forget()
    {
        TALU_Shutdown();
        talu_state = TaluState {};
        if (gfx_state.blit_surface)
            SDL_FreeSurface(gfx_state.blit_surface);
        gfx_state = GfxState {};
    }
    // The section's start-up with these lines; its log.
    std::string Start(std::initializer_list<const char*> lines = {})
    {
        for (const char* line : lines)
            EXPECT_TRUE(m_sdl->HandleLine(line)) << line;
        testing::internal::CaptureStdout();
        GUI_Startup(m_sdl);
        return testing::internal::GetCapturedStdout();
    }
    ConfigRegistry m_registry {nullptr};
    Section_prop* m_sdl = nullptr;
};

uint32_t Configure(uint32_t width, uint32_t height)
{
    testing::internal::CaptureStdout();
    const uint32_t result = GFX_ConfigureOutput(width, height, SCALER_FLAGS, 1.0, 1.0, nullptr);
    testing::internal::GetCapturedStdout();
    return result;
}

// Draws a frame whose every pixel tells its place: red x, green y.
void DrawFrame()
{
    uint8_t* pixels = nullptr;
    uint64_t pitch = 0;
    ASSERT_TRUE(GFX_BeginFrame(pixels, pitch));
    for (uint32_t y = 0; y < gfx_state.frame_height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(pixels + y * pitch);
        for (uint32_t x = 0; x < gfx_state.frame_width; ++x)
            line[x] = GFX_PackColor(uint8_t(x), uint8_t(y), 0x55);
    }
    const uint16_t all[] = {0, uint16_t(gfx_state.frame_height)};
    GFX_PresentFrame(all);
}

uint32_t SurfacePixel(const SDL_Surface* surface, int x, int y)
{
    return reinterpret_cast<const uint32_t*>(
        static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch)[x];
}

} // namespace

TEST_F(HeadlessOutput, FramesGoToTheFrameSurface)
{
    const std::string log = Start();
    EXPECT_NE(log.find("SDL:OPENGL: The window has no OpenGL context, frames go to the frame "
                       "surface\n"),
        std::string::npos)
        << log;
    EXPECT_FALSE(talu_state.window_open);
    EXPECT_EQ(gfx_state.configured_output, OUTPUT_OPENGL);

    uint8_t* pixels = nullptr;
    uint64_t pitch = 0;
    EXPECT_FALSE(GFX_BeginFrame(pixels, pitch)) << "no output before the first configuration";
    EXPECT_EQ(Configure(320, 200), uint32_t(GFXCAP_32BIT)) << "no scaling, no GL";
    EXPECT_EQ(gfx_state.active_output, OUTPUT_SURFACE);
    EXPECT_TRUE(gfx_state.frame_pixels.empty());
    ASSERT_NE(gfx_state.surface, nullptr);
    EXPECT_EQ(gfx_state.surface, talu_state.frame_surface);
    EXPECT_EQ(GFX_PackColor(255, 0, 0), 0x00FF0000u);

    ASSERT_TRUE(GFX_BeginFrame(pixels, pitch));
    EXPECT_EQ(pixels, gfx_state.surface->pixels);
    EXPECT_EQ(pitch, uint64_t(gfx_state.surface->pitch));
    uint8_t* again = nullptr;
    EXPECT_FALSE(GFX_BeginFrame(again, pitch)) << "one frame at a time";
    GFX_PresentFrame(nullptr);
    EXPECT_FALSE(gfx_state.frame_open);
    DrawFrame();
    EXPECT_EQ(SurfacePixel(gfx_state.surface, 319, 199), GFX_PackColor(63, 199, 0x55));
}

// "fullresolution" fixes the full-screen size: a larger one centres the
// frame, a smaller one shows its top left part and nothing is written past
// the screen surface.
TEST_F(HeadlessOutput, FixedFullScreenSize)
{
    struct Case {
        const char* resolution;
        int clip_x, clip_y;
        const char* why;
    };
    const Case cases[] = {
        {"fullresolution=800x600", 80, 100, "centred"},
        {"fullresolution=641x401", 0, 0, "half a pixel of room rounds down"},
        {"fullresolution=320x200", 0, 0, "smaller than the frame: its top left part"},
        {"fullresolution=1000x100", 180, 0, "wider, but not as high"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Forget();
        Start({"fullscreen=true", c.resolution});
        ASSERT_EQ(Configure(640, 400), uint32_t(GFXCAP_32BIT));
        EXPECT_EQ(gfx_state.clip.x, c.clip_x);
        EXPECT_EQ(gfx_state.clip.y, c.clip_y);
        DrawFrame();
        const SDL_Surface* screen = gfx_state.surface;
        EXPECT_EQ(screen->w, gfx_state.full_width);
        // The frame's pixel (x, y) lands at clip + (x, y), as far as the screen reaches.
        const int right = std::min(screen->w, c.clip_x + 640) - 1;
        const int bottom = std::min(screen->h, c.clip_y + 400) - 1;
        EXPECT_EQ(SurfacePixel(screen, c.clip_x, c.clip_y), GFX_PackColor(0, 0, 0x55));
        EXPECT_EQ(SurfacePixel(screen, right, bottom),
            GFX_PackColor(uint8_t(right - c.clip_x), uint8_t(bottom - c.clip_y), 0x55));
    }
}

// A surface SDL cannot make: the video subsystem is restarted once with the
// same driver, then the run ends with the fatal error.
TEST_F(HeadlessOutput, RefusedModesEndTheRun)
{
    struct Case {
        bool fullscreen;
        const char* message;
    };
    const Case cases[] = {
        {false, "Could not set windowed video mode 20000x10-32: "},
        {true, "Could not set fullscreen video mode 20000x10-32: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Forget();
        Start({c.fullscreen ? "fullscreen=true" : "fullscreen=false"});
        std::string text;
        testing::internal::CaptureStdout();
        try {
            GFX_ConfigureOutput(20000, 10, SCALER_FLAGS, 1.0, 1.0, nullptr);
        } catch (const FatalError& error) {
            text = error.Text();
        }
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(text.rfind(c.message, 0), 0u) << text;
        // The window only after the restart.
        EXPECT_EQ(log.find("[TALU] Size is now") != std::string::npos, !c.fullscreen) << log;
        EXPECT_STREQ(std::getenv("SDL_VIDEODRIVER"), "dummy");
    }
}

TEST_F(HeadlessOutput, CapabilitiesOfferedToTheRenderPipeline)
{
    Start();
    ASSERT_EQ(gfx_state.desktop_depth, 32);
    struct Case {
        uint32_t in, out;
        const char* why;
    };
    const Case cases[] = {
        {GFXCAP_8BIT | GFXCAP_16BIT | GFXCAP_32BIT | GFXCAP_PREFER_16,
            GFXCAP_32BIT | GFXCAP_PREFER_16 | GFXCAP_SCALING,
            "32 bits possible: only 32, stretched by the output"},
        {GFXCAP_32BIT | GFXCAP_16BIT | GFXCAP_RGB_ONLY,
            GFXCAP_32BIT | GFXCAP_RGB_ONLY | GFXCAP_SCALING | GFXCAP_RANDOM_ACCESS,
            "a plain RGB scaler: the desktop's 32 bits, random access"},
        {GFXCAP_8BIT | GFXCAP_16BIT | GFXCAP_PREFER_8,
            GFXCAP_8BIT | GFXCAP_16BIT | GFXCAP_SCALING | GFXCAP_RANDOM_ACCESS,
            "no 32 bits: the depths stay, the 8-bit preference goes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(GFX_ChooseOutputFlags(c.in), c.out);
    }
}
