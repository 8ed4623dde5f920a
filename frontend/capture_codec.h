// frontend/capture_codec.h -- the motion-block video codec of the AVI capture
// (FOURCC "ZMBV"): 16 x 16 blocks, each a motion vector into the previous
// frame plus the exclusive-or of what still differs, all over zlib.
#pragma once

#include <cstdint>
#include <vector>
#include <zlib.h>

#include "render/render.h"

enum CodecFormat : uint8_t {
    FORMAT_NONE = 0,
    FORMAT_8BPP = 4,
    FORMAT_15BPP = 5,
    FORMAT_16BPP = 6,
    FORMAT_32BPP = 8,
};

// 8 -> FORMAT_8BPP, 15, 16, 32 likewise; anything else FORMAT_NONE.
CodecFormat CODEC_FormatOfDepth(uint64_t bits_per_pixel);

class MotionBlockCodec {
public:
    MotionBlockCodec();
    ~MotionBlockCodec();
    MotionBlockCodec(const MotionBlockCodec&) = delete;
    MotionBlockCodec& operator=(const MotionBlockCodec&) = delete;

    // Encoder.
    bool SetupCompress(int width, int height);
    // Bytes one compressed frame may need; -1 for an unknown format.
    static int WorstCaseSize(int width, int height, int format);
    // flags bit 0 asks for a key frame; palette: 256 entries, or null.
    bool BeginFrame(int flags, CodecFormat format, const RenderPaletteEntry* palette,
        uint8_t* output, int output_size);
    void AddLines(int count, const uint8_t* const* lines);
    // The frame's total size in the output buffer; -1 when zlib failed.
    int CompressFrame();

    // Decoder. DecodeFrame refuses data that does not hold together; vectors
    // that reach outside the picture read zeros.
    bool SetupDecompress(int width, int height);
    bool DecodeFrame(const uint8_t* data, int size);
    // The current picture as 24-bit blue-green-red, bottom row first, rows
    // padded to 4 bytes.
    void OutputBottomUp24(uint8_t* destination) const;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    CodecFormat Format() const { return m_format; }

private:
    struct Block {
        int start; // pixel index of the top-left pixel in a frame buffer
        int x, y, width, height;
    };
    struct Vector {
        int x, y;
    };

    // The frame size both directions share; false for an empty frame.
    bool SetupSize(int width, int height);
    bool SetupFormat(CodecFormat format, int block_width, int block_height);
    void FillVectorList();
    void FreeBuffers();
    template <typename Pixel, uint32_t Mask> void EncodeBlocks();
    template <typename Pixel> bool DecodeBlocks();

    int m_width = 0, m_height = 0, m_pitch = 0;
    CodecFormat m_format = FORMAT_NONE;
    int m_pixel_size = 0;
    std::vector<uint8_t> m_frames[2];
    uint8_t* m_current = nullptr;
    uint8_t* m_previous = nullptr;
    std::vector<uint8_t> m_work;
    size_t m_work_fill = 0, m_work_pos = 0;
    int m_palette_count = 0;
    RenderPaletteEntry m_palette[256] = {};
    std::vector<Block> m_blocks;
    std::vector<Vector> m_vectors;
    uint8_t* m_output = nullptr;
    int m_output_size = 0, m_output_length = 0;
    int m_lines_added = 0;
    z_stream m_zstream {};
    bool m_compressing = false, m_decompressing = false;
};
