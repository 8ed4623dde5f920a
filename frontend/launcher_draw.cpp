// What the launcher layer draws into its window: the bezel pictures in the
// empty bands beside the picture and their overlays over the picture's edges,
// the fade-in from black over the first frames of a run, the buffer swap that
// finishes every frame, and the frame surface shown through the launcher
// texture. All of it runs on the emulation thread, which owns the GL context;
// nothing here is called without one.
#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <SDL.h>

#include "frontend/launcher.h"

namespace {

constexpr int LAUNCHER_TEXTURE_SIDE = 1024;
// Bezel pictures are drawn for a 1080-line window and scaled to the real one.
constexpr double BEZEL_DESIGN_HEIGHT = 1080.0;
constexpr int FADE_STEP = 5;
constexpr int FADE_DONE = 255;

constexpr const char* BEZEL_VARIABLES[BEZEL_COUNT] = {
    "TALU_BEZEL_LEFT",
    "TALU_BEZEL_RIGHT",
    "TALU_BEZEL_LEFT_OVERLAY",
    "TALU_BEZEL_RIGHT_OVERLAY",
};

// The nesting counters make the nested pushes of one finished frame cost one
// glPushAttrib and one glPushMatrix.
void PushAttribs()
{
    if (talu_state.attribute_nesting == 0)
        glPushAttrib(0xFFFFF);
    ++talu_state.attribute_nesting;
}

void PopAttribs()
{
    if (talu_state.attribute_nesting == 0) {
        TALU_Log("WARNING: Attribs levels is already 0\n");
        return;
    }
    if (talu_state.attribute_nesting == 1)
        glPopAttrib();
    --talu_state.attribute_nesting;
}

// Window pixels: origin at the bottom left, y upward.
void PushScreenMatrix()
{
    if (talu_state.matrix_nesting == 0) {
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(-1.0f, -1.0f, 0.0f);
        glScalef(
            2.0f / float(talu_state.current_width), 2.0f / float(talu_state.current_height), 1.0f);
    }
    ++talu_state.matrix_nesting;
}

void PopScreenMatrix()
{
    if (talu_state.matrix_nesting == 0) {
        TALU_Log("WARNING: Screen matrix level is already 0\n");
        return;
    }
    if (talu_state.matrix_nesting == 1)
        glPopMatrix();
    --talu_state.matrix_nesting;
}

void LoadBezelTexture(TaluBezelTexture& bezel, const char* path)
{
    TALU_Log("Load texture from %s\n", path);
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    if (TALU_LoadPng(path, pixels, width, height) != TALU_PNG_OK)
        return;
    // A reload after a mode set replaces the texture of the same context.
    if (bezel.texture) {
        const GLuint old = bezel.texture;
        glDeleteTextures(1, &old);
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(
        GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A stretched bezel's edge rows must not blend with the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    bezel = {width, height, texture};
}

// Bezels sit in the empty bands beside a pillar-boxed picture, overlays lie
// over the picture's left and right edges. Without a left bezel nothing is drawn.
void DrawBezels()
{
    if (!talu_state.gl_loaded)
        TALU_InitGL();
    PushAttribs();
    PushScreenMatrix();
    glDisable(GL_DEPTH_TEST);
    const TaluBezelTexture* bezels = talu_state.bezels;
    const double W = talu_state.current_width;
    const double H = talu_state.current_height;
    const double band = (1.0 - talu_state.picture_scale) * W / 2.0;
    if (bezels[BEZEL_LEFT].texture && band > 0.0) {
        const double k = H / BEZEL_DESIGN_HEIGHT;
        const int height = int(H);
        const int left_width = int(bezels[BEZEL_LEFT].width * k + 0.5);
        TALU_DrawTexture(bezels[BEZEL_LEFT], int(band - left_width), left_width, height);
        if (bezels[BEZEL_RIGHT].texture) {
            TALU_DrawTexture(bezels[BEZEL_RIGHT], int(W - band),
                int(bezels[BEZEL_RIGHT].width * k + 0.5), height);
        }
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if (bezels[BEZEL_LEFT_OVERLAY].texture) {
            TALU_DrawTexture(bezels[BEZEL_LEFT_OVERLAY], int(band),
                int(bezels[BEZEL_LEFT_OVERLAY].width * k + 0.5), height);
        }
        // The right overlay keeps its own pixel size.
        const TaluBezelTexture& right_overlay = bezels[BEZEL_RIGHT_OVERLAY];
        if (right_overlay.texture) {
            TALU_DrawTexture(right_overlay, int(W - band - right_overlay.width),
                right_overlay.width, right_overlay.height);
        }
        glDisable(GL_BLEND);
    }
    PopScreenMatrix();
    PopAttribs();
}

// Darkens the first 51 finished frames from black to nearly clear (levels 0,
// 5, ..., 250), once per run.
void DrawFade()
{
    if (!talu_state.gl_loaded)
        TALU_InitGL();
    PushAttribs();
    PushScreenMatrix();
    glDisable(GL_DEPTH_TEST);
    if (talu_state.fade_level != FADE_DONE) {
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(0.0f, 0.0f, 0.0f, float(FADE_DONE - talu_state.fade_level) / 255.0f);
        const float w = float(talu_state.current_width);
        const float h = float(talu_state.current_height);
        glBegin(GL_QUADS);
        glVertex2f(0.0f, 0.0f);
        glVertex2f(w, 0.0f);
        glVertex2f(w, h);
        glVertex2f(0.0f, h);
        glEnd();
        if (talu_state.fade_level <= FADE_DONE - 1)
            talu_state.fade_level += FADE_STEP;
    }
    PopScreenMatrix();
    PopAttribs();
}

// The frame surface into the launcher texture at (0, 0), in the surface's own
// byte order, as much of it as the texture holds.
void UploadFrameSurface(SDL_Surface* surface)
{
    const SDL_PixelFormat* format = surface->format;
    GLenum layout, type;
    if (format->BitsPerPixel == 32) {
        // SDL's default masks put red in bits 16-23: blue, green, red in memory.
        layout = format->Rmask == 0x000000FF ? GL_RGBA : GL_BGRA;
        type = GL_UNSIGNED_BYTE;
    } else if (format->BitsPerPixel == 16) {
        layout = GL_RGB;
        type = GL_UNSIGNED_SHORT_5_6_5;
    } else {
        TALU_Log("Unsupported surface depth: %d\n", int(format->BitsPerPixel));
        return;
    }
    const int width = surface->w < LAUNCHER_TEXTURE_SIDE ? surface->w : LAUNCHER_TEXTURE_SIDE;
    const int height = surface->h < LAUNCHER_TEXTURE_SIDE ? surface->h : LAUNCHER_TEXTURE_SIDE;
    if (width <= 0 || height <= 0)
        return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return;
    glBindTexture(GL_TEXTURE_2D, talu_state.launcher_texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, surface->pitch / format->BytesPerPixel);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, layout, type, surface->pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
}

// The GLX calls that find the copy (TaluSubBufferCopy).
using GetCurrentDisplayFn = void* (*)();
using GetCurrentDrawableFn = unsigned long (*)();
using QueryExtensionsStringFn = const char* (*)(void* display, int screen);

bool HasExtension(const char* list, const char* name)
{
    const size_t length = std::strlen(name);
    for (const char* at = list; (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool starts = at == list || at[-1] == ' ';
        if (starts && (at[length] == ' ' || at[length] == '\0'))
            return true;
    }
    return false;
}

// A frame buffer object of SDL's own stands for the window (an SDL that
// scales the picture itself): what is drawn reaches the window only through
// its swap. A GL without frame buffer objects answers with an error, drained
// here, and the window's own buffers.
bool DrawsIntoTheWindow()
{
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    // GL keeps at most one flag per error kind; a few reads clear them all.
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) { }
    return bound == 0;
}

// After every mode set (a new GL context, perhaps a new drawable). Without
// GLX (another video driver) the display is null and frames are swapped.
void FindSubBufferCopy()
{
    talu_state.sub_buffer_copy = {};
    if (talu_state.vsync || !DrawsIntoTheWindow())
        return;
    const auto current_display
        = reinterpret_cast<GetCurrentDisplayFn>(SDL_GL_GetProcAddress("glXGetCurrentDisplay"));
    const auto current_drawable
        = reinterpret_cast<GetCurrentDrawableFn>(SDL_GL_GetProcAddress("glXGetCurrentDrawable"));
    const auto extensions = reinterpret_cast<QueryExtensionsStringFn>(
        SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    if (!current_display || !current_drawable || !extensions)
        return;
    void* display = current_display();
    const unsigned long drawable = current_drawable();
    if (!display || !drawable)
        return;
    const char* list = extensions(display, 0);
    if (!list || !HasExtension(list, "GLX_MESA_copy_sub_buffer"))
        return;
    const auto copy = reinterpret_cast<TaluSubBufferCopy::CopyFn>(
        SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
    talu_state.sub_buffer_copy = {display, drawable, copy};
}

} // namespace

void TALU_InitGL()
{
    talu_state.gl_loaded = true;
    talu_state.redraw_pending = true;
    talu_state.back_buffer_holds_frame = false;
    TALU_Log("Init OpenGL\n");
    FindSubBufferCopy();
    TALU_Log("Frames reach the window by %s\n",
        talu_state.CopiesSubBuffer() ? "copies of their changed rows" : "buffer swaps");
    if (talu_state.CopiesSubBuffer()) {
        // Mesa's software driver takes the window's new size at a swap, not
        // at a copy: one swap of black after every mode set gives the later
        // copies a back buffer of the window's size.
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapBuffers();
    }
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    talu_state.max_texture_side = side;
    for (int i = 0; i < BEZEL_COUNT; ++i) {
        if (const char* path = std::getenv(BEZEL_VARIABLES[i]))
            LoadBezelTexture(talu_state.bezels[i], path);
    }
}

void TALU_EnsureGL()
{
    if (!talu_state.gl_loaded)
        TALU_InitGL();
}

void TALU_DrawTexture(const TaluBezelTexture& bezel, int x, int width, int height)
{
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, bezel.texture);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    const float left = float(x), right = float(x + width), top = float(height);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(left, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(right, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(right, top);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(left, top);
    glEnd();
}

void TALU_DrawTextureAt(const TaluBezelTexture& bezel, int x)
{
    TALU_DrawTexture(bezel, x, bezel.width, bezel.height);
}

void TALU_FinishFrame(const TaluRows* rows)
{
    if (!talu_state.window_open)
        return;
    // A frame drawn darkened is followed by another, even unchanged: the
    // fade's next step, or at its end the clear picture.
    const bool darkened = talu_state.fade_level != FADE_DONE;
    // Whoever presents next says again whether the back buffer holds its frame.
    talu_state.back_buffer_holds_frame = false;
    PushAttribs();
    PushScreenMatrix();
    DrawBezels();
    DrawFade();
    if (talu_state.CopiesSubBuffer()) {
        const TaluSubBufferCopy& c = talu_state.sub_buffer_copy;
        const TaluRows band = rows ? *rows : TaluRows {0, talu_state.current_height};
        c.copy(c.display, c.drawable, 0, band.bottom, talu_state.current_width, band.height);
    } else {
        SDL_GL_SwapBuffers();
    }
    glFlush();
    PopScreenMatrix();
    PopAttribs();
    talu_state.redraw_pending = darkened;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // After a swap the back buffer is undefined: cleared, it is ready for the
    // next frame. A copy leaves the picture there; the next whole frame
    // clears before it draws.
    if (!talu_state.CopiesSubBuffer())
        glClear(GL_COLOR_BUFFER_BIT);
}

namespace {
// The part of the frame surface that is shown. A border mode outside the
// three crop rectangles shows the whole surface.
TaluCropRect ShownRect(const SDL_Surface* surface)
{
    TaluCropRect rect {0, 0, surface->w, surface->h};
    const int mode = talu_state.border_mode;
    if (mode >= 0 && mode <= 2 && (talu_state.crop[mode].width || talu_state.crop[mode].height))
        rect = talu_state.crop[mode];
    return rect;
}
} // namespace

void TALU_DrawFrameSurface()
{
    SDL_Surface* surface = talu_state.frame_surface;
    if (!talu_state.window_open || !surface)
        return;
    UploadFrameSurface(surface);
    const TaluCropRect rect = ShownRect(surface);
    const float side = float(LAUNCHER_TEXTURE_SIDE);
    const float u0 = float(rect.x) / side, u1 = float(rect.x + rect.width) / side;
    const float v0 = float(rect.y) / side, v1 = float(rect.y + rect.height) / side;
    glPushMatrix();
    TALU_ApplyStretch(rect.width, rect.height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, talu_state.launcher_texture);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v1);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(u1, v1);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(u1, v0);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(u0, v0);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    glPopMatrix();
}

void TALU_PresentFrameSurface()
{
    // Drawing uploads the surface itself; a second upload first would show
    // the same picture.
    TALU_DrawFrameSurface();
}

// The quad spans the window's -1..1 scaled by the stretch about the centre.
bool TALU_WindowToFrame(int window_x, int window_y, int& frame_x, int& frame_y)
{
    const SDL_Surface* surface = talu_state.frame_surface;
    frame_x = window_x;
    frame_y = window_y;
    if (!talu_state.window_open || !surface || talu_state.current_width <= 0
        || talu_state.current_height <= 0)
        return true;
    const TaluCropRect rect = ShownRect(surface);
    if (rect.width <= 0 || rect.height <= 0)
        return false;
    double scale_x, scale_y;
    TALU_ComputeStretch(rect.width, rect.height, scale_x, scale_y);
    const double shown_width = talu_state.current_width * scale_x;
    const double shown_height = talu_state.current_height * scale_y;
    const double left = (talu_state.current_width - shown_width) / 2.0;
    const double top = (talu_state.current_height - shown_height) / 2.0;
    const double across = (window_x + 0.5 - left) / shown_width;
    const double down = (window_y + 0.5 - top) / shown_height;
    frame_x = rect.x + int(std::floor(across * rect.width));
    frame_y = rect.y + int(std::floor(down * rect.height));
    return across >= 0.0 && across < 1.0 && down >= 0.0 && down < 1.0;
}

bool TALU_FadeInProgress()
{
    return talu_state.window_open && talu_state.fade_level != FADE_DONE;
}
