// sound/sblaster.h -- the Creative Sound Blaster family (1.x, 2.0, Pro, Pro 2,
// 16) and the Game Blaster: the DSP at base+6 to base+Fh with its command set
// and reply queue, DMA playback of 8-bit, 16-bit and ADPCM sound with
// block-end interrupts on the mixer channel "SB", the card's mixer chip at
// base+4/base+5, and the BLASTER line in AUTOEXEC.BAT.
#pragma once

#include <cstdint>

#include "machine/dma.h"
#include "sound/fm_chip.h"

class AudioChannel;
class Section;
class SBLASTER;

// Init function of the "sblaster" section and the shut-down it registers
// (changeable while running).
void SBLASTER_Startup(Section* section);
void SBLASTER_Teardown(Section* section);

// The card's resources as the BIOS reports them: false (and all 0) when no
// card is configured.
bool SBLASTER_GetResources(uint16_t& base, uint8_t& irq, uint8_t& dma);

// The models; the number is also the T field of the BLASTER line.
enum SbType : uint8_t {
    SBTYPE_NONE = 0,
    SBTYPE_SB1 = 1,
    SBTYPE_SBPRO1 = 2,
    SBTYPE_SB2 = 3,
    SBTYPE_SBPRO2 = 4,
    SBTYPE_SB16 = 6,
    SBTYPE_GB = 7,
};

enum DspState : uint8_t {
    DSP_STATE_RESET = 0,      // 1 written to the reset port
    DSP_STATE_RESET_WAIT = 1, // released, the ready byte not there yet
    DSP_STATE_NORMAL = 2,
};

// What feeds the "SB" channel.
enum DspMode : uint8_t {
    DSP_MODE_NONE = 0,
    DSP_MODE_DAC = 1,
    DSP_MODE_DMA = 2,
    DSP_MODE_DMA_PAUSE = 3,
    DSP_MODE_DMA_MASKED = 4,
};

// The data format of a running transfer.
enum SbDmaMode : uint8_t {
    SBDMA_NONE = 0,
    SBDMA_ADPCM2 = 1,
    SBDMA_ADPCM3 = 2,
    SBDMA_ADPCM4 = 3,
    SBDMA_PCM8 = 4,
    SBDMA_PCM16 = 5,         // on the 16-bit channel, in words
    SBDMA_PCM16_ALIASED = 6, // 16-bit samples through the 8-bit channel, in bytes
};

constexpr uint32_t DSP_FIFO_SIZE = 64;
constexpr uint32_t SB_DAC_BUFFER_SAMPLES = 512;
constexpr uint32_t SB_DMA_BUFFER_UNITS = 1024; // 16-bit units, also 2048 bytes
constexpr uint8_t SB_NO_LINE = 255;            // IRQ or DMA channel: none

struct SoundBlasterState {
    // Configuration.
    SbType type;
    uint16_t base;
    uint8_t irq;   // 255: none
    uint8_t dma8;  // 255: none
    uint8_t dma16; // 255: none

    // DSP.
    DspState dsp_state;
    DspMode dsp_mode;
    uint8_t command;        // 0: none pending
    uint8_t expected_count; // parameter bytes of the pending command
    uint8_t parameters[DSP_FIFO_SIZE];
    uint8_t parameter_pos;
    uint8_t fifo[DSP_FIFO_SIZE];
    uint8_t fifo_pos;
    uint8_t fifo_count;
    uint8_t last_read; // what base+Ah returns while the queue is empty
    uint8_t test_register;
    uint32_t write_status_count;
    int16_t dac_samples[SB_DAC_BUFFER_SAMPLES];
    uint32_t dac_count;
    bool speaker;
    bool midi_available;
    bool irq8_pending;
    bool irq16_pending;
    int32_t ident_accumulator;
    uint32_t ident_count;
    bool asp_mode;
    uint8_t asp_registers[256];
    uint32_t dsp_rate; // Hz
    uint32_t record_remaining;

    // DMA.
    SbDmaMode format;
    bool stereo;
    bool is_signed;
    bool autoinit;
    uint32_t multiplier; // DMA units per sample frame, 14-bit fraction
    uint32_t frame_rate; // sample frames per second: the "SB" channel's rate
    uint32_t unit_rate;  // units per second
    uint32_t minimum;    // units of 3 ms
    uint64_t block_length;
    uint64_t remaining;
    union {
        uint8_t bytes[SB_DMA_BUFFER_UNITS * 2];
        int16_t words[SB_DMA_BUFFER_UNITS];
    } buffer;
    uint32_t leftover; // units of an unfinished frame kept at the buffer's start
    Dma8237Channel* dma_channel;
    uint8_t adpcm_reference;
    uint8_t adpcm_step;
    bool reference_pending;
    uint32_t irq8_events;   // SBLASTER_RaiseIrq8Event records pending
    bool irq_events_logged; // the log lines the card gives once
    bool no_channel_logged;

    // Mixer chip.
    uint8_t mixer_index;
    uint8_t dac_volume[2]; // 0-31, left and right
    uint8_t fm_volume[2];
    uint8_t cd_volume[2];
    uint8_t master_volume[2];
    uint8_t line_volume[2];
    uint8_t mic_volume;
    bool mixer_stereo; // register 0Eh bit 1
    bool filter;       // register 0Eh bit 5
    bool sbmixer;      // volumes reach the mixer channels
    uint8_t mixer_store[0x48];

    AudioChannel* channel;
    SBLASTER* module;
};
extern SoundBlasterState sb_state;

// Port handlers on base+4 to base+Fh (mixer, DSP).
uint64_t SBLASTER_ReadPort(uint32_t port, uint32_t width);
void SBLASTER_WritePort(uint32_t port, uint32_t value, uint32_t width);
// The port-388h write handler of the cards without an OPL chip.
void SBLASTER_StoreAdlibCommand(uint32_t port, uint32_t value, uint32_t width);

// DSP (sound/sblaster_dsp.cpp).
void SBLASTER_ResetDsp();
void SBLASTER_RunDspCommand();
void SBLASTER_DspReadyEvent(uintptr_t value);
void SBLASTER_RaiseIrq8Event(uintptr_t value);
void SBLASTER_RaiseIrq8();
void SBLASTER_RaiseIrq16();
// One log line per card for DMA commands that find no channel.
void SBLASTER_LogNoDmaChannel();
void SBLASTER_RecordDmaListener(Dma8237Channel* channel, DmaSignal signal);
void SBLASTER_IdentDmaListener(Dma8237Channel* channel, DmaSignal signal);

// DMA playback (sound/sblaster_dma.cpp).
void SBLASTER_StartDspDma(SbDmaMode format, bool autoinit);
void SBLASTER_StartDma(SbDmaMode format, uint32_t channel_rate, bool stereo);
void SBLASTER_DmaListener(Dma8237Channel* channel, DmaSignal signal);
void SBLASTER_ScheduleDma();
void SBLASTER_RenderChannel(uint64_t frames);
// One step of at most `units` units; the units consumed.
uint64_t SBLASTER_TransferDma(uint64_t units);
void SBLASTER_DmaEvent(uintptr_t units);
void SBLASTER_SilentDmaEvent(uintptr_t units);
void SBLASTER_SetSpeaker(bool on);
void SBLASTER_SetRate(uint32_t rate);
// The "SB" channel's rate in frames per second.
void SBLASTER_SetFrameRate(uint32_t rate);
// Unit rate and 3 ms minimum from the multiplier and the frame rate; a rate
// of 0 counts as 1, so no delay or step count divides by 0.
void SBLASTER_UpdateUnitRate();
// Forgets the transfer and every listener of the card on any DMA channel.
void SBLASTER_DetachDma();

// Mixer chip (sound/sblaster_mixer.cpp).
uint8_t SBLASTER_ReadMixer(uint8_t reg);
void SBLASTER_WriteMixer(uint8_t reg, uint8_t value);
void SBLASTER_ApplyMixerVolumes();
void SBLASTER_ResetMixer();
