/*
 * Copies the file without its comment lines into a text stream, then parses the header and width *
 * height colour triples; a failed expectation does not stop it, so a picture is returned even
 * then.
 */
#include "support/ppm_picture.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

PpmPicture ReadPlainPpm(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] != '#')
            text << line << '\n';
    }
    std::string magic;
    uint32_t maximum = 0;
    PpmPicture p;
    text >> magic >> p.width >> p.height >> maximum;
    EXPECT_EQ(magic, "P3") << path;
    EXPECT_EQ(maximum, 255u) << path;
    for (uint64_t i = 0; i < p.width * p.height; ++i) {
        uint32_t r = 0, g = 0, b = 0;
        text >> r >> g >> b;
        // The triple 0, 128, 255 becomes 0x000080FF.
        p.pixels.push_back(r << 16 | g << 8 | b);
    }
    EXPECT_TRUE(bool(text)) << path;
    return p;
}
