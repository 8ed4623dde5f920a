// Frame presentation: the buffer the render pipeline writes a frame into, and
// what reaches the window once the frame is done. On the OpenGL path the
// buffer is the pixel-buffer object, mapped write-only, or a host copy of the
// frame; its changed lines go into the texture, the quad is drawn and the
// launcher finishes the frame (bezels, fade, presentation) on every emulated
// frame that changed something or that the launcher needs drawn; where the
// window is presented by copies from the back buffer, a frame with a few
// changed lines redraws only the window rows that show them. On
// the surface path the buffer is the frame surface, shown through the
// launcher's texture when the window has a GL context.
#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <cmath>
#include <cstring>

#include <SDL.h>

#include "config/fatal_error.h"
#include "frontend/gfx_state.h"
#include "frontend/gl_buffers.h"
#include "frontend/launcher.h"
#include "frontend/output.h"
#include "render/render.h"

namespace {

// Entries a changed-lines list can hold (the render pipeline's list size).
constexpr size_t CHANGED_LINES_ENTRIES = 1025;

// Calls changed(first line, lines) for every changed run of the list. The
// walk reads at most the list's 1025 entries and never passes the frame: a
// run that would is cut at the last line, and a list whose runs end short
// simply shows fewer lines.
template <typename Changed>
void WalkChangedRuns(const uint16_t* list, uint32_t height, Changed changed)
{
    uint32_t line = 0;
    for (size_t i = 0; i < CHANGED_LINES_ENTRIES && line < height; ++i) {
        uint32_t run = list[i];
        if (run > height - line)
            run = height - line;
        if ((i & 1) && run)
            changed(line, run);
        line += run;
    }
}

bool MustLock(const SDL_Surface* surface)
{
    return SDL_MUSTLOCK(surface);
}

// The surface path's half of GFX_PresentFrame.
void PresentSurface(const uint16_t* list)
{
    GfxState& gfx = gfx_state;
    SDL_Surface* screen = gfx.surface;
    if (!screen)
        return;
    // SDL's own screen functions need its video subsystem; the frame surface
    // alone (a machine run without a window) needs nothing more.
    const bool video_up = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    if (MustLock(screen)) {
        if (gfx.blit_surface) {
            SDL_UnlockSurface(gfx.blit_surface);
            SDL_Rect at = gfx.clip;
            SDL_UpperBlit(gfx.blit_surface, nullptr, screen, &at);
        } else {
            SDL_UnlockSurface(screen);
        }
        if (video_up)
            SDL_Flip(screen);
    } else if (list) {
        if (gfx.blit_surface) {
            // A frame larger than the screen: the part inside it (SDL clips the blit).
            if (MustLock(gfx.blit_surface))
                SDL_UnlockSurface(gfx.blit_surface);
            SDL_Rect at = gfx.clip;
            SDL_UpperBlit(gfx.blit_surface, nullptr, screen, &at);
        }
        int count = 0;
        const int right = screen->w;
        const int bottom = screen->h;
        WalkChangedRuns(list, gfx.frame_height, [&](uint32_t first, uint32_t lines) {
            // Rectangles stay inside the screen surface.
            const int x = gfx.clip.x;
            const int y = gfx.clip.y + int(first);
            if (count >= GFX_MAX_UPDATE_RECTS || x >= right || y >= bottom)
                return;
            const int w = int(gfx.frame_width) < right - x ? int(gfx.frame_width) : right - x;
            const int h = int(lines) < bottom - y ? int(lines) : bottom - y;
            gfx.update_rects[count++] = SDL_Rect {int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)};
        });
        if (count > 0 && video_up)
            SDL_UpdateRects(screen, count, gfx.update_rects);
    }
    // The launcher's window is the only one on the screen: the frame surface
    // reaches it through the launcher texture.
    if (list && talu_state.window_open) {
        TALU_PresentFrameSurface();
        TALU_FinishFrame();
    }
}

// `lines` lines of the frame from line `first` on into the bound texture, from
// `pixels`, or from the bound pixel buffer (offsets passed as pointers) when
// `pixels` is null.
void UploadLines(uint32_t first, uint32_t lines, const uint8_t* pixels)
{
    const GfxState& gfx = gfx_state;
    const uintptr_t offset = uintptr_t(gfx.frame_pitch) * first;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, GLint(first), GLsizei(gfx.frame_width), GLsizei(lines),
        GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
        pixels ? static_cast<const void*>(pixels + offset) : reinterpret_cast<const void*>(offset));
}

void UploadChangedRuns(const uint16_t* list, const uint8_t* pixels)
{
    WalkChangedRuns(list, gfx_state.frame_height,
        [&](uint32_t first, uint32_t lines) { UploadLines(first, lines, pixels); });
}

// The window rows that show the frame's changed lines, from the first
// changed line to the last: the picture is stretched by the launcher about the
// window's centre, and the linear filter also reads the line above and below
// each changed one, so the band takes one more line each side and a row of
// margin. False when nothing changed or the band would be the whole window.
bool ChangedRows(const uint16_t* list, TaluRows& rows)
{
    const GfxState& gfx = gfx_state;
    const int window_height = talu_state.current_height;
    if (gfx.frame_height == 0 || window_height <= 0)
        return false;
    uint32_t first = gfx.frame_height, end = 0;
    WalkChangedRuns(list, gfx.frame_height, [&](uint32_t line, uint32_t lines) {
        first = std::min(first, line);
        end = std::max(end, line + lines);
    });
    if (first >= end)
        return false;
    double scale_x, scale_y;
    TALU_ComputeStretch(int(gfx.frame_width), int(gfx.frame_height), scale_x, scale_y);
    const double shown = window_height * scale_y;
    const double top = (window_height - shown) / 2.0;
    const double per_line = shown / gfx.frame_height;
    // Rows from the window's top.
    const int from = std::max(0, int(std::floor(top + (double(first) - 1.0) * per_line)) - 1);
    const int to
        = std::min(window_height, int(std::ceil(top + (double(end) + 1.0) * per_line)) + 1);
    if (from >= to || (from == 0 && to == window_height))
        return false;
    rows.bottom = window_height - to;
    rows.height = to - from;
    return true;
}

// The OpenGL path's half of GFX_PresentFrame.
void PresentOpenGl(const uint16_t* list, bool was_open)
{
    GfxState& gfx = gfx_state;
    if (!talu_state.window_open)
        return;
    // The render pipeline opens a frame at its first changed line. A frame
    // that changed nothing leaves the window as it is: no draw, no
    // presentation, so an unchanged screen costs no renderer time. Without a
    // list nothing is shown at all.
    if (!was_open && (!list || !talu_state.redraw_pending))
        return;
    // Without the pixel buffer and without a list nothing is known to show.
    if (!gfx.use_pixel_buffer && !list)
        return;
    // Where the back buffer still holds this frame as last presented, a frame
    // with a few changed lines (a cursor blink) redraws and presents just
    // their rows of the window: the software renderer then shades a band
    // instead of the whole window.
    TaluRows rows;
    const bool partial = was_open && list && !talu_state.redraw_pending
        && talu_state.back_buffer_holds_frame && ChangedRows(list, rows);
    if (partial) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, rows.bottom, talu_state.current_width, rows.height);
    }
    // The frame, or the band, is drawn on black; after a swap the back
    // buffer was cleared already.
    if (talu_state.CopiesSubBuffer())
        glClear(GL_COLOR_BUFFER_BIT);
    glPushMatrix();
    TALU_ApplyStretch(int(gfx.frame_width), int(gfx.frame_height));
    if (gfx.use_pixel_buffer) {
        if (was_open) {
            // The render pipeline wrote its changed lines into the mapped
            // buffer, which keeps the others from before; the texture takes
            // just those lines (a blinking cursor is one text row), or the
            // whole frame when no list says which they are.
            GFX_GlBindBuffer(GL_PIXEL_UNPACK_BUFFER_ARB, gfx.pixel_buffer);
            GFX_GlUnmapBuffer(GL_PIXEL_UNPACK_BUFFER_ARB);
            glBindTexture(GL_TEXTURE_2D, gfx.texture);
            if (list)
                UploadChangedRuns(list, nullptr);
            else
                UploadLines(0, gfx.frame_height, nullptr);
            GFX_GlBindBuffer(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
        }
    } else {
        if (was_open) {
            glBindTexture(GL_TEXTURE_2D, gfx.texture);
            UploadChangedRuns(list, gfx.frame_pixels.data());
        }
    }
    glCallList(gfx.display_list);
    TALU_FinishFrame(partial ? &rows : nullptr);
    glPopMatrix();
    if (partial)
        glDisable(GL_SCISSOR_TEST);
    talu_state.back_buffer_holds_frame = talu_state.CopiesSubBuffer();
}

} // namespace

bool GFX_BeginFrame(uint8_t*& pixels, uint64_t& pitch)
{
    GfxState& gfx = gfx_state;
    if (!gfx.output_active || gfx.frame_open)
        return false;
    if (gfx.active_output == OUTPUT_SURFACE) {
        if (gfx.blit_surface) {
            if (MustLock(gfx.blit_surface) && SDL_LockSurface(gfx.blit_surface) != 0)
                return false;
            pixels = static_cast<uint8_t*>(gfx.blit_surface->pixels);
            pitch = gfx.blit_surface->pitch;
        } else {
            SDL_Surface* screen = gfx.surface;
            if (!screen || (MustLock(screen) && SDL_LockSurface(screen) != 0))
                return false;
            pixels = static_cast<uint8_t*>(screen->pixels) + gfx.clip.y * screen->pitch
                + gfx.clip.x * screen->format->BytesPerPixel;
            pitch = screen->pitch;
        }
    } else if (gfx.use_pixel_buffer) {
        // Written, never read: the render pipeline takes its linear scalers.
        // The buffer is unbound while mapped, so nothing else uploads from it.
        GFX_GlBindBuffer(GL_PIXEL_UNPACK_BUFFER_ARB, gfx.pixel_buffer);
        void* mapped = GFX_GlMapBuffer(GL_PIXEL_UNPACK_BUFFER_ARB, GL_WRITE_ONLY_ARB);
        GFX_GlBindBuffer(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
        if (!mapped)
            return false;
        pixels = static_cast<uint8_t*>(mapped);
        pitch = gfx.frame_pitch;
    } else {
        if (gfx.frame_pixels.empty())
            return false;
        pixels = gfx.frame_pixels.data();
        pitch = gfx.frame_pitch;
    }
    gfx.frame_open = true;
    return true;
}

void GFX_PresentFrame(const uint16_t* changed_lines)
{
    GfxState& gfx = gfx_state;
    const bool was_open = gfx.frame_open;
    gfx.frame_open = false;
    if (gfx.active_output == OUTPUT_SURFACE)
        PresentSurface(changed_lines);
    else
        PresentOpenGl(changed_lines, was_open);
}

uint32_t GFX_PackColor(uint8_t red, uint8_t green, uint8_t blue)
{
    const GfxState& gfx = gfx_state;
    if (gfx.active_output == OUTPUT_SURFACE && gfx.surface)
        return SDL_MapRGB(gfx.surface->format, red, green, blue);
    // Opaque; GL_BGRA with GL_UNSIGNED_INT_8_8_8_8_REV reads it as A, R, G, B
    // from the top byte down.
    return 0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
}

void GFX_SetPaletteColors(uint32_t first, uint32_t count, const RenderPaletteEntry* colors)
{
    SDL_Surface* screen = gfx_state.surface;
    if (first >= 256)
        return;
    if (count > 256 - first)
        count = 256 - first;
    SDL_Color entries[256];
    for (uint32_t i = 0; i < count; ++i)
        entries[i] = SDL_Color {colors[i].red, colors[i].green, colors[i].blue, 0};
    const int which = (screen && (screen->flags & SDL_HWPALETTE)) ? SDL_PHYSPAL : SDL_LOGPAL;
    if (!screen || !SDL_SetPalette(screen, which, entries, int(first), int(count)))
        UTIL_FatalError("SDL:Can't set palette");
}
