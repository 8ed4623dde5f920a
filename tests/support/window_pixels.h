// tests/support/window_pixels.h -- pixels of the SDL window as the X server
// holds them, for tests of what reaches the real window. Needs an X11 video
// driver and a TrueColor window (SDL_VIDEO_X11_NODIRECTCOLOR).
#pragma once

#include <cstdint>
#include <vector>

struct WindowPixel {
    uint8_t red = 0, green = 0, blue = 0;
};

// The pixel at (x, y) from the window's top left, after the X server has
// done everything asked of it so far; false without an X11 window.
bool ReadWindowPixel(int x, int y, WindowPixel& pixel);

// The window's top-left width x height pixels, rows top first, as
// ReadWindowPixel reads one.
bool ReadWindowPixels(int width, int height, std::vector<WindowPixel>& pixels);
