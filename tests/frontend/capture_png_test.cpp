// Screenshots through CAPTURE_WriteFrame as other tools read them: pngcheck
// accepts the file and shows its colour type, palette and "Software" text, and
// ffmpeg's decode gives the expected colours for every depth and doubling.
#include <cstdlib>
#include <dirent.h>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/capture.h"
#include "render/render.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// A folder that cannot be opened gives an empty list, which Shoot treats like a missing
// screenshot. The order is whatever readdir returns, so callers should not rely on it.
std::vector<std::string> FolderFiles(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name).ends_with(".png"))
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// Needs no configuration section: an environment variable points the screenshots at the fixture's
// own folder, and each picture is asked for by setting the request flag directly.
class CapturePng : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("TALU_SCREENSHOTS_DIR", m_folder.Path().c_str(), 1);
        // Red equals the index, so no two entries share a colour and a wrong index shows. Blue
        // wraps at 256: entry 128 has 384 - 256 = 128. The fourth byte is filler that must not
        // reach the picture.
        for (int i = 0; i < 256; ++i)
            m_palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 0xEE};
    }
    void TearDown() override
    {
        unsetenv("TALU_SCREENSHOTS_DIR");
        capture_active_flags.store(0);
    }
    // One requested screenshot of the frame; the path of the file it gave.
    std::string Shoot(uint64_t width, uint64_t height, uint64_t bpp, uint64_t pitch, uint32_t flags,
        const std::vector<uint8_t>& pixels)
    {
        // Replaces the whole flag word, so a request left over from a refused frame does not
        // matter to the next call.
        capture_active_flags.store(CAPTURE_IMAGE);
        testing::internal::CaptureStdout();
        CAPTURE_WriteFrame(width, height, bpp, pitch, flags, 70.0f, pixels.data(), m_palette);
        testing::internal::GetCapturedStdout();
        const std::vector<std::string> files = FolderFiles(m_folder.Path());
        // No file and several files both give an empty path, so a caller testing for emptiness
        // sees either as a failure.
        if (files.size() != 1)
            return "";
        const std::string path = m_folder.File(files[0]);
        // The new ending hides the file from FolderFiles, so the next call in the same folder
        // finds just its own picture. A later screenshot with the same name replaces this one, so
        // a path should be used before the next call.
        std::rename(path.c_str(), (path + ".done").c_str());
        return path + ".done";
    }

    TempFolder m_folder;
    RenderPaletteEntry m_palette[256];
};

// A 4 x 2 frame per depth: the source pixels and the colours they show.
struct DepthCase {
    uint64_t bpp;
    std::vector<uint8_t> pixels; // row 0 then row 1, no padding
    std::vector<Rgb> colours;    // of the same 8 pixels
};

// Puts the low byte first, the order of 15 and 16 bit pixels in the frame: 0x7C00 becomes 00 7C.
std::vector<uint8_t> Words(std::initializer_list<uint16_t> values)
{
    std::vector<uint8_t> bytes;
    for (const uint16_t v : values) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    return bytes;
}

const std::vector<DepthCase>& DepthCases()
{
    // Short channels widen by repeating their top bits below: 5-bit 20 becomes 160 + 5 = 165, and
    // 6-bit green 32 becomes 128 + 2 = 130, which is why 0x8410 is not quite grey. In 32-bit
    // pixels the order is blue, green, red, and the fourth byte is ignored, hence its varied
    // values.
    static const std::vector<DepthCase> cases = {
        {8, {0, 1, 2, 255, 128, 64, 85, 7},
            {{0, 255, 0}, {1, 254, 3}, {2, 253, 6}, {255, 0, 253}, {128, 127, 128}, {64, 191, 192},
                {85, 170, 255}, {7, 248, 21}}},
        {15, Words({0x7FFF, 0x001F, 0x03E0, 0x7C00, 0x4210, 0x0000, 0x0421, 0x5294}),
            {{255, 255, 255}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {132, 132, 132}, {0, 0, 0},
                {8, 8, 8}, {165, 165, 165}}},
        {16, Words({0xFFFF, 0x001F, 0x07E0, 0xF800, 0x8410, 0x0000, 0x0821, 0x0020}),
            {{255, 255, 255}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {132, 130, 132}, {0, 0, 0},
                {8, 4, 8}, {0, 4, 0}}},
        {32,
            {0x10, 0x20, 0x30, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x55, 0x00, 0x00,
                0xFF, 0xAA, 0x01, 0x02, 0x03, 0x04, 0x80, 0x80, 0x80, 0x80, 0xFE, 0xFD, 0xFC, 0, 0,
                0, 0, 0},
            {{0x30, 0x20, 0x10}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {3, 2, 1}, {128, 128, 128},
                {0xFC, 0xFD, 0xFE}, {0, 0, 0}}},
    };
    return cases;
}

TEST_F(CapturePng, EveryDepthAndDoublingDecodesToItsColours)
{
    for (const DepthCase& c : DepthCases()) {
        for (const uint32_t flags : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE("bpp " + std::to_string(c.bpp) + ", flags " + std::to_string(flags));
            const uint64_t bytes_per_pixel = c.bpp == 8 ? 1 : c.bpp == 32 ? 4 : 2;
            // A pitch wider than the line: the padding must not show.
            const uint64_t pitch = 4 * bytes_per_pixel + 3;
            // The three extra bytes per row keep the value 0x5A. A reader that took the pitch for
            // the line width would show them and shift the second row.
            std::vector<uint8_t> source(pitch * 2, 0x5A);
            for (int y = 0; y < 2; ++y)
                std::copy_n(c.pixels.begin() + y * 4 * bytes_per_pixel, 4 * bytes_per_pixel,
                    source.begin() + y * pitch);
            const std::string path = Shoot(4, 2, c.bpp, pitch, flags, source);
            ASSERT_FALSE(path.empty());
            EXPECT_EQ(capture_active_flags.load() & CAPTURE_IMAGE, 0u);

            const CommandRun check = RunCommand("pngcheck -vt '" + path + "' 2>&1");
            EXPECT_EQ(check.status, 0) << check.out;
            EXPECT_NE(check.out.find("No errors detected"), std::string::npos) << check.out;
            EXPECT_NE(check.out.find("keyword: Software\n    Quarvo SVN\n"), std::string::npos)
                << check.out;
            if (c.bpp == 8) {
                EXPECT_NE(check.out.find("8-bit palette"), std::string::npos) << check.out;
                // The palette is written whole although the frame uses eight of its entries.
                EXPECT_NE(check.out.find("256 palette entries"), std::string::npos) << check.out;
            } else {
                EXPECT_NE(check.out.find("24-bit RGB"), std::string::npos) << check.out;
            }

            const int width = (flags & CAPFRAME_DOUBLE_WIDTH) ? 8 : 4;
            const int height = (flags & CAPFRAME_DOUBLE_HEIGHT) ? 4 : 2;
            EXPECT_NE(check.out.find(std::to_string(width) + " x " + std::to_string(height)),
                std::string::npos)
                << check.out;
            const CommandRun decode = RunCommand(
                "ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
            ASSERT_EQ(decode.status, 0);
            // Checked with ASSERT because the loops below index the decoded bytes through a raw
            // pointer.
            ASSERT_EQ(decode.out.size(), size_t(width * height * 3));
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    // Integer halving maps each pair of output columns to one source column: x = 4
                    // and x = 5 both show source pixel 2. Rows work the same way.
                    const int sx = (flags & CAPFRAME_DOUBLE_WIDTH) ? x / 2 : x;
                    const int sy = (flags & CAPFRAME_DOUBLE_HEIGHT) ? y / 2 : y;
                    const Rgb& want = c.colours[sy * 4 + sx];
                    const auto* got
                        = reinterpret_cast<const uint8_t*>(decode.out.data()) + (y * width + x) * 3;
                    EXPECT_EQ((Rgb {got[0], got[1], got[2]}), want) << "pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(CapturePng, TooLargeFrameIsRefusedAndTheRequestStays)
{
    struct Case {
        uint64_t width, height;
        uint32_t flags;
        bool written;
    };
    // The size after doubling decides: 641 becomes 1282 and is refused, while 640 becomes 1280 and
    // is written. 1281 fails without doubling, and 513 rows become 1026.
    const Case cases[] = {
        {641, 10, CAPFRAME_DOUBLE_WIDTH, false},
        {320, 513, CAPFRAME_DOUBLE_HEIGHT, false},
        {1281, 10, 0, false},
        {640, 10, CAPFRAME_DOUBLE_WIDTH, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // Rows are packed here, as the pitch passed below equals the width, and one byte per pixel
        // makes the vector exactly the size of the frame.
        const std::vector<uint8_t> pixels(c.width * c.height, 3);
        const std::string path = Shoot(c.width, c.height, 8, c.width, c.flags, pixels);
        EXPECT_EQ(!path.empty(), c.written);
        // A written picture uses up the request, while a refused one leaves it set, so a later
        // frame that fits can still answer it.
        EXPECT_EQ((capture_active_flags.load() & CAPTURE_IMAGE) != 0, !c.written);
    }
}

} // namespace
