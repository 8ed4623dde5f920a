// tests/support/png_picture.h -- PNG pictures decoded to 8-bit RGB, for the
// golden-frame tests, which compare decoded pixels and never file bytes; and
// PNG files of any colour type and depth written with libpng, for tests of
// what reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb; // three bytes per pixel, rows top to bottom
    std::string error;        // empty when the file was read
};

Picture ReadPng(const std::string& path);

// Pixels that differ between two pictures of the same size; `first` gets the
// index of the first one.
size_t CountDifferingPixels(const Picture& a, const Picture& b, size_t* first);

// A PNG file as a test writes it. Colour types as the PNG specification
// numbers them: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA.
struct PngFileSpec {
    uint32_t width = 0, height = 0;
    int color_type = 6;
    int bit_depth = 8;
    bool interlaced = false; // Adam7
    // Samples of each pixel in channel order, rows top first, each as the bit
    // depth holds it (a palette index for palette pictures).
    std::vector<uint16_t> samples;
    std::vector<uint8_t> palette;        // red, green, blue per entry
    std::vector<uint8_t> palette_alpha;  // tRNS of a palette picture
    bool transparent_color = false;      // tRNS of a grey or RGB picture
    uint16_t transparent[3] = {0, 0, 0}; // its grey (first) or red, green, blue
    bool header_only = false;            // stop after the header: no image data
};

// Writes the file; the result names the problem, empty on success.
std::string WritePngFile(const std::string& path, const PngFileSpec& spec);
