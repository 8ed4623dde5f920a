/*
 * Reads pixels back from the SDL window through its X11 connection. Both public functions go
 * through ReadWindowRect, which copies a rectangle from the server and has Channel turn each
 * masked field into 8 bits. The output is written only after a successful read.
 */
#include "support/window_pixels.h"

#include <X11/Xutil.h>

#include <SDL.h>
#include <SDL_syswm.h>

namespace {

// A channel of a TrueColor pixel at 8 bits.
uint8_t Channel(unsigned long pixel, unsigned long mask)
{
    // An empty mask would keep the shift loop running forever and then divide by zero.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    const unsigned long value = (pixel >> shift) & mask;
    // Scales the field's full range to 0-255, rounding down: with mask F800h the shift is 11 and
    // the mask becomes 1Fh, so 31 gives 255 and 16 gives 131.
    return uint8_t(value * 255 / mask);
}

bool ReadWindowRect(int x, int y, int width, int height, std::vector<WindowPixel>& pixels)
{
    SDL_SysWMinfo info;
    // SDL checks this version before filling the struct, so it must be set first.
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = info.info.x11.display;
    // SDL may use the same display connection from its event thread; every path from here must
    // reach unlock_func.
    info.info.x11.lock_func();
    XSync(display, False);
    XImage* image = XGetImage(
        display, info.info.x11.window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    bool read = false;
    if (image) {
        pixels.assign(size_t(width) * size_t(height), WindowPixel {});
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                const unsigned long value = XGetPixel(image, column, row);
                WindowPixel& pixel = pixels[size_t(row) * size_t(width) + size_t(column)];
                pixel.red = Channel(value, image->red_mask);
                pixel.green = Channel(value, image->green_mask);
                pixel.blue = Channel(value, image->blue_mask);
            }
        }
        XDestroyImage(image);
        read = true;
    }
    info.info.x11.unlock_func();
    return read;
}

} // namespace

bool ReadWindowPixels(int width, int height, std::vector<WindowPixel>& pixels)
{
    return ReadWindowRect(0, 0, width, height, pixels);
}

bool ReadWindowPixel(int x, int y, WindowPixel& pixel)
{
    std::vector<WindowPixel> pixels;
    if (!ReadWindowRect(x, y, 1, 1, pixels))
        return false;
    pixel = pixels[0];
    return true;
}
