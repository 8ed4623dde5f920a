// tests/support/ppm_picture.h -- plain (P3) PPM pictures, as the scaler
// fixtures recorded with outside tools are kept, read to 0x00RRGGBB pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PpmPicture {
    uint64_t width = 0, height = 0;
    std::vector<uint32_t> pixels; // rows top to bottom
};

// Comment lines are skipped; a file that is no 8-bit P3 picture fails the
// calling test.
PpmPicture ReadPlainPpm(const std::string& path);
