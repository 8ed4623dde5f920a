// The screenshot of a bare-machine run: the last frame the render pipeline
// completed, written with libpng's simplified interface. 8-bit pictures keep
// their palette indexes; 15- and 16-bit colours widen each component by
// repeating its top bits below it (1Fh becomes FFh).
#include <png.h>
#include <vector>

#include "render/render.h"
#include "tools/bare_machine/bare_machine.h"

namespace {

uint8_t Widen(uint32_t value, uint32_t bits)
{
    const uint32_t v = value << (8 - bits);
    return uint8_t(v | (v >> bits));
}

void ToRgb(const RenderFrameView& frame, std::vector<uint8_t>& rgb)
{
    rgb.resize(frame.width * frame.height * 3);
    uint8_t* out = rgb.data();
    for (uint64_t y = 0; y < frame.height; ++y) {
        const uint8_t* line = frame.pixels + y * frame.pitch;
        for (uint64_t x = 0; x < frame.width; ++x, out += 3) {
            if (frame.bits_per_pixel == 32) {
                out[0] = line[4 * x + 2];
                out[1] = line[4 * x + 1];
                out[2] = line[4 * x];
                continue;
            }
            const uint32_t p = uint32_t(line[2 * x]) | uint32_t(line[2 * x + 1]) << 8;
            if (frame.bits_per_pixel == 15) {
                out[0] = Widen((p >> 10) & 0x1F, 5);
                out[1] = Widen((p >> 5) & 0x1F, 5);
            } else {
                out[0] = Widen((p >> 11) & 0x1F, 5);
                out[1] = Widen((p >> 5) & 0x3F, 6);
            }
            out[2] = Widen(p & 0x1F, 5);
        }
    }
}

} // namespace

std::string BARE_WriteScreenshot(const std::string& path)
{
    const RenderFrameView frame = RENDER_LastCompletedFrame();
    if (!frame.pixels)
        return "no frame was completed";
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(frame.width);
    image.height = png_uint_32(frame.height);
    int written = 0;
    if (frame.bits_per_pixel == 8) {
        std::vector<uint8_t> colormap(256 * 3);
        for (int i = 0; i < 256; ++i) {
            colormap[3 * i] = frame.palette[i].red;
            colormap[3 * i + 1] = frame.palette[i].green;
            colormap[3 * i + 2] = frame.palette[i].blue;
        }
        image.format = PNG_FORMAT_RGB_COLORMAP;
        image.colormap_entries = 256;
        written = png_image_write_to_file(
            &image, path.c_str(), 0, frame.pixels, png_int_32(frame.pitch), colormap.data());
    } else {
        std::vector<uint8_t> rgb;
        ToRgb(frame, rgb);
        image.format = PNG_FORMAT_RGB;
        written = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
    }
    if (!written)
        return path + ": " + image.message;
    return "";
}
