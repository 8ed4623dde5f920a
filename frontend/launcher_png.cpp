// The launcher's PNG reader for bezel pictures: any colour type and depth of
// the PNG specification (grey, grey with alpha, RGB, RGBA, palette; 1 to 16
// bits; Adam7 interlaced) becomes 8-bit RGBA, rows top first. Palette entries
// and tRNS colours get their alpha, 16-bit samples keep their high byte,
// pictures without alpha are opaque.
//
// The file comes through the bounded host reader, the decoder reads only from
// that buffer, and each side is capped before any pixel memory is taken, so a
// damaged or hostile picture costs at most its refusal.
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <png.h>

#include "config/host_file.h"
#include "frontend/launcher.h"

namespace {

// A bezel picture of the largest side is 256 MB of pixels; its file is far smaller.
constexpr size_t PICTURE_FILE_LIMIT = size_t(64) << 20;
// Ancillary chunks (text, colour profiles) are skipped, never inflated beyond this.
constexpr png_alloc_size_t CHUNK_MEMORY_LIMIT = 1 << 20;
constexpr size_t SIGNATURE_BYTES = 8;

struct PngSource {
    const std::string& data;
    size_t pos;
    std::vector<uint8_t> pixels;
    std::vector<png_bytep> rows;
    png_uint_32 width = 0, height = 0;
};

void ReadFromBuffer(png_structp png, png_bytep out, size_t count)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->data.size() - source->pos)
        png_error(png, "the file ends inside the picture");
    std::memcpy(out, source->data.data() + source->pos, count);
    source->pos += count;
}

[[noreturn]] void OnError(png_structp png, png_const_charp /*message*/)
{
    png_longjmp(png, 1);
}

void OnWarning(png_structp /*png*/, png_const_charp /*message*/) { }

// Holds no object with a destructor: the decoder's errors return here through
// longjmp. Everything it fills lives in source, outside this frame.
int Decode(png_structp png, png_infop info, PngSource& source, png_uint_32 side_limit)
{
    if (setjmp(png_jmpbuf(png)))
        return TALU_PNG_BAD_IMAGE;
    png_set_read_fn(png, &source, ReadFromBuffer);
    png_set_sig_bytes(png, int(SIGNATURE_BYTES));
    png_set_user_limits(png, side_limit, side_limit);
    png_set_chunk_malloc_max(png, CHUNK_MEMORY_LIMIT);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, color = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &color, &interlace, nullptr, nullptr);
    if (width == 0 || height == 0 || width > side_limit || height > side_limit)
        return TALU_PNG_BAD_IMAGE;

    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (color == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (transparency)
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (!(color & PNG_COLOR_MASK_ALPHA) && !transparency)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const size_t row_bytes = png_get_rowbytes(png, info);
    if (row_bytes != size_t(width) * 4)
        return TALU_PNG_BAD_IMAGE;
    source.pixels.assign(row_bytes * height, 0);
    source.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        source.rows[y] = source.pixels.data() + size_t(y) * row_bytes;
    png_read_image(png, source.rows.data());
    png_read_end(png, nullptr);
    source.width = width;
    source.height = height;
    return TALU_PNG_OK;
}

} // namespace

int TALU_LoadPng(const std::string& path, std::vector<uint8_t>& pixels, int& width, int& height)
{
    std::string data;
    if (HOST_ReadWholeFile(path, PICTURE_FILE_LIMIT, "bezel picture", data) != HostFileRead::Read)
        return TALU_PNG_NO_FILE;
    if (data.size() < SIGNATURE_BYTES)
        return TALU_PNG_SHORT;
    if (png_sig_cmp(reinterpret_cast<png_const_bytep>(data.data()), 0, SIGNATURE_BYTES) != 0)
        return TALU_PNG_NOT_PNG;

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!png)
        return TALU_PNG_NO_DECODER;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return TALU_PNG_NO_INFO;
    }
    // The GL limit counts once a context told it.
    png_uint_32 side_limit = TALU_PNG_MAX_SIDE;
    if (talu_state.max_texture_side > 0)
        side_limit = std::min(side_limit, png_uint_32(talu_state.max_texture_side));
    PngSource source {data, SIGNATURE_BYTES, {}, {}};
    int result;
    try {
        result = Decode(png, info, source, side_limit);
    } catch (const std::bad_alloc&) {
        result = TALU_PNG_BAD_IMAGE;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (result != TALU_PNG_OK)
        return result;
    pixels.swap(source.pixels);
    width = int(source.width);
    height = int(source.height);
    return TALU_PNG_OK;
}
