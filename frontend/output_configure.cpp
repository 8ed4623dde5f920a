// The output for a frame size: what the render pipeline may produce for it
// (GFX_ChooseOutputFlags) and the output itself (GFX_ConfigureOutput), normally
// an OpenGL texture drawn on the launcher's window as one quad, with the
// frame surface as the fall-back when the texture would be too large or the
// window has no OpenGL context (a headless video driver).
//
// Everything that depends only on the frame size is made here, once: the
// power-of-two texture, the pixel buffer or host frame buffer, the display
// list of the quad. Frames then only write and upload (frame_present.cpp).
#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <SDL.h>

#include "config/fatal_error.h"
#include "frontend/console.h"
#include "frontend/gfx_state.h"
#include "frontend/gl_buffers.h"
#include "frontend/host_hooks.h"
#include "frontend/launcher.h"
#include "frontend/output.h"
#include "frontend/sdl_section.h"

namespace {

constexpr uint32_t DEPTH_BITS = GFXCAP_8BIT | GFXCAP_15BIT | GFXCAP_16BIT | GFXCAP_32BIT;

// A window or mode side as SDL_Rect and SDL can hold it.
uint16_t RectSide(double value)
{
    if (!(value > 0.0))
        return 0;
    return value >= 65535.0 ? uint16_t(65535) : uint16_t(value);
}

// The smallest power of two strictly greater than the larger side.
uint64_t TextureSide(uint64_t width, uint64_t height)
{
    const uint64_t larger = width > height ? width : height;
    uint64_t side = 1;
    while (side <= larger)
        side <<= 1;
    return side;
}

void ReleaseFrameBuffer()
{
    GfxState& gfx = gfx_state;
    if (gfx.use_pixel_buffer) {
        GFX_GlBindBuffer(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
        if (gfx.pixel_buffer) {
            const GLuint name = gfx.pixel_buffer;
            GFX_GlDeleteBuffers(1, &name);
            gfx.pixel_buffer = 0;
        }
    }
    std::vector<uint8_t>().swap(gfx.frame_pixels);
}

// The OpenGL path; 0 when the surface path must be taken instead.
uint32_t ConfigureOpenGl(uint32_t width, uint32_t height)
{
    GfxState& gfx = gfx_state;
    ReleaseFrameBuffer();
    const uint64_t side = TextureSide(width, height);
    if (int64_t(side) > int64_t(gfx.max_texture_size)) {
        CONSOLE_PrintLine("SDL:OPENGL: No support for texturesize of %llu, falling back to surface",
            static_cast<unsigned long long>(side));
        return 0;
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_SWAP_CONTROL, 0);
    gfx.surface = GFX_OpenScaledWindow(SDL_OPENGL, 0);
    // The window may have lost its context to a refused mode set.
    if (!gfx.surface || gfx.surface->format->BitsPerPixel < 15 || !talu_state.window_open) {
        CONSOLE_PrintLine("SDL:OPENGL: Can't open drawing surface, are you running in 16bpp (or "
                          "higher) mode?");
        return 0;
    }

    const size_t frame_bytes = size_t(width) * 4 * height;
    if (gfx.use_pixel_buffer) {
        GLuint name = 0;
        GFX_GlGenBuffers(1, &name);
        gfx.pixel_buffer = name;
        GFX_GlBindBuffer(GL_PIXEL_UNPACK_BUFFER_ARB, name);
        GFX_GlBufferData(
            GL_PIXEL_UNPACK_BUFFER_ARB, GLsizeiptrARB(frame_bytes), nullptr, GL_STREAM_DRAW_ARB);
        GFX_GlBindBuffer(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    } else {
        gfx.frame_pixels.assign(frame_bytes, 0);
    }
    gfx.frame_pitch = uint64_t(width) * 4;

    glMatrixMode(GL_PROJECTION);
    if (gfx.texture) {
        const GLuint old = gfx.texture;
        glDeleteTextures(1, &old);
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    gfx.texture = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    {
        // Zero beyond the frame too: the linear filter reads one texel past
        // its right and bottom edges when the picture is stretched.
        const std::vector<uint8_t> zeros(size_t(side) * size_t(side) * 4, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(side), GLsizei(side), 0, GL_BGRA,
            GL_UNSIGNED_BYTE, zeros.data());
    }

    glClear(GL_COLOR_BUFFER_BIT);
    glShadeModel(GL_FLAT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // The frame's first line at the top of the window.
    const float tx = float(width) / float(side);
    const float ty = float(height) / float(side);
    if (gfx.display_list && glIsList(gfx.display_list))
        glDeleteLists(gfx.display_list, 1);
    gfx.display_list = glGenLists(1);
    glNewList(gfx.display_list, GL_COMPILE);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, ty);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(tx, ty);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(tx, 0.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    glEndList();

    gfx.active_output = OUTPUT_OPENGL;
    return GFXCAP_32BIT | GFXCAP_SCALING | (gfx.use_pixel_buffer ? uint32_t(GFXCAP_HARDWARE) : 0u);
}

int SurfaceDepth(uint32_t flags)
{
    if (flags & GFXCAP_32BIT)
        return 32;
    if (flags & GFXCAP_16BIT)
        return 16;
    if (flags & GFXCAP_15BIT)
        return 15;
    if (flags & GFXCAP_8BIT)
        return 8;
    return 0;
}

// The surface path. In full screen with a fixed resolution the frame is
// centred; a resolution smaller than the frame puts it at the top left, and
// the frame is then drawn into a surface of its own size of which the part
// that fits is shown.
uint32_t ConfigureSurface(uint32_t width, uint32_t height, uint32_t flags)
{
    GfxState& gfx = gfx_state;
    gfx.active_output = OUTPUT_SURFACE;
    gfx.clip.w = RectSide(width);
    gfx.clip.h = RectSide(height);
    const int depth = SurfaceDepth(flags);
    uint32_t sdl_flags = (flags & GFXCAP_RANDOM_ACCESS) ? 0 : SDL_HWSURFACE;

    if (gfx.fullscreen) {
        sdl_flags |= SDL_FULLSCREEN | SDL_HWPALETTE;
        if (gfx.fulldouble)
            sdl_flags |= SDL_DOUBLEBUF | SDL_ASYNCBLIT;
        int mode_width = int(width), mode_height = int(height);
        gfx.clip.x = 0;
        gfx.clip.y = 0;
        if (gfx.full_fixed) {
            mode_width = gfx.full_width;
            mode_height = gfx.full_height;
            const int x = int(std::floor((double(mode_width) - width) / 2.0));
            const int y = int(std::floor((double(mode_height) - height) / 2.0));
            gfx.clip.x = int16_t(x > 0 ? x : 0);
            gfx.clip.y = int16_t(y > 0 ? y : 0);
        }
        gfx.surface = SDL_SetVideoMode_Wrap(mode_width, mode_height, depth, sdl_flags);
        if (!gfx.surface) {
            UTIL_FatalError("Could not set fullscreen video mode %ix%i-%i: %s", mode_width,
                mode_height, depth, SDL_GetError());
        }
    } else {
        gfx.clip.x = 0;
        gfx.clip.y = 0;
        gfx.surface = SDL_SetVideoMode_Wrap(int(width), int(height), depth, sdl_flags);
        if (!gfx.surface) {
            // There is only one video driver to restart with here: the same
            // one, once.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            SDL_InitSubSystem(SDL_INIT_VIDEO);
            // The window went with the video subsystem, and with it the GL
            // objects of the old context.
            gfx.texture = 0;
            gfx.display_list = 0;
            gfx.pixel_buffer = 0;
            TALU_ReopenWindow();
            GFX_InstallWindowIcon();
            gfx.surface = SDL_SetVideoMode_Wrap(int(width), int(height), depth, SDL_HWSURFACE);
            if (!gfx.surface) {
                UTIL_FatalError("Could not set windowed video mode %ix%i-%i: %s", int(width),
                    int(height), depth, SDL_GetError());
            }
            GFX_UpdateWindowCaption(-1, -1, false);
        }
    }

    const uint32_t hardware = (gfx.surface->flags & SDL_HWSURFACE) ? uint32_t(GFXCAP_HARDWARE) : 0u;
    uint32_t result;
    switch (gfx.surface->format->BitsPerPixel) {
    case 8:
        result = GFXCAP_8BIT | hardware;
        break;
    case 15:
        result = GFXCAP_15BIT | hardware;
        break;
    case 16:
        result = GFXCAP_16BIT | hardware;
        break;
    case 32:
        result = GFXCAP_32BIT | hardware;
        break;
    default:
        return 0;
    }
    const bool fits = gfx.clip.x + width <= uint32_t(gfx.surface->w)
        && gfx.clip.y + height <= uint32_t(gfx.surface->h);
    if ((gfx.surface->flags & SDL_DOUBLEBUF) || !fits) {
        const SDL_PixelFormat* format = gfx.surface->format;
        gfx.blit_surface = SDL_CreateRGBSurface(SDL_HWSURFACE, int(width), int(height),
            format->BitsPerPixel, format->Rmask, format->Gmask, format->Bmask, 0);
        // Without it a frame larger than the screen would be written past it.
        if (!gfx.blit_surface && !fits)
            return 0;
    }
    return result;
}

} // namespace

uint32_t GFX_ChooseOutputFlags(uint32_t flags)
{
    GfxState& gfx = gfx_state;
    if ((flags & GFXCAP_32BIT) && !(flags & GFXCAP_RGB_ONLY))
        return (flags & ~(GFXCAP_8BIT | GFXCAP_15BIT | GFXCAP_16BIT)) | GFXCAP_SCALING;
    flags |= GFXCAP_SCALING;
    flags &= ~GFXCAP_PREFER_8;
    int test_depth = 0;
    if (flags & GFXCAP_PREFER_15)
        test_depth = 15;
    else if (flags & GFXCAP_PREFER_16)
        test_depth = 16;
    else if (flags & GFXCAP_PREFER_32)
        test_depth = 32;
    const int host_depth = gfx.fullscreen
        ? SDL_VideoModeOK(640, 480, test_depth, SDL_FULLSCREEN | SDL_HWPALETTE | SDL_HWSURFACE)
        : gfx.desktop_depth;
    uint32_t only = 0;
    if (host_depth == 8)
        only = GFXCAP_8BIT;
    else if (host_depth == 15)
        only = GFXCAP_15BIT;
    else if (host_depth == 16)
        only = GFXCAP_16BIT;
    else if (host_depth == 24 || host_depth == 32)
        only = GFXCAP_32BIT;
    if (only && (flags & only))
        flags = (flags & ~DEPTH_BITS) | only;
    return flags | GFXCAP_RANDOM_ACCESS;
}

uint32_t GFX_ConfigureOutput(uint64_t width, uint64_t height, uint32_t flags, double scale_x,
    double scale_y, GfxOutputCallback callback)
{
    GfxState& gfx = gfx_state;
    if (gfx.frame_open)
        GFX_PresentFrame(nullptr);
    // The size is kept as asked: the render pipeline writes exactly this many
    // pixels per line, so a wider buffer would show a squeezed picture beside
    // memory nothing wrote.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
        return 0;
    gfx.frame_width = uint32_t(width);
    gfx.frame_height = uint32_t(height);
    gfx.frame_flags = flags;
    gfx.scale_x = scale_x;
    gfx.scale_y = scale_y;
    gfx.output_callback = callback;
    if (gfx.blit_surface) {
        SDL_FreeSurface(gfx.blit_surface);
        gfx.blit_surface = nullptr;
    }

    // Without a GL context (a headless video driver) no GL call is made at all.
    uint32_t result = 0;
    if (gfx.configured_output == OUTPUT_OPENGL && talu_state.window_open)
        result = ConfigureOpenGl(gfx.frame_width, gfx.frame_height);
    if (result == 0)
        result = ConfigureSurface(gfx.frame_width, gfx.frame_height, flags);
    if (result)
        gfx.output_active = true;
    if (!gfx.autolock && !gfx.cursor_hidden_by_guest)
        SDL_ShowCursor(SDL_ENABLE);
    return result;
}

SDL_Surface* GFX_OpenScaledWindow(uint32_t sdl_flags, int depth)
{
    GfxState& gfx = gfx_state;
    double target_w = 0, target_h = 0;
    if (gfx.fullscreen) {
        sdl_flags |= SDL_FULLSCREEN | SDL_HWSURFACE;
        if (gfx.full_fixed) {
            target_w = gfx.full_width;
            target_h = gfx.full_height;
        }
    } else {
        sdl_flags |= SDL_HWSURFACE;
        target_w = gfx.window_width;
        target_h = gfx.window_height;
    }
    const double sw = double(gfx.frame_width) * gfx.scale_x;
    const double sh = double(gfx.frame_height) * gfx.scale_y;
    int mode_w, mode_h;
    gfx.clip.x = 0;
    gfx.clip.y = 0;
    if (target_w == 0 || target_h == 0 || !(sw > 0.0) || !(sh > 0.0)) {
        gfx.clip.w = RectSide(sw);
        gfx.clip.h = RectSide(sh);
        mode_w = gfx.clip.w;
        mode_h = gfx.clip.h;
    } else {
        if (target_h / sh > target_w / sw) {
            gfx.clip.w = RectSide(target_w);
            gfx.clip.h = RectSide(target_w / sw * sh + 0.1);
        } else {
            gfx.clip.h = RectSide(target_h);
            gfx.clip.w = RectSide(target_h / sh * sw + 0.4);
        }
        mode_w = gfx.fullscreen ? int(target_w) : gfx.clip.w;
        mode_h = gfx.fullscreen ? int(target_h) : gfx.clip.h;
    }
    SDL_Surface* surface = SDL_SetVideoMode_Wrap(mode_w, mode_h, depth, sdl_flags);
    if (surface && (surface->flags & SDL_FULLSCREEN)) {
        gfx.clip.x = int16_t((surface->w - gfx.clip.w) / 2);
        gfx.clip.y = int16_t((surface->h - gfx.clip.h) / 2);
    }
    // The render pipeline asks for aspect correction by scaling one axis.
    TALU_FollowAspectCorrection(gfx.scale_x != gfx.scale_y);
    if (gfx.clip.w && gfx.clip.h) {
        TALU_SetPixelAspect(
            (double(gfx.frame_width) / gfx.frame_height) / (double(gfx.clip.w) / gfx.clip.h));
    }
    return surface;
}
