// tests/support/dma_program.h -- an 8237 channel of the real controllers set
// up through its ports the way a driver does it, for the tests of the cards
// that move their data by DMA (Intel 8237A data sheet; page registers as the
// AT has them).
#pragma once

#include <cstdint>

struct DmaSetup {
    bool autoinit = false;
    bool to_memory = false; // a write transfer (device to memory); else a read
    bool unmask = true;     // false: left masked for the caller to unmask
};

// Masks the channel, clears the flip-flop, writes address and count low byte
// first, the page and the mode (single transfer), then unmasks it. `at` is
// the linear byte address; `units` counts bytes on channels 0-3 and words on
// 5-7.
void ProgramDmaChannel(uint32_t channel, uint32_t at, uint32_t units, DmaSetup setup = {});

// Sets or clears the channel's mask bit through its single-mask register.
void MaskDmaChannel(uint32_t channel, bool masked);
