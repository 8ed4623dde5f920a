// The project's PNG writer, for screenshots and the bare machine's pictures:
// 8-bit frames become palette pictures (colour type 3, 256 PLTE entries), all
// other depths RGB (colour type 2); 8 bits per sample, no interlacing. 15- and
// 16-bit colours widen each component by repeating its top bits below it
// (1Fh becomes FFh), which is v * 33 >> 2 for five bits and v * 65 >> 4 for six.
#include <csetjmp>
#include <new>
#include <png.h>
#include <vector>

#include "frontend/capture.h"
#include "render/render.h"

namespace {

// Turns one captured picture into a PNG stream on a file the caller has opened and still has to
// close. CAPTURE_WritePng checks the picture, allocates the row and palette, creates libpng's
// structures and hands them to Encode, which writes the header and then each row as BuildRow fills
// it. PngTarget carries the buffers through that path and is also libpng's error pointer, so
// OnError can leave its message there before jumping back into Encode. The outcome comes back as
// text, empty on success.
struct PngTarget {
    const CapturePicture& picture;
    std::vector<uint8_t> row; // one output row
    std::vector<png_color> palette;
    std::string error;
};

[[noreturn]] void OnError(png_structp png, png_const_charp message)
{
    auto* target = static_cast<PngTarget*>(png_get_error_ptr(png));
    target->error = message ? message : "libpng error";
    // libpng requires that an error handler never returns; the value 1 makes setjmp in Encode
    // return non-zero.
    png_longjmp(png, 1);
}

void OnWarning(png_structp /*png*/, png_const_charp /*message*/) { }

uint8_t Widen5(uint32_t v)
{
    // For example 10h gives 16 * 33 = 528, shifted to 132 (84h): the five bits 10000 followed by
    // their top three, 100.
    return uint8_t((v & 0x1F) * 33 >> 2);
}

uint8_t Widen6(uint32_t v)
{
    return uint8_t((v & 0x3F) * 65 >> 4);
}

// One output row from one source line, blue first (the writer swaps to RGB).
void BuildRow(const CapturePicture& p, const uint8_t* line, uint8_t* out)
{
    // The caller's row must hold width * repeat pixels, of one byte each at 8 bits and three
    // otherwise.
    const int repeat = (p.flags & CAPFRAME_DOUBLE_WIDTH) ? 2 : 1;
    for (uint64_t x = 0; x < p.width; ++x) {
        uint8_t bytes[3];
        size_t count = 3;
        if (p.bpp == 8) {
            bytes[0] = line[x];
            count = 1;
        } else if (p.bpp == 32) {
            bytes[0] = line[4 * x];
            bytes[1] = line[4 * x + 1];
            bytes[2] = line[4 * x + 2];
        } else {
            // Pixels are little-endian with blue in the lowest bits. At 16 bits green has six
            // bits, so red starts at bit 11 instead of 10: F800h becomes 0, 0, FFh.
            const uint32_t v = uint32_t(line[2 * x]) | uint32_t(line[2 * x + 1]) << 8;
            bytes[0] = Widen5(v);
            if (p.bpp == 15) {
                bytes[1] = Widen5(v >> 5);
                bytes[2] = Widen5(v >> 10);
            } else {
                bytes[1] = Widen6(v >> 5);
                bytes[2] = Widen5(v >> 11);
            }
        }
        for (int r = 0; r < repeat; ++r)
            for (size_t i = 0; i < count; ++i)
                *out++ = bytes[i];
    }
}

// Holds no object with a destructor: libpng's errors return here through longjmp.
bool Encode(png_structp png, png_infop info, PngTarget& target, FILE* file)
{
    // Has to be armed before the libpng calls below, since an error in one of them jumps back here
    // and ends as false.
    if (setjmp(png_jmpbuf(png)))
        return false;
    const CapturePicture& p = target.picture;
    const auto width = png_uint_32(p.OutputWidth());
    const auto height = png_uint_32(p.OutputHeight());
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_compression_mem_level(png, 8);
    png_set_compression_strategy(png, 0);
    png_set_compression_window_bits(png, 15);
    png_set_compression_method(png, 8);
    png_set_compression_buffer_size(png, 8192);
    if (p.bpp == 8) {
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, target.palette.data(), 256);
    } else {
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    }
    png_text text {};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<png_charp>("Software");
    text.text = const_cast<png_charp>("Quarvo SVN");
    png_set_text(png, info, &text, 1);
    png_write_info(png, info);
    // Affects only the row data that follows; the palette entries are already in red, green, blue
    // order, and 8-bit rows are indices.
    if (p.bpp != 8)
        png_set_bgr(png);
    for (png_uint_32 y = 0; y < height; ++y) {
        const uint64_t source_y = (p.flags & CAPFRAME_DOUBLE_HEIGHT) ? y / 2 : y;
        BuildRow(p, p.pixels + p.pitch * source_y, target.row.data());
        png_write_row(png, target.row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

} // namespace

std::string CAPTURE_WritePng(FILE* file, const CapturePicture& picture)
{
    if (!file)
        return "no file";
    if (!picture.pixels || picture.width == 0 || picture.height == 0)
        return "no picture";
    if (picture.bpp != 8 && picture.bpp != 15 && picture.bpp != 16 && picture.bpp != 32)
        return "unsupported depth";
    if (picture.bpp == 8 && !picture.palette)
        return "no palette";
    // The buffers belong to this frame, outside Encode, so a longjmp skips no destructor and they
    // are freed on return. They are sized before libpng starts, which leaves nothing to allocate
    // per row.
    PngTarget target {picture, {}, {}, {}};
    try {
        target.row.assign(picture.OutputWidth() * (picture.bpp == 8 ? 1 : 3), 0);
        if (picture.bpp == 8) {
            target.palette.resize(256);
            for (int i = 0; i < 256; ++i)
                target.palette[i]
                    = {picture.palette[i].red, picture.palette[i].green, picture.palette[i].blue};
        }
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, OnError, OnWarning);
    if (!png)
        return "libpng's write structure could not be created";
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return "libpng's information structure could not be created";
    }
    const bool written = Encode(png, info, target, file);
    // Reached after success and failure alike, so both structures are released before the result
    // is looked at.
    png_destroy_write_struct(&png, &info);
    if (!written)
        return target.error.empty() ? std::string("libpng error") : target.error;
    // Flushing brings out write errors still hidden in the stdio buffer, such as a full disk,
    // while they can still be reported.
    if (std::fflush(file) != 0 || std::ferror(file))
        return "the file could not be written";
    return "";
}
