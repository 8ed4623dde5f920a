// The Sound Blaster's ADPCM decoders. Creative's Hardware Programming Guide
// describes the three formats (a reference byte, then 2-, 3- or 4-bit codes,
// most significant first); the scale and step tables below are those of the
// card's DSP. Entry 20 of the 2-bit scale is 6, not 16: the DSP's own table
// has it so, and sound encoded for the card relies on it.
#include "sound/sblaster_adpcm.h"

#include <algorithm>

namespace {

struct AdpcmTables {
    const int8_t* scale;
    const uint8_t* adjust;
    uint8_t last; // the last index of both tables
};

constexpr int8_t SCALE_2[24]
    = {0, 1, 0, -1, 1, 3, -1, -3, 2, 6, -2, -6, 4, 12, -4, -12, 8, 24, -8, -24, 6, 48, -16, -48};
constexpr uint8_t ADJUST_2[24]
    = {0, 4, 0, 4, 252, 4, 252, 4, 252, 4, 252, 4, 252, 4, 252, 4, 252, 4, 252, 4, 252, 0, 252, 0};

constexpr int8_t SCALE_3[40] = {0, 1, 2, 3, 0, -1, -2, -3, 1, 3, 5, 7, -1, -3, -5, -7, 2, 6, 10, 14,
    -2, -6, -10, -14, 4, 12, 20, 28, -4, -12, -20, -28, 5, 15, 25, 35, -5, -15, -25, -35};
constexpr uint8_t ADJUST_3[40] = {0, 0, 0, 8, 0, 0, 0, 8, 248, 0, 0, 8, 248, 0, 0, 8, 248, 0, 0, 8,
    248, 0, 0, 8, 248, 0, 0, 8, 248, 0, 0, 8, 248, 0, 0, 0, 248, 0, 0, 0};

constexpr int8_t SCALE_4[64] = {
    0, 1, 2, 3, 4, 5, 6, 7, 0, -1, -2, -3, -4, -5, -6, -7,                // step 0
    1, 3, 5, 7, 9, 11, 13, 15, -1, -3, -5, -7, -9, -11, -13, -15,         // step 16
    2, 6, 10, 14, 18, 22, 26, 30, -2, -6, -10, -14, -18, -22, -26, -30,   // step 32
    4, 12, 20, 28, 36, 44, 52, 60, -4, -12, -20, -28, -36, -44, -52, -60, // step 48
};
constexpr uint8_t ADJUST_4[64] = {
    0, 0, 0, 0, 0, 16, 16, 16, 0, 0, 0, 0, 0, 16, 16, 16,     // step 0
    240, 0, 0, 0, 0, 16, 16, 16, 240, 0, 0, 0, 0, 16, 16, 16, // step 16
    240, 0, 0, 0, 0, 16, 16, 16, 240, 0, 0, 0, 0, 16, 16, 16, // step 32
    240, 0, 0, 0, 0, 0, 0, 0, 240, 0, 0, 0, 0, 0, 0, 0,       // step 48
};

constexpr AdpcmTables TABLES_2 {SCALE_2, ADJUST_2, 23};
constexpr AdpcmTables TABLES_3 {SCALE_3, ADJUST_3, 39};
constexpr AdpcmTables TABLES_4 {SCALE_4, ADJUST_4, 63};

inline uint8_t DecodeCode(const AdpcmTables& t, uint8_t code, uint8_t& reference, uint8_t& step)
{
    const uint32_t i = std::min<uint32_t>(uint32_t(step) + code, t.last);
    reference = uint8_t(std::clamp(int32_t(reference) + t.scale[i], 0, 255));
    step = uint8_t(step + t.adjust[i]);
    return reference;
}

} // namespace

uint32_t SBLASTER_DecodeAdpcm(SbDmaMode format, const uint8_t* in, uint32_t count, uint8_t* out,
    uint8_t& reference, uint8_t& step)
{
    uint8_t* at = out;
    switch (format) {
    case SBDMA_ADPCM2:
        for (uint32_t n = 0; n < count; ++n) {
            const uint8_t b = in[n];
            *at++ = DecodeCode(TABLES_2, (b >> 6) & 3, reference, step);
            *at++ = DecodeCode(TABLES_2, (b >> 4) & 3, reference, step);
            *at++ = DecodeCode(TABLES_2, (b >> 2) & 3, reference, step);
            *at++ = DecodeCode(TABLES_2, b & 3, reference, step);
        }
        break;
    case SBDMA_ADPCM3:
        for (uint32_t n = 0; n < count; ++n) {
            const uint8_t b = in[n];
            *at++ = DecodeCode(TABLES_3, (b >> 5) & 7, reference, step);
            *at++ = DecodeCode(TABLES_3, (b >> 2) & 7, reference, step);
            *at++ = DecodeCode(TABLES_3, uint8_t((b & 3) << 1), reference, step);
        }
        break;
    case SBDMA_ADPCM4:
        for (uint32_t n = 0; n < count; ++n) {
            const uint8_t b = in[n];
            *at++ = DecodeCode(TABLES_4, b >> 4, reference, step);
            *at++ = DecodeCode(TABLES_4, b & 15, reference, step);
        }
        break;
    default:
        break;
    }
    return uint32_t(at - out);
}
