/*
 * Decodes PNG files to RGB for pixel comparison and writes PNG files from a description. Reading
 * goes through libpng's simplified interface. Writing goes through its classic one: WritePngFile
 * checks the sample count, PackRows lays the samples out as bytes, and WriteWithLibpng sends them
 * to the open file. Both directions report failure as text, in Picture::error or in the returned
 * string.
 */
#include "support/png_picture.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>

Picture ReadPng(const std::string& path)
{
    Picture picture;
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        picture.error = path + ": " + image.message;
        return picture;
    }
    // The format must be chosen after the header is read and before PNG_IMAGE_SIZE, which depends
    // on it: 320 by 200 in RGB needs 192000 bytes.
    image.format = PNG_FORMAT_RGB;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    // When decoding fails here, the size and the buffer stay set, so a caller has to look at error
    // and not at whether rgb is empty.
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr))
        picture.error = path + ": " + image.message;
    return picture;
}

size_t CountDifferingPixels(const Picture& a, const Picture& b, size_t* first)
{
    size_t differing = 0;
    *first = 0;
    // Only the common length is compared; pixels beyond the shorter picture are not counted. A
    // first of 0 also results when nothing differs, so the count must be checked before it is
    // used.
    const size_t size = a.rgb.size() < b.rgb.size() ? a.rgb.size() : b.rgb.size();
    for (size_t i = 0; i + 2 < size; i += 3) {
        if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) {
            if (differing++ == 0)
                *first = i / 3;
        }
    }
    return differing;
}

namespace {

int Channels(int color_type)
{
    switch (color_type) {
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    // Grey and palette pictures both store one sample per pixel.
    default:
        return 1;
    }
}

// Rows packed as the PNG format stores them: samples below 8 bits packed from
// the high bits of each byte down, 16-bit samples big-endian.
std::vector<uint8_t> PackRows(const PngFileSpec& spec, size_t& row_bytes)
{
    const size_t per_row = size_t(spec.width) * Channels(spec.color_type);
    // Each row is rounded up to whole bytes: three 4-bit samples are 12 bits and take 2 bytes.
    row_bytes = (per_row * size_t(spec.bit_depth) + 7) / 8;
    std::vector<uint8_t> rows(row_bytes * spec.height, 0);
    for (uint32_t y = 0; y < spec.height; ++y) {
        uint8_t* row = rows.data() + y * row_bytes;
        for (size_t i = 0; i < per_row; ++i) {
            const uint16_t v = spec.samples[y * per_row + i];
            if (spec.bit_depth == 16) {
                row[2 * i] = uint8_t(v >> 8);
                row[2 * i + 1] = uint8_t(v);
            } else if (spec.bit_depth == 8) {
                row[i] = uint8_t(v);
            } else {
                // At depth 2, sample 5 starts at bit 10, so it goes into byte 1 shifted left by 4.
                // The OR relies on the zeroed buffer and on samples that fit the depth, as a
                // larger one would spill into its neighbour.
                const size_t bit = i * size_t(spec.bit_depth);
                const int shift = 8 - spec.bit_depth - int(bit % 8);
                row[bit / 8] |= uint8_t(v << shift);
            }
        }
    }
    return rows;
}

// No object with a destructor here: libpng's errors return through longjmp.
bool WriteWithLibpng(
    FILE* file, const PngFileSpec& spec, uint8_t* rows, size_t row_bytes, png_bytep* row_pointers)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // A libpng error in any call below jumps back to this test with a nonzero result. The
    // structures are freed here, and the file stays open for the caller to close.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
        spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    const int entries = int(spec.palette.size() / 3);
    for (int i = 0; i < entries && i < 256; ++i)
        palette[i] = {spec.palette[3 * i], spec.palette[3 * i + 1], spec.palette[3 * i + 2]};
    if (entries > 0)
        png_set_PLTE(png, info, palette, entries);
    // Palette alpha takes precedence over a transparent colour. Both, like the palette, must be
    // set before png_write_info, which writes those chunks.
    if (!spec.palette_alpha.empty()) {
        png_set_tRNS(png, info, spec.palette_alpha.data(), int(spec.palette_alpha.size()), nullptr);
    } else if (spec.transparent_color) {
        png_color_16 color {};
        color.gray = spec.transparent[0];
        color.red = spec.transparent[0];
        color.green = spec.transparent[1];
        color.blue = spec.transparent[2];
        png_set_tRNS(png, info, nullptr, 0, &color);
    }
    png_write_info(png, info);
    if (!spec.header_only) {
        for (uint32_t y = 0; y < spec.height; ++y)
            row_pointers[y] = rows + y * row_bytes;
        // png_write_image takes the whole picture and makes the Adam7 passes itself, which is why
        // it needs a pointer to every row.
        png_write_image(png, row_pointers);
        png_write_end(png, nullptr);
    } else {
        // png_write_end is left out on this path because libpng raises an error when no image data
        // has been written.
        png_write_flush(png);
    }
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::string WritePngFile(const std::string& path, const PngFileSpec& spec)
{
    size_t row_bytes = 0;
    // The vectors live here, outside the function that longjmp returns into, so they are destroyed
    // normally after a libpng error.
    std::vector<uint8_t> rows;
    std::vector<png_bytep> row_pointers;
    if (!spec.header_only) {
        // PackRows indexes the samples without a check, so the count must match first: 4 by 2 in
        // RGBA needs 32. A mismatch returns before the file is created.
        const size_t expected = size_t(spec.width) * spec.height * Channels(spec.color_type);
        if (spec.samples.size() != expected)
            return path + ": " + std::to_string(spec.samples.size()) + " samples, "
                + std::to_string(expected) + " wanted";
        rows = PackRows(spec, row_bytes);
        row_pointers.resize(spec.height);
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return path + ": cannot be created";
    const bool written = WriteWithLibpng(file, spec, rows.data(), row_bytes, row_pointers.data());
    std::fclose(file);
    return written ? std::string() : path + ": libpng refused the picture";
}
