// The motion-block video codec (FOURCC "ZMBV", as ffmpeg's zmbv decoder and
// encoder read and write it). A key frame holds the palette (8-bit) and the
// whole picture; a delta frame holds, per 16 x 16 block, a motion vector into
// the previous frame and, where the moved block still differs, the
// exclusive-or of the new pixels with the moved old ones. All frame data of a
// file forms deflate streams at level 4, reset at every key frame and ended
// with a sync flush after each frame.
//
// The frame buffers carry a border of 16 zero pixels on every side, so the
// encoder's vectors (at most 10 pixels each way) never need a bounds test. The
// decoder takes vectors from outside data (up to 64 pixels each way) and tests
// every pixel it reads: what lies outside the picture reads as 0.
#include "frontend/capture_codec.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int BORDER = 16;
constexpr int BLOCK_SIDE = 16;
// Must not exceed BORDER, because EncodeBlocks reads the previous frame at these offsets without a
// test. Doubled, it also has to fit a signed byte.
constexpr int VECTOR_RANGE = 10;
constexpr int PALETTE_BYTES = 256 * 3;
constexpr int KEY_HEADER_BYTES = 7;
constexpr uint8_t FLAG_KEY = 0x01;
constexpr uint8_t FLAG_PALETTE = 0x02;
// Full counts per block after a vector passed the sampled test.
constexpr int SEARCH_BUDGET = 64;
// A count of differing pixels that ends the vector search. The picture stays exact regardless,
// since whatever still differs is sent as exclusive-or data.
constexpr int GOOD_ENOUGH = 3;

// A result of 0 marks a format the codec cannot handle; SetupFormat and WorstCaseSize use it as
// their validity test.
int PixelSize(int format)
{
    switch (format) {
    case FORMAT_8BPP:
        return 1;
    case FORMAT_15BPP:
    case FORMAT_16BPP:
        return 2;
    case FORMAT_32BPP:
        return 4;
    default:
        return 0;
    }
}

} // namespace

CodecFormat CODEC_FormatOfDepth(uint64_t bits_per_pixel)
{
    switch (bits_per_pixel) {
    case 8:
        return FORMAT_8BPP;
    case 15:
        return FORMAT_15BPP;
    case 16:
        return FORMAT_16BPP;
    case 32:
        return FORMAT_32BPP;
    default:
        return FORMAT_NONE;
    }
}

MotionBlockCodec::MotionBlockCodec()
{
    FillVectorList();
}

MotionBlockCodec::~MotionBlockCodec()
{
    // Both directions share m_zstream, so the flags record which zlib state it holds and which
    // call has to release it.
    if (m_compressing)
        deflateEnd(&m_zstream);
    if (m_decompressing)
        inflateEnd(&m_zstream);
}

// Lists the vectors in square rings around the origin, nearest first, 21 x 21 = 441 in all.
// EncodeBlocks takes a later vector only when it is strictly better, so this order makes the
// shortest of equal vectors win.
void MotionBlockCodec::FillVectorList()
{
    m_vectors.clear();
    m_vectors.push_back({0, 0});
    for (int d = 1; d <= VECTOR_RANGE; ++d)
        for (int y = -d; y <= d; ++y)
            for (int x = -d; x <= d; ++x)
                if (x == -d || x == d || y == -d || y == d)
                    m_vectors.push_back({x, y});
}

// Swapping with an empty vector gives the memory back, which clear() would not do. The two frame
// pointers point into m_frames and must be reset along with it.
void MotionBlockCodec::FreeBuffers()
{
    for (std::vector<uint8_t>& frame : m_frames)
        std::vector<uint8_t>().swap(frame);
    std::vector<uint8_t>().swap(m_work);
    m_blocks.clear();
    m_current = m_previous = nullptr;
}

// Allocates zeroed frames and cuts the picture into blocks. m_format stays FORMAT_NONE until
// everything has succeeded, so after a failure DecodeFrame refuses delta frames until a key frame
// sets the buffers up again.
bool MotionBlockCodec::SetupFormat(CodecFormat format, int block_width, int block_height)
{
    FreeBuffers();
    m_palette_count = 0;
    m_format = FORMAT_NONE;
    const int pixel_size = PixelSize(format);
    if (pixel_size == 0 || block_width <= 0 || block_height <= 0)
        return false;
    m_pixel_size = pixel_size;
    if (format == FORMAT_8BPP)
        m_palette_count = 256;
    // The work buffer has this size too, and the encoder fills it without bounds tests. For 320 x
    // 200 at 8 bits it is 352 * 232 + 2048 = 83712 bytes, against 768 palette, 520 vector and
    // 64000 pixel bytes for the largest delta frame.
    const size_t size = size_t(m_height + 2 * BORDER) * size_t(m_pitch) * size_t(pixel_size) + 2048;
    try {
        m_frames[0].assign(size, 0);
        m_frames[1].assign(size, 0);
        m_work.assign(size, 0);
        // Blocks at the right and bottom edges are clipped: with 200 lines the last row of 16-line
        // blocks starts at 192 and is 8 high. The first member is a pixel index into the bordered
        // frame, not a byte offset.
        for (int y = 0; y < m_height; y += block_height)
            for (int x = 0; x < m_width; x += block_width)
                m_blocks.push_back({(y + BORDER) * m_pitch + x + BORDER, x, y,
                    std::min(block_width, m_width - x), std::min(block_height, m_height - y)});
    } catch (const std::bad_alloc&) {
        FreeBuffers();
        return false;
    }
    m_previous = m_frames[0].data();
    m_current = m_frames[1].data();
    m_format = format;
    return true;
}

// Stores the dimensions but allocates no frames, as the pixel format is known only from the first
// frame. m_pitch counts pixels, border included, not bytes.
bool MotionBlockCodec::SetupSize(int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    m_width = width;
    m_height = height;
    m_pitch = width + 2 * BORDER;
    m_format = FORMAT_NONE;
    // Null allocator fields make zlib use its own allocation functions; deflateInit and
    // inflateInit read them.
    m_zstream = z_stream {};
    return true;
}

bool MotionBlockCodec::SetupCompress(int width, int height)
{
    if (!SetupSize(width, height))
        return false;
    m_compressing = deflateInit(&m_zstream, 4) == Z_OK;
    return m_compressing;
}

// Returns the output size a caller should provide for one frame, or -1 for an unsupported format.
int MotionBlockCodec::WorstCaseSize(int width, int height, int format)
{
    const int pixel_size = PixelSize(format);
    if (pixel_size == 0)
        return -1;
    const int d = (height / 8 + 1) * (2 * (width / 8) + 2) + width * height * pixel_size + 1024;
    // The largest data a frame can hand to deflate: palette, vectors and
    // alignment, every block's exclusive-or data; compressBound covers what
    // deflate may add, plus the sync flush's empty block and the key header.
    const uLong blocks = uLong((width + 15) / 16) * uLong((height + 15) / 16);
    const uLong largest
        = PALETTE_BYTES + 2 * blocks + 3 + uLong(width) * uLong(height) * pixel_size;
    const uLong bound = compressBound(largest) + 5 + KEY_HEADER_BYTES;
    return std::max(d + d / 1000, int(bound));
}

// Starts a frame; AddLines and then CompressFrame must follow. The output buffer is borrowed until
// CompressFrame, so it has to stay valid that long. The flag byte and key header go straight into
// it, while palette data goes to m_work to be compressed.
bool MotionBlockCodec::BeginFrame(int flags, CodecFormat format, const RenderPaletteEntry* palette,
    uint8_t* output, int output_size)
{
    if (!m_compressing || !output || output_size < KEY_HEADER_BYTES)
        return false;
    // SetupFormat has just discarded the previous picture, so there is nothing to build a delta on
    // and the frame must be a key frame.
    if (format != m_format) {
        if (!SetupFormat(format, BLOCK_SIDE, BLOCK_SIDE))
            return false;
        flags |= FLAG_KEY;
    }
    // The picture added last becomes the reference. m_current now holds the frame before that, so
    // every line has to be supplied again or stale pixels remain.
    std::swap(m_current, m_previous);
    m_lines_added = 0;
    m_output = output;
    m_output_size = output_size;
    m_output_length = 1;
    m_output[0] = 0;
    m_work_fill = 0;
    if (flags & FLAG_KEY) {
        m_output[0] |= FLAG_KEY;
        // DecodeFrame checks the first two of these bytes and takes the format and block size from
        // the last three, so both sides must agree on the layout.
        const uint8_t header[6] = {0, 1, 1, uint8_t(format), BLOCK_SIDE, BLOCK_SIDE};
        std::memcpy(m_output + 1, header, sizeof(header));
        m_output_length = KEY_HEADER_BYTES;
        if (m_palette_count) {
            for (int i = 0; i < 256; ++i) {
                m_palette[i] = palette ? palette[i] : RenderPaletteEntry {};
                m_work[m_work_fill++] = m_palette[i].red;
                m_work[m_work_fill++] = m_palette[i].green;
                m_work[m_work_fill++] = m_palette[i].blue;
            }
        }
        // Pairs with inflateReset in DecodeFrame and lets decoding begin at any key frame.
        deflateReset(&m_zstream);
    } else if (palette && m_palette_count
        && std::memcmp(palette, m_palette, sizeof(m_palette)) != 0) {
        // Sends the palette as an exclusive-or with the last one: red going from 10h to 30h is
        // stored as 20h. m_palette has to follow each change, since the decoder applies the
        // differences in sequence.
        m_output[0] |= FLAG_PALETTE;
        for (int i = 0; i < 256; ++i) {
            m_work[m_work_fill++] = m_palette[i].red ^ palette[i].red;
            m_work[m_work_fill++] = m_palette[i].green ^ palette[i].green;
            m_work[m_work_fill++] = m_palette[i].blue ^ palette[i].blue;
            m_palette[i] = palette[i];
        }
    }
    return true;
}

// May be called several times per frame; lines beyond the picture height are ignored. Just the
// picture area is written, so the border stays zero, matching the 0 the decoder assumes outside
// the picture.
void MotionBlockCodec::AddLines(int count, const uint8_t* const* lines)
{
    for (int i = 0; i < count && m_lines_added < m_height; ++i, ++m_lines_added) {
        uint8_t* row = m_current
            + size_t((m_lines_added + BORDER) * m_pitch + BORDER) * size_t(m_pixel_size);
        std::memcpy(row, lines[i], size_t(m_width) * size_t(m_pixel_size));
    }
}

// Appends the vector table and then the exclusive-or data to m_work. Mask selects the bits that
// count as a difference; for 32-bit pixels it leaves out the top byte, which OutputBottomUp24 does
// not read either.
template <typename Pixel, uint32_t Mask> void MotionBlockCodec::EncodeBlocks()
{
    const auto* current = reinterpret_cast<const Pixel*>(m_current);
    const auto* previous = reinterpret_cast<const Pixel*>(m_previous);
    // The table is reserved first and filled in as blocks are decided, while pixel data grows
    // behind it. The pointer stays valid because m_work is not resized here.
    uint8_t* vectors = m_work.data() + m_work_fill;
    m_work_fill += 2 * m_blocks.size();
    // Pixel data starts at a multiple of 4, so 6 bytes of vectors are followed by 2 of padding.
    // DecodeBlocks rounds the same way.
    m_work_fill = (m_work_fill + 3) & ~size_t(3);
    const auto differ = [](Pixel a, Pixel b) { return ((a ^ b) & Mask) != 0; };
    // Counts differing pixels at every step-th column and line. Step 4 looks at 16 of the 256
    // pixels in a full block, a cheap filter before the full count.
    const auto count = [&](const Block& b, int offset, int step) {
        int n = 0;
        for (int y = 0; y < b.height; y += step) {
            const Pixel* c = current + b.start + y * m_pitch;
            const Pixel* p = previous + b.start + y * m_pitch + offset;
            for (int x = 0; x < b.width; x += step)
                n += differ(c[x], p[x]);
        }
        return n;
    };
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        const Block& b = m_blocks[i];
        int best = count(b, 0, 1);
        Vector chosen {0, 0};
        if (best > GOOD_ENOUGH) {
            int budget = SEARCH_BUDGET;
            for (const Vector& v : m_vectors) {
                const int offset = v.y * m_pitch + v.x;
                if (count(b, offset, 4) <= GOOD_ENOUGH) {
                    // Only full counts use up the budget; vectors rejected by the sampled test
                    // cost nothing from it.
                    --budget;
                    const int c = count(b, offset, 1);
                    if (c < best) {
                        best = c;
                        chosen = v;
                    }
                }
                if (budget == 0 || best <= GOOD_ENOUGH)
                    break;
            }
        }
        // Doubling frees bit 0 of the x byte for the flag that data follows. For x = -3 the byte
        // is FAh, or FBh with the flag, and the decoder's arithmetic shift turns both back into
        // -3.
        vectors[2 * i] = uint8_t(chosen.x * 2);
        vectors[2 * i + 1] = uint8_t(chosen.y * 2);
        if (best == 0)
            continue;
        vectors[2 * i] |= 1;
        const int offset = chosen.y * m_pitch + chosen.x;
        for (int y = 0; y < b.height; ++y) {
            const Pixel* c = current + b.start + y * m_pitch;
            const Pixel* p = previous + b.start + y * m_pitch + offset;
            for (int x = 0; x < b.width; ++x) {
                const Pixel value = Pixel(c[x] ^ p[x]);
                std::memcpy(m_work.data() + m_work_fill, &value, sizeof(Pixel));
                m_work_fill += sizeof(Pixel);
            }
        }
    }
}

// Compresses the frame begun by BeginFrame and returns its total length, header included, or -1.
// Clearing m_output means each call needs a new BeginFrame.
int MotionBlockCodec::CompressFrame()
{
    if (!m_output)
        return -1;
    if (m_output[0] & FLAG_KEY) {
        for (int y = 0; y < m_height; ++y) {
            const size_t row_bytes = size_t(m_width) * size_t(m_pixel_size);
            std::memcpy(m_work.data() + m_work_fill,
                m_current + size_t((y + BORDER) * m_pitch + BORDER) * size_t(m_pixel_size),
                row_bytes);
            m_work_fill += row_bytes;
        }
    } else if (m_pixel_size == 1) {
        EncodeBlocks<uint8_t, 0xFF>();
    } else if (m_pixel_size == 2) {
        EncodeBlocks<uint16_t, 0xFFFF>();
    } else {
        EncodeBlocks<uint32_t, 0x00FFFFFF>();
    }
    m_zstream.next_in = m_work.data();
    m_zstream.avail_in = uInt(m_work_fill);
    m_zstream.next_out = m_output + m_output_length;
    m_zstream.avail_out = uInt(m_output_size - m_output_length);
    // The sync flush puts out all pending data on a byte boundary, so the decoder can rebuild this
    // frame without waiting for the next.
    const int result = deflate(&m_zstream, Z_SYNC_FLUSH);
    const uint8_t* start = m_output;
    m_output = nullptr;
    // Input left over means the output buffer filled up before the frame was complete.
    if (result != Z_OK || m_zstream.avail_in != 0)
        return -1;
    return int(m_zstream.next_out - start);
}

bool MotionBlockCodec::SetupDecompress(int width, int height)
{
    if (!SetupSize(width, height))
        return false;
    m_decompressing = inflateInit(&m_zstream) == Z_OK;
    return m_decompressing;
}

// Mirrors EncodeBlocks: reads the vector table at m_work_pos, then the pixel data behind it.
// Returns false when the inflated data is too short for either.
template <typename Pixel> bool MotionBlockCodec::DecodeBlocks()
{
    auto* current = reinterpret_cast<Pixel*>(m_current);
    const auto* previous = reinterpret_cast<const Pixel*>(m_previous);
    const size_t vectors_at = m_work_pos;
    if (m_work_fill - m_work_pos < 2 * m_blocks.size())
        return false;
    size_t data = (vectors_at + 2 * m_blocks.size() + 3) & ~size_t(3);
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        const Block& b = m_blocks[i];
        const uint8_t vx = m_work[vectors_at + 2 * i];
        const int dx = int8_t(vx) >> 1;
        const int dy = int8_t(m_work[vectors_at + 2 * i + 1]) >> 1;
        const bool has_data = vx & 1;
        const size_t block_bytes = size_t(b.width) * size_t(b.height) * sizeof(Pixel);
        // Rounding up can carry data past m_work_fill, so that is tested first; the unsigned
        // subtraction would otherwise wrap to a huge number.
        if (has_data && (data > m_work_fill || m_work_fill - data < block_bytes))
            return false;
        for (int y = 0; y < b.height; ++y) {
            const int sy = b.y + y + dy;
            for (int x = 0; x < b.width; ++x) {
                const int sx = b.x + x + dx;
                Pixel old = 0;
                if (sx >= 0 && sx < m_width && sy >= 0 && sy < m_height)
                    old = previous[(sy + BORDER) * m_pitch + sx + BORDER];
                if (has_data) {
                    Pixel delta;
                    std::memcpy(&delta, m_work.data() + data, sizeof(Pixel));
                    data += sizeof(Pixel);
                    old = Pixel(old ^ delta);
                }
                current[b.start + y * m_pitch + x] = old;
            }
        }
    }
    return true;
}

// Decodes one frame into m_current. A key frame rebuilds the buffers and restarts the stream; a
// delta frame needs the picture and palette left by the frames before it, so frames must arrive in
// order.
bool MotionBlockCodec::DecodeFrame(const uint8_t* data, int size)
{
    if (!m_decompressing || !data || size - 1 <= 0)
        return false;
    const bool key = data[0] & FLAG_KEY;
    const uint8_t* input = data + 1;
    int input_size = size - 1;
    if (key) {
        if (size - KEY_HEADER_BYTES <= 0 || data[1] != 0 || data[2] != 1)
            return false;
        const CodecFormat format = CodecFormat(data[4]);
        if (!SetupFormat(format, data[5], data[6]))
            return false;
        inflateReset(&m_zstream);
        input = data + KEY_HEADER_BYTES;
        input_size = size - KEY_HEADER_BYTES;
    } else if (m_format == FORMAT_NONE) {
        return false; // no key frame yet
    }
    m_zstream.next_in = const_cast<uint8_t*>(input);
    m_zstream.avail_in = uInt(input_size);
    m_zstream.next_out = m_work.data();
    m_zstream.avail_out = uInt(m_work.size());
    const int result = inflate(&m_zstream, Z_SYNC_FLUSH);
    // Z_BUF_ERROR is not fatal in zlib, it just means no further progress was possible. Whether
    // enough data came out is decided by the length checks that follow.
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        m_format = key ? FORMAT_NONE : m_format; // no picture to build deltas on
        return false;
    }
    m_work_fill = m_work.size() - m_zstream.avail_out;
    m_work_pos = 0;
    if (key) {
        const size_t row_bytes = size_t(m_width) * size_t(m_pixel_size);
        // For 320 x 200 at 8 bits this is 768 + 64000 = 64768 bytes.
        const size_t needed = (m_palette_count ? PALETTE_BYTES : 0) + row_bytes * size_t(m_height);
        if (m_work_fill < needed) {
            m_format = FORMAT_NONE;
            return false;
        }
        if (m_palette_count) {
            for (int i = 0; i < 256; ++i) {
                m_palette[i].red = m_work[m_work_pos++];
                m_palette[i].green = m_work[m_work_pos++];
                m_palette[i].blue = m_work[m_work_pos++];
            }
        }
        m_current = m_frames[0].data();
        m_previous = m_frames[1].data();
        for (int y = 0; y < m_height; ++y) {
            std::memcpy(m_current + size_t((y + BORDER) * m_pitch + BORDER) * size_t(m_pixel_size),
                m_work.data() + m_work_pos, row_bytes);
            m_work_pos += row_bytes;
        }
        return true;
    }
    // Swapped only after inflate has succeeded, so a corrupt stream leaves the current picture in
    // place.
    std::swap(m_current, m_previous);
    if ((data[0] & FLAG_PALETTE) && m_palette_count) {
        if (m_work_fill < PALETTE_BYTES)
            return false;
        for (int i = 0; i < 256; ++i) {
            m_palette[i].red ^= m_work[m_work_pos++];
            m_palette[i].green ^= m_work[m_work_pos++];
            m_palette[i].blue ^= m_work[m_work_pos++];
        }
    }
    if (m_pixel_size == 1)
        return DecodeBlocks<uint8_t>();
    if (m_pixel_size == 2)
        return DecodeBlocks<uint16_t>();
    return DecodeBlocks<uint32_t>();
}

// Writes the picture as blue, green, red bytes, bottom line first. The destination needs height *
// (3 * width + width % 4) bytes; without a picture buffer nothing is written.
void MotionBlockCodec::OutputBottomUp24(uint8_t* destination) const
{
    if (!m_current)
        return;
    for (int y = m_height - 1; y >= 0; --y) {
        const uint8_t* row
            = m_current + size_t((y + BORDER) * m_pitch + BORDER) * size_t(m_pixel_size);
        for (int x = 0; x < m_width; ++x) {
            uint8_t b, g, r;
            if (m_format == FORMAT_8BPP) {
                const RenderPaletteEntry& e = m_palette[row[x]];
                b = e.blue;
                g = e.green;
                r = e.red;
            } else if (m_format == FORMAT_32BPP) {
                b = row[4 * x];
                g = row[4 * x + 1];
                r = row[4 * x + 2];
            } else {
                const uint32_t v = uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
                // Widens 5 bits to 8 by repeating the top bits below: 31 * 33 >> 2 = 255 and 16 *
                // 33 >> 2 = 132. The 6-bit green uses 65 and 4 likewise, with 63 giving 255.
                b = uint8_t((v & 0x1F) * 33 >> 2);
                if (m_format == FORMAT_15BPP) {
                    g = uint8_t(((v >> 5) & 0x1F) * 33 >> 2);
                    r = uint8_t(((v >> 10) & 0x1F) * 33 >> 2);
                } else {
                    g = uint8_t(((v >> 5) & 0x3F) * 65 >> 4);
                    r = uint8_t((v >> 11) * 33 >> 2);
                }
            }
            *destination++ = b;
            *destination++ = g;
            *destination++ = r;
        }
        // Pads each line to a multiple of 4 bytes: width 5 gives 15 + 1 and width 6 gives 18 + 2.
        // The padding is skipped, not cleared.
        destination += m_width % 4;
    }
}
