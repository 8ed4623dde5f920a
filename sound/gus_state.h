// sound/gus_state.h -- the Gravis UltraSound's state as its parts share it: the
// 32 GF1 voices, the card's registers and latches, the 1 MB of sample memory
// and the volume and pan tables. The synthesis engine (gus_voices.cpp) renders
// what the register file (gus_registers.cpp) and the ports, timers and DMA
// (gus.cpp) fill in.
#pragma once

#include <cstdint>

class AudioChannel;

constexpr uint32_t GUS_VOICE_COUNT = 32;
constexpr uint32_t GUS_MEMORY_SIZE = 1048576;
constexpr uint32_t GUS_RENDER_FRAMES = 16384; // frames one handler call renders at most

// Wave control (voice register 00h) and ramp control (0Dh) share their low bits.
constexpr uint8_t GUS_CTRL_STOPPED = 0x01;
constexpr uint8_t GUS_CTRL_STOP = 0x02;
constexpr uint8_t GUS_WAVE_16BIT = 0x04;
constexpr uint8_t GUS_RAMP_ROLLOVER = 0x04; // ramp control: the wave runs on past its end
constexpr uint8_t GUS_CTRL_LOOP = 0x08;
constexpr uint8_t GUS_CTRL_BIDIRECTIONAL = 0x10;
constexpr uint8_t GUS_CTRL_IRQ = 0x20;
constexpr uint8_t GUS_CTRL_DECREASING = 0x40;

// IRQ status bits (port 2x6h).
constexpr uint8_t GUS_IRQ_TIMER1 = 0x04;
constexpr uint8_t GUS_IRQ_TIMER2 = 0x08;
constexpr uint8_t GUS_IRQ_WAVE = 0x20;
constexpr uint8_t GUS_IRQ_RAMP = 0x40;
constexpr uint8_t GUS_IRQ_DMA = 0x80;

constexpr uint8_t GUS_MIX_IRQ_ENABLE = 0x08; // mix control: interrupts reach the PIC

// One GF1 voice. Addresses carry 9 fractional bits (bits 28-9 address the
// sample memory), volumes 10 (bits 21-10 index gus_vol_table).
struct GusVoice {
    uint32_t wave_start = 0;
    uint32_t wave_end = 0;
    uint32_t wave_address = 0;
    int32_t wave_step = 0; // per output frame
    uint8_t wave_control = 0;
    uint16_t frequency = 0; // register 01h as written
    int32_t ramp_start = 0;
    int32_t ramp_end = 0;
    int32_t volume = 0;
    int32_t ramp_increment = 0; // per output frame
    uint8_t ramp_rate = 0;      // register 06h as written
    uint8_t ramp_control = 0;
    uint8_t pan = 0; // register 0Ch as written; the low 4 bits count
    uint8_t number = 0;
    uint32_t irq_bit = 0;
    int32_t pan_left = 0; // attenuations from gus_pan_table, in volume units
    int32_t pan_right = 0;
    int32_t factor_left = 0; // from gus_vol_table
    int32_t factor_right = 0;
};

struct GusTimer {
    uint8_t value = 0;
    bool reached = false;
    bool irq_enabled = false;
    bool masked = false;
    bool running = false;
    bool tick_pending = false; // a GUS_TimerTick of this timer is queued
    float period = 0.0f;       // ms
};

// Log lines a guest can repeat without end; each kind is shown
// GUS_LOG_LIMIT times per set-up, then once more to say it goes quiet.
enum GusMessage : uint8_t {
    GUS_MSG_PORT_READ,
    GUS_MSG_PORT_WRITE,
    GUS_MSG_REGISTER_READ,
    GUS_MSG_REGISTER_WRITE,
    GUS_MSG_COUNT
};
constexpr uint32_t GUS_LOG_LIMIT = 10;

struct GusState {
    uint8_t register_select = 0;
    uint16_t data_latch = 0;
    uint32_t dram_address = 0;
    uint16_t voice_select = 0;
    uint8_t dma_control = 0;
    uint16_t dma_address = 0; // in units of 16 bytes
    uint8_t timer_control = 0;
    uint8_t sampling_control = 0;
    uint8_t mix_control = 0;
    uint8_t active_voices = 0; // 0 until register 0Eh is written
    uint32_t base_frequency = 0;
    GusTimer timers[2];
    uint32_t output_rate = 0;
    uint32_t port_base = 0; // "gusbase" - 200h
    uint8_t dma1 = 0;
    uint8_t dma2 = 0;
    uint8_t irq1 = 0;
    uint8_t irq2 = 0;
    bool select_armed = false; // port 2x0h armed the IRQ/DMA select latch
    uint8_t irq_status = 0;
    uint32_t active_mask = 0;
    uint8_t irq_voice = 0;
    uint32_t ramp_irq_mask = 0;
    uint32_t wave_irq_mask = 0;
    bool missing_dma_logged = false;
    uint32_t log_counts[GUS_MSG_COUNT] = {};
    GusVoice* current_voice = nullptr; // none until port 3x2h is written
    AudioChannel* channel = nullptr;
};

extern GusState gus_state;
extern GusVoice* gus_voices; // GUS_VOICE_COUNT records while the card is set up
extern uint8_t gus_memory[GUS_MEMORY_SIZE];
extern uint16_t gus_vol_table[4096];
extern int32_t gus_pan_table[16];

// Builds gus_vol_table and gus_pan_table.
void GUS_BuildTables();
// The "GUS" channel's handler: renders the active voices into frames.
void GUS_RenderChannel(uint64_t frames);
// Recomputes the voice part of the IRQ status, raises the line and moves the
// IRQ voice to the next voice with an interrupt pending.
void GUS_UpdateIrq();

// Rate conversions at the current base frequency and output rate.
void GUS_UpdateWaveStep(GusVoice& voice);
void GUS_UpdateRampIncrement(GusVoice& voice);
void GUS_UpdateVolumeFactors(GusVoice& voice);

// The GF1 register file, through the register select latch and the data latch.
uint16_t GUS_ReadRegister();
void GUS_WriteGlobalRegister();
// Register 4Ch: resets when bit 0 of the data latch's low byte is set.
void GUS_ResetState();
// Registers 41h and 49h: takes or drops the DMA channel with the byte written.
void GUS_StartDma(uint8_t value);
// A log line of a kind that is rate-limited.
void GUS_Log(GusMessage kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
