// AVI video capture through CAPTURE_WriteFrame and CAPTURE_WriteAudio as
// ffmpeg reads the files: streams, sizes, frame counts and key packets, no
// decoder complaint, and pictures that decode to exactly the frames fed in
// (lossless) for every depth and for static, scrolling, noisy and
// palette-changing content; the file's own layout: header fields, chunk
// padding, the index, the rate without sound and a size change.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "config/section.h"
#include "frontend/capture.h"
#include "frontend/capture_internal.h"
#include "machine/init_functions.h"
#include "render/render.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

extern const char* dos_running_program_name;

namespace {

uint32_t Get32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

constexpr int WIDTH = 160, HEIGHT = 100; // the last block row 4 lines tall

// One source frame and the bytes ffmpeg's decode of it must give.
struct Frame {
    std::vector<uint8_t> pixels;
    RenderPaletteEntry palette[256];
};

// Detailed content, so the motion search has something to find.
uint32_t Pattern(int x, int y)
{
    uint32_t v = uint32_t(x * 7 + (y / 3) * 131) ^ uint32_t((x / 5) * 977 + y * y);
    v *= 2654435761u;
    return v ^ (v >> 13);
}

class VideoCapture : public testing::Test {
protected:
    void SetUp() override
    {
        dos_running_program_name = "GAME";
        m_section = std::make_unique<Section_prop>("quarvo");
        m_section->DefinePath("captures", CHANGE_ALWAYS, "capture");
        m_section->HandleLine("captures=" + m_folder.Path());
        testing::internal::CaptureStdout();
        CAPTURE_Startup(m_section.get());
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        testing::internal::CaptureStdout();
        m_section.reset();
        testing::internal::GetCapturedStdout();
        dos_running_program_name = "QUARVO";
        capture_active_flags.store(0);
    }

    // Frame n of the test sequence at the depth: static (0-49), scrolled by 5
    // pixels a frame (50-149), noise (150-199), then static with a palette
    // change at 200 for 8 bits.
    static Frame MakeFrame(int bpp, int n, std::mt19937& noise)
    {
        Frame f;
        const int bytes = bpp == 8 ? 1 : bpp == 32 ? 4 : 2;
        f.pixels.resize(size_t(WIDTH) * HEIGHT * bytes);
        const int shift = n < 50 ? 0 : n < 150 ? (n - 49) * 5 : 500;
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                uint32_t v = (n >= 150 && n < 200) ? uint32_t(noise()) : Pattern(x + shift, y);
                uint8_t* at = f.pixels.data() + (size_t(y) * WIDTH + x) * bytes;
                if (bpp == 15)
                    v &= 0x7FFF;
                if (bpp == 32)
                    v &= 0x00FFFFFF;
                std::memcpy(at, &v, bytes);
            }
        }
        for (int i = 0; i < 256; ++i) {
            const int k = n >= 200 ? 255 - i : i;
            f.palette[i] = {uint8_t(k), uint8_t(k * 7), uint8_t(k * 13), 0};
        }
        return f;
    }
    // What ffmpeg decodes the frame to: rgb24 for 8 bits, the words themselves
    // for 15 and 16, blue-green-red for 32.
    static void AppendDecoded(int bpp, const Frame& f, std::string& out)
    {
        for (int i = 0; i < WIDTH * HEIGHT; ++i) {
            if (bpp == 8) {
                const RenderPaletteEntry& e = f.palette[f.pixels[i]];
                out += char(e.red);
                out += char(e.green);
                out += char(e.blue);
            } else if (bpp == 32) {
                out.append(reinterpret_cast<const char*>(&f.pixels[4 * i]), 3);
            } else {
                out.append(reinterpret_cast<const char*>(&f.pixels[2 * i]), 2);
            }
        }
    }
    static void Feed(int bpp, const Frame& f, float fps = 60.0f, uint32_t flags = 0,
        int width = WIDTH, int height = HEIGHT)
    {
        const int bytes = bpp == 8 ? 1 : bpp == 32 ? 4 : 2;
        CAPTURE_WriteFrame(uint64_t(width), uint64_t(height), uint64_t(bpp),
            uint64_t(width * bytes), flags, fps, f.pixels.data(), f.palette);
    }
    // The sound of one 60 Hz frame: 735 frames in ticks of 44 and 45.
    void FeedSound()
    {
        uint32_t done = 0;
        while (done < 735) {
            const uint32_t count = std::min<uint32_t>(735 - done, done % 90 == 0 ? 45 : 44);
            std::vector<int16_t> frames;
            for (uint32_t i = 0; i < count; ++i, ++m_sound_frame) {
                const int left = int(m_sound_frame % 512) * 16 - 4096;
                frames.push_back(int16_t(left));
                frames.push_back(int16_t(-left));
            }
            CAPTURE_WriteAudio(44100, count, frames.data());
            done += count;
        }
    }
    std::string Capture(const std::function<void()>& feed)
    {
        testing::internal::CaptureStdout();
        CAPTURE_VideoKey(true);
        feed();
        CAPTURE_VideoKey(true);
        return testing::internal::GetCapturedStdout();
    }

    TempFolder m_folder;
    std::unique_ptr<Section_prop> m_section;
    uint32_t m_sound_frame = 0;
};

TEST_F(VideoCapture, EveryDepthDecodesLosslesslyInFfmpeg)
{
    for (const int bpp : {8, 15, 16, 32}) {
        SCOPED_TRACE("bpp " + std::to_string(bpp));
        std::mt19937 noise(bpp);
        std::string expected;
        const std::string log = Capture([&] {
            for (int n = 0; n < 301; ++n) {
                const Frame f = MakeFrame(bpp, n, noise);
                AppendDecoded(bpp, f, expected);
                FeedSound();
                Feed(bpp, f);
            }
        });
        const std::string name = "game_00"
            + std::to_string(bpp == 8 ? 0
                    : bpp == 15       ? 1
                    : bpp == 16       ? 2
                                      : 3)
            + ".avi";
        const std::string path = m_folder.File(name);
        EXPECT_EQ(log, "Capturing Video to " + path + "\nStopped capturing video.\n");

        const CommandRun probe = RunCommand(
            "ffprobe -v error -show_entries "
            "stream=codec_name,width,height,nb_frames,channels,sample_rate,sample_fmt -of compact '"
            + path + "' 2>&1");
        EXPECT_NE(
            probe.out.find("codec_name=zmbv|width=160|height=100|nb_frames=301"), std::string::npos)
            << probe.out;
        EXPECT_NE(
            probe.out.find("codec_name=pcm_s16le|sample_fmt=s16|sample_rate=44100|channels=2"),
            std::string::npos)
            << probe.out;
        const CommandRun keys = RunCommand("ffprobe -v error -select_streams v -show_entries "
                                           "packet=flags -of csv '"
            + path + "' 2>&1 | grep -n K");
        EXPECT_EQ(keys.out, "1:packet,K_\n301:packet,K_\n");
        const CommandRun check = RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1");
        EXPECT_EQ(check.status, 0);
        EXPECT_EQ(check.out, "");

        const char* format = bpp == 8 ? "rgb24"
            : bpp == 15               ? "rgb555le"
            : bpp == 16               ? "rgb565le"
                                      : "bgr24";
        const CommandRun decode = RunCommand("ffmpeg -v error -i '" + path
            + "' -map 0:v -f rawvideo -pix_fmt " + format + " - 2>/dev/null");
        ASSERT_EQ(decode.out.size(), expected.size());
        EXPECT_TRUE(decode.out == expected) << "the decoded pictures differ from the fed ones";
        const CommandRun sound
            = RunCommand("ffmpeg -v error -i '" + path + "' -map 0:a -f s16le - 2>/dev/null");
        // The sound before the first frame came while no file existed: dropped.
        EXPECT_EQ(sound.out.size(), size_t(300) * 735 * 4);
    }
}

TEST_F(VideoCapture, FileLayoutIndexAndPadding)
{
    std::mt19937 noise(1);
    // No sound in the whole run: the audio rate is 1, no 01wb chunk.
    Capture([&] {
        for (int n = 0; n < 3; ++n)
            Feed(8, MakeFrame(8, n * 80, noise), 70.0f);
    });
    const std::string file = ReadWholeFile(m_folder.File("game_000.avi"));
    ASSERT_GT(file.size(), 500u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(Get32(file, 4), file.size() - 8);
    EXPECT_EQ(file.substr(8, 4), "AVI ");
    EXPECT_EQ(Get32(file, 32), uint32_t(1000000.0f / 70.0f));
    EXPECT_EQ(Get32(file, 44), 0x110u);
    EXPECT_EQ(Get32(file, 48), 3u);
    EXPECT_EQ(Get32(file, 64), uint32_t(WIDTH));
    EXPECT_EQ(Get32(file, 68), uint32_t(HEIGHT));
    EXPECT_EQ(file.substr(108, 8), "vidsZMBV");
    EXPECT_EQ(Get32(file, 132), uint32_t(70.0f * 1000000.0f));
    EXPECT_EQ(file.substr(232, 4), "auds");
    EXPECT_EQ(Get32(file, 256), 4u); // sample rate 1
    EXPECT_EQ(Get32(file, 264), 0u);
    EXPECT_EQ(Get32(file, 300), 1u);
    EXPECT_EQ(file.substr(312, 4), "JUNK");
    EXPECT_EQ(file.substr(496, 4), "movi");
    const uint32_t movi = Get32(file, 492) - 4;

    // Walk the chunks: each takes an even number of bytes, and the index says
    // where each starts (from "movi") and its size without the fill byte.
    const size_t index_at = 500 + movi;
    ASSERT_EQ(file.substr(index_at, 4), "idx1");
    ASSERT_EQ(Get32(file, index_at + 4), 3u * 16);
    ASSERT_EQ(file.size(), index_at + 8 + 3 * 16);
    size_t at = 500;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const size_t entry = index_at + 8 + 16 * size_t(i);
        EXPECT_EQ(file.substr(at, 4), "00dc");
        EXPECT_EQ(file.substr(entry, 4), "00dc");
        EXPECT_EQ(Get32(file, entry + 4), i == 0 ? 0x10u : 0u);
        EXPECT_EQ(Get32(file, entry + 8), at - 496);
        const uint32_t size = Get32(file, at + 4);
        EXPECT_EQ(Get32(file, entry + 12), size);
        at += 8 + size + (size & 1);
    }
    EXPECT_EQ(at, index_at);
}

TEST_F(VideoCapture, SizeChangeOpensTheNextFileAndKeyTwiceMakesNone)
{
    std::mt19937 noise(2);
    const std::string log = Capture([&] {
        const Frame small = MakeFrame(8, 0, noise);
        Feed(8, small);
        Feed(8, small);
        Frame large;
        large.pixels.assign(320 * 200, 5);
        std::memcpy(large.palette, small.palette, sizeof(large.palette));
        Feed(8, large, 60.0f, 0, 320, 200);
    });
    EXPECT_EQ(log,
        "Capturing Video to " + m_folder.File("game_000.avi") + "\nCapturing Video to "
            + m_folder.File("game_001.avi") + "\nStopped capturing video.\n");
    const CommandRun first = RunCommand("ffprobe -v error -select_streams v -show_entries "
                                        "stream=width,height,nb_frames -of csv '"
        + m_folder.File("game_000.avi") + "' 2>&1");
    EXPECT_EQ(first.out, "stream,160,100,2\n");
    const CommandRun second = RunCommand("ffprobe -v error -select_streams v -show_entries "
                                         "stream=width,height,nb_frames -of csv '"
        + m_folder.File("game_001.avi") + "' 2>&1");
    EXPECT_EQ(second.out, "stream,320,200,1\n");

    // Pressed twice before any frame: logged, no file.
    const std::string twice = Capture([] {});
    EXPECT_EQ(twice, "Stopped capturing video.\n");
    EXPECT_EQ(RunCommand("ls '" + m_folder.Path() + "'").out, "game_000.avi\ngame_001.avi\n");
}

// Before a file would pass the limit (1 GiB, lowered here) it is finished and
// the capture goes on in the next file, starting with a key frame: every file
// plays, none passes the limit, and together they hold every picture and
// every sound frame that was fed.
TEST_F(VideoCapture, ContinuesInTheNextFileAtTheSizeLimit)
{
    const CaptureFileLimits saved = capture_file_limits;
    capture_file_limits.video_file_bytes = 400000;
    std::mt19937 noise(4);
    std::string expected;
    const std::string log = Capture([&] {
        for (int n = 0; n < 301; ++n) {
            const Frame f = MakeFrame(8, n, noise);
            AppendDecoded(8, f, expected);
            FeedSound();
            Feed(8, f);
        }
    });
    capture_file_limits = saved;

    std::string decoded;
    std::string sound;
    int files = 0;
    int frames = 0;
    for (;; ++files) {
        const std::string path = m_folder.File("game_00" + std::to_string(files) + ".avi");
        if (RunCommand("test -e '" + path + "'").status != 0)
            break;
        SCOPED_TRACE(path);
        EXPECT_NE(log.find("Capturing Video to " + path + "\n"), std::string::npos) << log;
        EXPECT_LE(ReadWholeFile(path).size(), 400000u);
        const CommandRun check = RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1");
        EXPECT_EQ(check.status, 0);
        EXPECT_EQ(check.out, "");
        const CommandRun keys = RunCommand("ffprobe -v error -select_streams v -show_entries "
                                           "packet=flags -of csv '"
            + path + "' 2>&1 | head -1");
        EXPECT_EQ(keys.out, "packet,K_\n") << "a file starts with a key frame";
        const CommandRun count = RunCommand("ffprobe -v error -select_streams v -show_entries "
                                            "stream=nb_frames -of csv=p=0 '"
            + path + "' 2>&1");
        frames += std::atoi(count.out.c_str());
        decoded += RunCommand(
            "ffmpeg -v error -i '" + path + "' -map 0:v -f rawvideo -pix_fmt rgb24 - 2>/dev/null")
                       .out;
        sound
            += RunCommand("ffmpeg -v error -i '" + path + "' -map 0:a -f s16le - 2>/dev/null").out;
    }
    EXPECT_GE(files, 3) << log;
    EXPECT_EQ(frames, 301);
    ASSERT_EQ(decoded.size(), expected.size());
    EXPECT_TRUE(decoded == expected) << "the decoded pictures differ from the fed ones";
    // Only the sound before the first frame had no file to go to.
    ASSERT_EQ(sound.size(), size_t(300) * 735 * 4);
    for (size_t i = 0; i < sound.size() / 4; i += 97) {
        int16_t left = 0;
        std::memcpy(&left, sound.data() + 4 * i, 2);
        ASSERT_EQ(left, int16_t(int((i + 735) % 512) * 16 - 4096)) << "sound frame " << i;
    }
}

TEST_F(VideoCapture, DoubledWidthIsStoredTwiceAsWide)
{
    std::mt19937 noise(3);
    const Frame f = MakeFrame(16, 0, noise);
    Capture([&] { Feed(16, f, 60.0f, CAPFRAME_DOUBLE_WIDTH | CAPFRAME_DOUBLE_HEIGHT); });
    const CommandRun decode = RunCommand("ffmpeg -v error -i '" + m_folder.File("game_000.avi")
        + "' -f rawvideo -pix_fmt rgb565le - 2>/dev/null");
    ASSERT_EQ(decode.out.size(), size_t(WIDTH) * HEIGHT * 8);
    for (int y = 0; y < 2 * HEIGHT; y += 37)
        for (int x = 0; x < 2 * WIDTH; x += 13)
            ASSERT_EQ(std::memcmp(decode.out.data() + (y * 2 * WIDTH + x) * 2,
                          f.pixels.data() + ((y / 2) * WIDTH + x / 2) * 2, 2),
                0)
                << x << "," << y;
}

} // namespace
