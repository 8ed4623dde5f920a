// tests/support/png_picture.h -- PNG pictures decoded to 8-bit RGB, for the
// golden-frame tests, which compare decoded pixels and never file bytes.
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
