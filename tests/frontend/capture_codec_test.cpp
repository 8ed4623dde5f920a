// The motion-block codec's decoder on files ffmpeg encoded (every format its
// encoder writes), compared with ffmpeg's own decode; damaged frames refused
// and vectors far outside the picture reading zeros; the worst-case output
// size against zlib's bound.
#include "frontend/capture_codec.h"

#include <cstring>
#include <vector>
#include <zlib.h>

#include <gtest/gtest.h>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace {

// The memcpy allows any alignment and reads in host byte order, which matches the file's
// little-endian sizes on a little-endian machine. The caller must make sure that four bytes exist
// at the offset.
uint32_t Get32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The data of every "00dc" chunk of the AVI file's movi list, in order.
std::vector<std::string> VideoChunks(const std::string& file)
{
    std::vector<std::string> chunks;
    const size_t movi = file.find("movi");
    if (movi == std::string::npos)
        return chunks;
    // Skips the list's type code, so the walk begins at the first chunk header: four bytes of id,
    // then four of size.
    size_t at = movi + 4;
    while (at + 8 <= file.size()) {
        const std::string id = file.substr(at, 4);
        const uint32_t size = Get32(file, at + 4);
        // The index ends the picture data, and a chunk whose stated size runs past the end of the
        // file is dropped rather than cut short.
        if (id == "idx1" || at + 8 + size > file.size())
            break;
        if (id == "00dc")
            chunks.push_back(file.substr(at + 8, size));
        // RIFF chunks start on even offsets and the size leaves out the pad byte: a chunk of 5
        // bytes advances 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// The decoder's bottom-up, row-padded picture as top-down rows without padding.
std::string TopDown(const MotionBlockCodec& codec)
{
    const int w = codec.Width(), h = codec.Height();
    // Adding w % 4 bytes rounds a row up to a multiple of four, since 3w + w is one. Width 97
    // gives 291 + 1 = 292.
    const size_t row = size_t(w) * 3 + size_t(w % 4);
    std::vector<uint8_t> picture(row * size_t(h));
    codec.OutputBottomUp24(picture.data());
    std::string out;
    for (int y = h - 1; y >= 0; --y)
        out.append(reinterpret_cast<const char*>(picture.data()) + row * size_t(y), size_t(w) * 3);
    return out;
}

TEST(CaptureCodec, DecodesFfmpegFilesAsFfmpegDoes)
{
    for (const char* format : {"pal8", "rgb555le", "rgb565le", "bgr0"}) {
        SCOPED_TRACE(format);
        TempFolder folder;
        const std::string path = folder.File("in.avi");
        // An odd size: partial blocks and row padding; 40 frames: moving content.
        const CommandRun made = RunCommand(
            "ffmpeg -v error -f lavfi -i testsrc=size=97x61:rate=10 -frames:v 40 -c:v zmbv "
            "-pix_fmt "
            + std::string(format) + " '" + path + "' 2>&1");
        ASSERT_EQ(made.status, 0) << made.out;
        // Unlike the encoding run, stderr is discarded here, because the output is the raw pixels
        // themselves and a mixed-in message would shift them.
        const CommandRun reference = RunCommand(
            "ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt bgr24 - 2>/dev/null");
        const std::vector<std::string> chunks = VideoChunks(ReadWholeFile(path));
        ASSERT_EQ(chunks.size(), 40u);
        ASSERT_EQ(reference.out.size(), 40u * 97 * 61 * 3);

        // One decoder takes the whole file in order, since a delta frame builds on the picture and
        // the zlib state left by the frames before it. That is why a failed decode ends the test
        // at once.
        MotionBlockCodec codec;
        ASSERT_TRUE(codec.SetupDecompress(97, 61));
        for (size_t i = 0; i < chunks.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            ASSERT_TRUE(codec.DecodeFrame(
                reinterpret_cast<const uint8_t*>(chunks[i].data()), int(chunks[i].size())));
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing two binary pictures of
            // 17751 bytes; the trace names the frame.
            EXPECT_TRUE(TopDown(codec) == reference.out.substr(i * 97 * 61 * 3, 97 * 61 * 3));
        }
    }
}

// Frames built by hand over one deflate stream, as an encoder continues it.
class HandMadeFrames {
public:
    HandMadeFrames() { deflateInit(&m_stream, 4); }
    ~HandMadeFrames() { deflateEnd(&m_stream); }
    // The deflate state lives on between calls, so frames of one object must be decoded in the
    // order they were made, starting with its key frame.
    std::string Frame(const std::string& head, const std::string& data)
    {
        std::vector<uint8_t> out(data.size() * 2 + 64);
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        m_stream.avail_in = uInt(data.size());
        m_stream.next_out = out.data();
        m_stream.avail_out = uInt(out.size());
        // A sync flush pushes out all pending input and ends on a byte boundary without closing
        // the stream. The frame can be decoded at once and the next one continues from it.
        deflate(&m_stream, Z_SYNC_FLUSH);
        return head
            + std::string(reinterpret_cast<char*>(out.data()), out.size() - m_stream.avail_out);
    }

private:
    z_stream m_stream {};
};

bool Decode(MotionBlockCodec& codec, const std::string& frame)
{
    return codec.DecodeFrame(reinterpret_cast<const uint8_t*>(frame.data()), int(frame.size()));
}

// A 32 x 32 palette picture of 2 x 2 blocks: palette i is grey i, pixel
// values 1 + (x + y) % 200, never 0.
std::string KeyData()
{
    std::string data;
    for (int i = 0; i < 256; ++i)
        data += std::string(3, char(i));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            data += char(1 + (x + y) % 200);
    return data;
}

// The first byte marks a key frame, the fifth is the format and the last two are the block size,
// 16 x 16. The explicit length is needed because of the embedded zero byte.
const std::string KEY_HEAD("\x01\x00\x01\x01\x04\x10\x10", 7);

TEST(CaptureCodec, FarVectorsReadZerosAndDamagedFramesAreRefused)
{
    { // vectors (63, 63) and (-64, -64) lead wholly outside; (-3, 0) partly
        MotionBlockCodec codec;
        ASSERT_TRUE(codec.SetupDecompress(32, 32));
        HandMadeFrames frames;
        ASSERT_TRUE(Decode(codec, frames.Frame(KEY_HEAD, KeyData())));
        // Two bytes per block hold the vector shifted left by one: 0x7E is 63, 0x80 is -64 and
        // 0xFA is -3. The low bit is clear throughout, so no change data follows the vectors.
        const std::string vectors("\x7E\x7E\x80\x80\xFA\x00\x00\x00", 8);
        ASSERT_TRUE(Decode(codec, frames.Frame(std::string(1, '\0'), vectors)));
        const std::string picture = TopDown(codec);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                int want = 1 + (x + y) % 200; // block 3 copied
                // Both upper blocks read wholly outside: block 0 from (63, 63) on, and block 1,
                // which starts at (16, 0), from (-48, -64) on.
                if (y < 16)
                    want = 0; // blocks 0 and 1 from far outside
                else if (x < 16)
                    want = x - 3 < 0 ? 0 : 1 + (x - 3 + y) % 200;
                // One byte of the three is enough because the palette is grey. At (5, 20) the
                // wanted value is 1 + (2 + 20) = 23.
                ASSERT_EQ(uint8_t(picture[(y * 32 + x) * 3]), want) << x << "," << y;
            }
        }
    }
    struct Case {
        const char* why;
        std::string frame; // after a good key frame
    };
    HandMadeFrames stream;
    const std::string key = stream.Frame(KEY_HEAD, KeyData());
    const Case cases[] = {
        {"empty", ""},
        {"flags only", std::string(1, '\0')},
        {"a key frame of its header only", KEY_HEAD},
        {"block width 0", std::string("\x01\x00\x01\x01\x04\x00\x10", 7) + key.substr(7)},
        {"block height 0", std::string("\x01\x00\x01\x01\x04\x10\x00", 7) + key.substr(7)},
        {"another version", std::string("\x01\x01\x01\x01\x04\x10\x10", 7) + key.substr(7)},
        {"an unknown format", std::string("\x01\x00\x01\x01\x07\x10\x10", 7) + key.substr(7)},
        {"a truncated key frame", key.substr(0, key.size() / 2)},
        {"garbage zlib", KEY_HEAD + std::string(200, '\x5A')},
        {"a delta whose data ends in a block", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        MotionBlockCodec codec;
        ASSERT_TRUE(codec.SetupDecompress(32, 32));
        // This case needs a key frame that decodes and a delta from the same deflate stream, so
        // its table entry is left empty. The choice goes by the text of why; if that is reworded,
        // the empty frame is decoded instead.
        if (std::string(c.why).starts_with("a delta")) {
            HandMadeFrames s;
            ASSERT_TRUE(Decode(codec, s.Frame(KEY_HEAD, KeyData())));
            // The set low bit of the first vector byte announces change data for block 0, but the
            // eight bytes end with the vector table.
            const std::string delta
                = s.Frame(std::string(1, '\0'), std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8));
            EXPECT_FALSE(Decode(codec, delta));
            continue;
        }
        EXPECT_FALSE(Decode(codec, c.frame));
        // A delta after a refused key frame finds no picture to work on.
        EXPECT_FALSE(Decode(codec, std::string("\x00\x00\x00", 3)));
    }
}

TEST(CaptureCodec, WorstCaseSizeCoversZlibsBound)
{
    EXPECT_EQ(MotionBlockCodec::WorstCaseSize(320, 200, FORMAT_8BPP), 67223);
    EXPECT_EQ(MotionBlockCodec::WorstCaseSize(320, 200, 7), -1);
    z_stream stream {};
    // deflateBound takes the stream's settings into account, so this stream is opened at the same
    // level as the hand-made frames.
    ASSERT_EQ(deflateInit(&stream, 4), Z_OK);
    struct Size {
        int width, height;
    };
    for (const Size s :
        {Size {1, 1}, Size {17, 3}, Size {320, 200}, Size {641, 479}, Size {1280, 1024}}) {
        for (const int format : {FORMAT_8BPP, FORMAT_15BPP, FORMAT_16BPP, FORMAT_32BPP}) {
            SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + ", format "
                + std::to_string(format));
            const int pixel = format == FORMAT_8BPP ? 1 : format == FORMAT_32BPP ? 4 : 2;
            // Partial blocks at the right and bottom edges count as whole ones: 17 x 3 makes 2 x 1
            // blocks.
            const uLong blocks = uLong((s.width + 15) / 16) * uLong((s.height + 15) / 16);
            // Palette, two vector bytes per block, 3 bytes more, then the pixels: 17 x 3 at one
            // byte per pixel gives 768 + 4 + 3 + 51 = 826.
            const uLong largest = 768 + 2 * blocks + 3 + uLong(s.width) * s.height * pixel;
            // The frame header and the sync flush's empty block come on top.
            EXPECT_GE(uLong(MotionBlockCodec::WorstCaseSize(s.width, s.height, format)),
                deflateBound(&stream, largest) + 7 + 5);
        }
    }
    deflateEnd(&stream);
}

} // namespace
