// The warning screen: white 8 x 14 glyphs on black, 20 pixels between lines.
#include "frontend/warning_screen.h"

#include <GL/gl.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <SDL.h>

#include "frontend/gfx_state.h"
#include "frontend/launcher.h"
#include "frontend/output.h"
#include "machine/host_clock.h"
#include "video/rom_fonts.h"

namespace {
constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 400;
// This is an index, not a length: a blank at index 50 still counts, so a line broken there holds
// 50 characters and ends at x = 120 + 50 * 8 = 520, inside the 640 pixels.
constexpr size_t BREAK_COLUMN = 50;
constexpr int FIRST_LINE_Y = 20;
constexpr int LINE_STEP = 20;
constexpr int LINE_X = 120;
constexpr int GLYPH_HEIGHT = 14;
constexpr uint32_t SHOW_MS = 12000;

// Expects a locked surface with 32 bits per pixel. Each glyph cell is written whole, black pixels
// included, so it replaces what was beneath it.
void DrawLine(SDL_Surface* surface, const std::string& line, int top)
{
    auto* pixels = static_cast<uint8_t*>(surface->pixels);
    const int pitch_pixels = surface->pitch / 4;
    int left = LINE_X;
    for (unsigned char c : line) {
        for (int row = 0; row < GLYPH_HEIGHT; ++row) {
            const int y = top + row;
            // The font holds 14 bytes per glyph, one per row: row 3 of 'A' (65) is byte 65 * 14 +
            // 3 = 913. The unsigned loop variable keeps codes above 127 from giving a negative
            // index.
            const uint8_t bits = vga_font_8x14[c * GLYPH_HEIGHT + row];
            for (int bit = 0; bit < 8; ++bit) {
                const int x = left + bit;
                // Only the fixed warning texts come here, and they fit; still,
                // nothing is drawn outside the surface.
                if (x >= surface->w || y >= surface->h)
                    continue;
                auto* out = reinterpret_cast<uint32_t*>(pixels) + y * pitch_pixels + x;
                *out = (bits & (0x80 >> bit)) ? 0xFFFFFFFFu : 0u;
            }
        }
        left += 8;
    }
}
// The frame surface is off-screen: its pixels go to the launcher's window,
// top row first, at the window's top left.
void ShowOnWindow(SDL_Surface* surface)
{
    if (SDL_LockSurface(surface) != 0)
        return;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // With both matrices at identity, raster position (-1, 1) is the viewport's top left corner;
    // the pushes let the previous matrices come back afterwards.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glRasterPos2f(-1.0f, 1.0f);
    // OpenGL draws pixel rows upwards; the negative vertical zoom makes them run down from the
    // raster position.
    glPixelZoom(1.0f, -1.0f);
    // Counted in pixels, so that padding at the end of a surface row is skipped.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, surface->pitch / 4);
    glDrawPixels(surface->w, surface->h, GL_BGRA, GL_UNSIGNED_BYTE, surface->pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelZoom(1.0f, 1.0f);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    SDL_UnlockSurface(surface);
    SDL_GL_SwapBuffers();
    talu_state.back_buffer_holds_frame = false;
}
} // namespace

std::vector<std::string> GFX_BreakWarningText(const std::string& text)
{
    std::vector<std::string> lines;
    std::string rest = text;
    while (!rest.empty()) {
        const size_t newline = rest.find('\n');
        size_t blank = std::string::npos;
        const size_t last = std::min(rest.size() - 1, BREAK_COLUMN);
        for (size_t i = 0; i <= last; ++i) {
            if (rest[i] == ' ')
                blank = i;
        }
        // npos is the largest size_t, so the minimum picks whichever break exists and is npos only
        // when there is neither. "ab\ncd" breaks at 2, then "cd" is taken whole.
        const size_t end = std::min(newline, blank);
        if (end == std::string::npos) {
            lines.push_back(rest);
            break;
        }
        lines.push_back(rest.substr(0, end));
        // A line feed at the very end leaves nothing over and adds no empty line, while two in a
        // row do give one.
        rest.erase(0, end + 1);
    }
    return lines;
}

void GFX_ShowWarningScreen(const char* text)
{
    GfxState& gfx = gfx_state;
    bool sdl_failed = false;
    if (!gfx.sdl_started) {
        sdl_failed = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0;
        gfx.sdl_started = true;
    }
    // Printed before the failure check, so the text reaches standard output even without video.
    std::printf("%s", text);
    std::fflush(stdout);
    if (sdl_failed)
        return;
    // The warning comes before the machine opens its window: open the
    // launcher's window for it. Without one (a headless video driver) nothing
    // could be seen, so there is nothing to wait for.
    if (!talu_state.window_open)
        TALU_CreateWindow(0);
    if (!gfx.surface)
        gfx.surface = SDL_SetVideoMode_Wrap(SCREEN_WIDTH, SCREEN_HEIGHT, 0, 0);
    if (!gfx.surface || !talu_state.window_open)
        return;
    // DrawLine needs 32-bit pixels, so the text is drawn on a board of known layout and the blit
    // converts it to the frame surface's format.
    SDL_Surface* board = SDL_CreateRGBSurface(
        SDL_SWSURFACE, SCREEN_WIDTH, SCREEN_HEIGHT, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0);
    if (!board)
        return;
    if (SDL_LockSurface(board) == 0) {
        int y = FIRST_LINE_Y;
        for (const std::string& line : GFX_BreakWarningText(text)) {
            DrawLine(board, line, y);
            y += LINE_STEP;
        }
        SDL_UnlockSurface(board);
    }
    SDL_UpperBlit(board, nullptr, gfx.surface, nullptr);
    SDL_Flip(gfx.surface);
    SDL_FreeSurface(board);
    ShowOnWindow(gfx.surface);
    HOST_SleepUnlessTerminated(SHOW_MS);
}
