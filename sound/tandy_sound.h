// sound/tandy_sound.h -- the sound hardware of the Tandy 1000 and the PCjr: an
// SN76496 tone generator (three square-wave voices and a noise voice) on port
// C0h, mixer channel "TANDY", and the Tandy DAC on ports C4h-C7h, which plays
// 8-bit samples fetched through DMA channel 1 and signals the end of a block
// on IRQ 7, mixer channel "TANDYDAC".
#pragma once

#include <cstdint>

#include "machine/dma.h"

class AudioChannel;
class Section;

// Init function of the "speaker" section, and the shut-down it registers
// (changeable while running).
void TANDYSOUND_Startup(Section* section);
void TANDYSOUND_Teardown(Section* section);

// Port handlers: the tone generator (C0h-C1h, and 1E0h-1E1h on machines other
// than the Tandy and the PCjr) and the DAC (C4h-C7h, writes also at 1E4h-1E7h).
void TANDYSOUND_WritePsgPort(uint32_t port, uint32_t value, uint32_t width);
void TANDYSOUND_WriteDacPort(uint32_t port, uint32_t value, uint32_t width);
uint64_t TANDYSOUND_ReadDacPort(uint32_t port, uint32_t width);

// The two channels' handlers.
void TANDYSOUND_RenderPsg(uint64_t frames);
void TANDYSOUND_RenderDac(uint64_t frames);

// Listener on DMA channel 1: the end of a block raises IRQ 7.
void TANDYSOUND_DacTerminalCount(Dma8237Channel* channel, DmaSignal signal);

// The DAC's resources for the BIOS: true with C4h, 7 and 1 when it is
// installed; false and zeros otherwise.
bool TANDYSOUND_GetDacResources(uint16_t& base, uint8_t& irq, uint8_t& dma);

// The tone generator. Times are counted in 1/65536 of an output sample.
struct TandyPsgState {
    int32_t rate;        // "tandyrate"
    int32_t update_step; // one clock of the tone counters (3579545 / 16 Hz)
    int32_t volume_table[16];
    // 0 tone 0 (10 bits), 1 volume 0 (4 bits), 2 tone 1, 3 volume 1, 4 tone 2,
    // 5 volume 2, 6 noise control, 7 volume 3.
    int32_t registers[8];
    int32_t latched;    // register the next data byte goes to
    int32_t volumes[4]; // table values of channels 0-3
    int32_t noise_shift;
    int32_t noise_feedback; // 14002h white, 8000h periodic, 0 until first set
    int32_t periods[4];
    int32_t counts[4];
    int32_t outputs[4];
    AudioChannel* channel; // "TANDY"; enabled by a write, asleep 5 s after the last
    uint64_t last_write_tick;
};
extern TandyPsgState tandy_psg;

struct TandyDacState {
    AudioChannel* channel;
    bool present;
    uint64_t base;
    uint8_t irq;
    uint8_t dma;
    uint8_t dma_buffer[1024];
    uint8_t last_sample; // held when the DMA data runs out
    Dma8237Channel* dma_channel;
    bool transfer_ended;
    bool irq_raised;
    uint8_t mode;      // C4h
    uint8_t control;   // C5h, stored only
    uint16_t divider;  // C6h, and C7h bits 0-3 for bits 8-11
    uint8_t amplitude; // C7h bits 5-7
};
extern TandyDacState tandy_dac;

// Puts the tone generator in its power-on state for this "tandyrate".
void TANDYSOUND_ResetPsg(int32_t rate);
