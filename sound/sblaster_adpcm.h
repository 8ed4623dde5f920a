// sound/sblaster_adpcm.h -- the Sound Blaster's 2-, 3- and 4-bit ADPCM
// decoders: each code moves an unsigned 8-bit reference by a step-scaled
// amount, and the step adapts to the codes.
#pragma once

#include <cstdint>

#include "sound/sblaster.h"

// Decodes `count` bytes of the format (SBDMA_ADPCM2, 3 or 4) into unsigned
// 8-bit samples at `out` (4, 3 or 2 per byte), carrying the reference and the
// step along; the samples written (0 for any other format).
uint32_t SBLASTER_DecodeAdpcm(SbDmaMode format, const uint8_t* in, uint32_t count, uint8_t* out,
    uint8_t& reference, uint8_t& step);
