// The launcher's PNG reader for bezel pictures: files written here with libpng
// in every colour type and bit depth (palettes and tRNS, Adam7 interlacing)
// read back as the 8-bit RGBA the PNG specification gives them, and damaged or
// oversized files are refused with their result code.
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/launcher.h"
#include "support/png_picture.h"
#include "support/temp_folder.h"

namespace {

constexpr int GREY = 0, RGB = 2, PALETTE = 3, GREY_ALPHA = 4, RGBA = 6;

int Channels(int color_type)
{
    return color_type == RGB ? 3 : color_type == GREY_ALPHA ? 2 : color_type == RGBA ? 4 : 1;
}

// A picture whose samples follow a formula, so every value of the depth turns up.
PngFileSpec FormulaPicture(uint32_t width, uint32_t height, int color_type, int depth)
{
    PngFileSpec spec;
    spec.width = width;
    spec.height = height;
    spec.color_type = color_type;
    spec.bit_depth = depth;
    const uint32_t range = 1u << depth; // palette pictures: one entry per index
    const int channels = Channels(color_type);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // A large odd step spreads 16-bit samples over both bytes.
                const uint32_t step = depth == 16 ? 4099 : 1;
                spec.samples.push_back(uint16_t(((x * 7 + y * 13 + c * 5) * step) % range));
            }
        }
    }
    if (color_type == PALETTE) {
        for (uint32_t i = 0; i < range; ++i) {
            spec.palette.push_back(uint8_t(i * 37));
            spec.palette.push_back(uint8_t(255 - i * 11));
            spec.palette.push_back(uint8_t(i * 5 + 3));
        }
    }
    return spec;
}

// An 8-bit sample of a grey or colour sample of the picture's depth (PNG
// specification, 13.12: lower depths scale to the full range, 16 bits keep
// their high byte).
uint8_t Eight(uint16_t v, int depth)
{
    if (depth == 16)
        return uint8_t(v >> 8);
    return uint8_t(v * 255 / ((1u << depth) - 1));
}

// What a reader of the PNG specification makes of the picture as RGBA.
std::vector<uint8_t> ExpectedRgba(const PngFileSpec& spec)
{
    std::vector<uint8_t> out;
    const int channels = Channels(spec.color_type);
    const size_t pixels = size_t(spec.width) * spec.height;
    for (size_t p = 0; p < pixels; ++p) {
        const uint16_t* s = &spec.samples[p * channels];
        uint8_t r, g, b, a = 255;
        switch (spec.color_type) {
        case GREY:
            r = g = b = Eight(s[0], spec.bit_depth);
            if (spec.transparent_color && s[0] == spec.transparent[0])
                a = 0;
            break;
        case GREY_ALPHA:
            r = g = b = Eight(s[0], spec.bit_depth);
            a = Eight(s[1], spec.bit_depth);
            break;
        case RGB:
            r = Eight(s[0], spec.bit_depth);
            g = Eight(s[1], spec.bit_depth);
            b = Eight(s[2], spec.bit_depth);
            if (spec.transparent_color && s[0] == spec.transparent[0] && s[1] == spec.transparent[1]
                && s[2] == spec.transparent[2])
                a = 0;
            break;
        case PALETTE:
            r = spec.palette[3 * s[0]];
            g = spec.palette[3 * s[0] + 1];
            b = spec.palette[3 * s[0] + 2];
            // Entries beyond the tRNS chunk are opaque.
            if (s[0] < spec.palette_alpha.size())
                a = spec.palette_alpha[s[0]];
            break;
        default:
            r = Eight(s[0], spec.bit_depth);
            g = Eight(s[1], spec.bit_depth);
            b = Eight(s[2], spec.bit_depth);
            a = Eight(s[3], spec.bit_depth);
            break;
        }
        out.insert(out.end(), {r, g, b, a});
    }
    return out;
}

class LauncherPng : public testing::Test {
protected:
    void SetUp() override { talu_state = TaluState {}; }
    void TearDown() override { talu_state = TaluState {}; }
    TempFolder m_folder;
};

} // namespace

TEST_F(LauncherPng, EveryColourTypeAndDepthReadsAsRgba)
{
    struct Case {
        const char* name;
        int color_type, depth;
        bool interlaced;
        int transparency; // 0 none, 1 palette alpha, 2 a transparent colour
    };
    const Case cases[] = {
        {"grey 1", GREY, 1, false, 0},
        {"grey 2", GREY, 2, false, 0},
        {"grey 4", GREY, 4, false, 0},
        {"grey 8", GREY, 8, false, 0},
        {"grey 16", GREY, 16, false, 0},
        {"grey 2 with a transparent grey", GREY, 2, false, 2},
        {"grey 16 with a transparent grey", GREY, 16, false, 2},
        {"grey and alpha 8", GREY_ALPHA, 8, false, 0},
        {"grey and alpha 16", GREY_ALPHA, 16, false, 0},
        {"RGB 8", RGB, 8, false, 0},
        {"RGB 16", RGB, 16, false, 0},
        {"RGB 8 with a transparent colour", RGB, 8, false, 2},
        {"palette 1", PALETTE, 1, false, 0},
        {"palette 2", PALETTE, 2, false, 0},
        {"palette 4", PALETTE, 4, false, 0},
        {"palette 8", PALETTE, 8, false, 0},
        {"palette 8 with tRNS shorter than the palette", PALETTE, 8, false, 1},
        {"RGBA 8", RGBA, 8, false, 0},
        {"RGBA 16", RGBA, 16, false, 0},
        {"interlaced grey 1", GREY, 1, true, 0},
        {"interlaced palette 4 with tRNS", PALETTE, 4, true, 1},
        {"interlaced RGBA 16", RGBA, 16, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An odd size: partial bytes at the end of packed rows, and Adam7
        // passes that are empty or one pixel wide.
        PngFileSpec spec = FormulaPicture(13, 7, c.color_type, c.depth);
        spec.interlaced = c.interlaced;
        if (c.transparency == 1) {
            for (uint32_t i = 0; i < spec.palette.size() / 3 / 2; ++i)
                spec.palette_alpha.push_back(uint8_t(i * 23));
        } else if (c.transparency == 2) {
            // The colour of pixel 3, so some pixels match it and others do not.
            spec.transparent_color = true;
            const size_t channels = size_t(Channels(c.color_type));
            for (size_t k = 0; k < channels; ++k)
                spec.transparent[k] = spec.samples[3 * channels + k];
        }
        const std::string path = m_folder.File("picture.png");
        ASSERT_EQ(WritePngFile(path, spec), "");
        std::vector<uint8_t> pixels;
        int width = 0, height = 0;
        ASSERT_EQ(TALU_LoadPng(path, pixels, width, height), TALU_PNG_OK);
        EXPECT_EQ(width, 13);
        EXPECT_EQ(height, 7);
        EXPECT_EQ(pixels, ExpectedRgba(spec));
    }
}

TEST_F(LauncherPng, DamagedAndOversizedFilesAreRefused)
{
    const PngFileSpec good = FormulaPicture(16, 16, RGBA, 8);
    const std::string good_path = m_folder.File("good.png");
    ASSERT_EQ(WritePngFile(good_path, good), "");
    const std::string bytes = ReadWholeFile(good_path);

    PngFileSpec huge = FormulaPicture(1, 1, RGBA, 8);
    huge.width = 100000;
    huge.height = 100000;
    huge.header_only = true;
    ASSERT_EQ(WritePngFile(m_folder.File("huge.png"), huge), "");
    PngFileSpec wide = huge;
    wide.width = TALU_PNG_MAX_SIDE + 1;
    wide.height = 1;
    ASSERT_EQ(WritePngFile(m_folder.File("wide.png"), wide), "");
    PngFileSpec widest = FormulaPicture(TALU_PNG_MAX_SIDE, 1, RGBA, 8);
    ASSERT_EQ(WritePngFile(m_folder.File("widest.png"), widest), "");

    m_folder.Write("short.png", bytes.substr(0, 5));
    std::string bad_signature = bytes;
    bad_signature[1] = 'Q';
    m_folder.Write("signature.png", bad_signature);
    m_folder.Write("truncated.png", bytes.substr(0, bytes.size() / 2));
    std::string bad_crc = bytes;
    bad_crc[29] = char(bad_crc[29] ^ 0x40); // inside the IHDR checksum
    m_folder.Write("crc.png", bad_crc);

    struct Case {
        const char* file;
        int result;
        const char* why;
    };
    const Case cases[] = {
        {"missing.png", TALU_PNG_NO_FILE, "no such file"},
        {".", TALU_PNG_NO_FILE, "a folder is no regular file"},
        {"short.png", TALU_PNG_SHORT, "fewer than 8 bytes"},
        {"signature.png", TALU_PNG_NOT_PNG, "not a PNG signature"},
        {"truncated.png", TALU_PNG_BAD_IMAGE, "the file ends inside the image data"},
        {"crc.png", TALU_PNG_BAD_IMAGE, "a damaged header"},
        {"huge.png", TALU_PNG_BAD_IMAGE, "100000 x 100000 is refused before any pixel memory"},
        {"wide.png", TALU_PNG_BAD_IMAGE, "one pixel wider than the largest side"},
        {"widest.png", TALU_PNG_OK, "the largest side itself"},
        {"good.png", TALU_PNG_OK, "the undamaged file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint8_t> pixels = {1, 2, 3};
        int width = -1, height = -1;
        EXPECT_EQ(TALU_LoadPng(m_folder.File(c.file), pixels, width, height), c.result);
        if (c.result != TALU_PNG_OK) {
            // Nothing is handed out from a refused file.
            EXPECT_EQ(pixels, (std::vector<uint8_t> {1, 2, 3}));
            EXPECT_EQ(width, -1);
        } else {
            EXPECT_EQ(pixels.size(), size_t(width) * height * 4);
        }
    }
}

TEST_F(LauncherPng, TheGlTextureLimitCapsTheSides)
{
    ASSERT_EQ(WritePngFile(m_folder.File("64.png"), FormulaPicture(64, 2, RGB, 8)), "");
    ASSERT_EQ(WritePngFile(m_folder.File("65.png"), FormulaPicture(2, 65, RGB, 8)), "");
    talu_state.max_texture_side = 64;
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
    EXPECT_EQ(TALU_LoadPng(m_folder.File("64.png"), pixels, width, height), TALU_PNG_OK);
    EXPECT_EQ(TALU_LoadPng(m_folder.File("65.png"), pixels, width, height), TALU_PNG_BAD_IMAGE);
}
