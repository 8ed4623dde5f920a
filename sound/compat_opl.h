// sound/compat_opl.h -- the compatible FM engine: an OPL2 (YM3812) or OPL3
// (YMF262) whose operators keep double-precision amplitudes and a 16.16
// phase, and whose envelopes move every output sample while what is heard
// changes only on the chip's envelope clock steps, so that the stepped
// envelope of the chip comes out at any output rate.
//
// The engine exists twice: an OPL2 instance (9 channels, 18 operators, 256
// registers, mono) and an OPL3 instance (18 channels, 36 operators, 512
// registers, stereo). Each is one record of this file's type; OPL2::Handler
// and OPL3::Handler, the two Adlib::Handlers, drive them and hold nothing
// themselves, so at most one handler of each kind is in use at a time.
//
// Units: the chip runs at 49715.90 Hz (14.31818 MHz / 288); a phase counts
// 65536 per waveform entry and 1024 entries per period; amplitudes go from 0
// to 1.
#pragma once

#include <cstdint>

constexpr double COMPAT_CHIP_RATE = 49715.90277777778;
constexpr uint32_t COMPAT_WAVE_ENTRIES = 3072;
// Samples rendered with one set of LFO lists.
constexpr uint32_t COMPAT_CHUNK = 512;

enum CompatEnvState : uint32_t {
    COMPAT_ATTACK = 0,
    COMPAT_DECAY = 1,
    COMPAT_RELEASE = 2,
    COMPAT_SUSTAIN = 3,
    COMPAT_SUSTAIN_FADE = 4, // sustain phase of an operator without sustain hold
    COMPAT_OFF = 5,
};

// What holds an operator keyed on.
constexpr uint32_t COMPAT_KEY_CHANNEL = 1; // register B0h
constexpr uint32_t COMPAT_KEY_RHYTHM = 2;  // register BDh

struct CompatOperator {
    int32_t output = 0;
    int32_t previous_output = 0;
    uint32_t phase = 0;        // 16.16
    uint32_t sample_phase = 0; // the phase this sample is read at
    uint32_t phase_step = 0;
    double amplitude = 0.0;         // the envelope's running value
    double audible_amplitude = 0.0; // what the output uses; moves on clock steps
    double volume_factor = 0.0;     // 2^(-(key-scale attenuation + total level) / 8 - 14)
    double sustain_amplitude = 0.0;
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0; // attack polynomial
    double decay_factor = 0.0;
    double release_factor = 0.0;
    CompatEnvState state = COMPAT_OFF;
    uint32_t key_scale_offset = 0; // 0-15
    uint32_t pitch_high = 0;       // F-number >> 7
    uint32_t waveform = 1024;      // row start in the wave table
    uint32_t waveform_mask = 1023;
    uint32_t waveform_start = 0; // entry a note starts at
    uint32_t active_kinds = 0;   // COMPAT_KEY_* bits; 0: not keyed
    bool sustain_hold = false;   // register 20h bit 5
    bool vibrato = false;        // bit 6
    bool tremolo = false;        // bit 7
    uint32_t clock_fraction = 0; // 16.16 envelope clocks
    int64_t step_count = 0;
    int64_t attack_step_mask = 0;
    int64_t decay_step_mask = 0;
    int64_t release_step_mask = 0;
    uint8_t attack_skip_bit = 0;
    int64_t attack_skip_pattern = 0;
    int32_t feedback_factor = 0; // kept on the channel's modulator
    // OPL3 instance only.
    bool four_op = false;        // first channel of an enabled pair
    bool four_op_second = false; // second channel of an enabled pair
    int32_t pan_left = 1;
    int32_t pan_right = 1;
};

struct CompatOplChip {
    bool opl3 = false;
    int32_t rate = 0;
    uint32_t envelope_clock_step = 0; // added to each operator's clock fraction per sample
    double reciprocal_rate = 0.0;
    double multiplier_factors[16] = {};
    uint32_t vibrato_position = 0; // over 8 entries of 2^24
    uint32_t vibrato_step = 0;
    uint32_t tremolo_position = 0; // over 53 entries of 2^24
    uint32_t tremolo_step = 0;
    uint8_t registers[512] = {}; // bank x 100h + register (the OPL2 uses 256)
    // Operator k of 0-8 is the modulator of channel k, 9 + k its carrier;
    // 18-35 repeat this for the second bank's channels 9-17.
    CompatOperator operators[36];
    uint8_t waveform_select[64] = {}; // by bank x 20h + operator register offset
    uint32_t noise_state = 1;         // the rhythm noise generator
    uint32_t selected_register = 0;   // the last address write, as the handler decoded it
};

// The two instances.
extern CompatOplChip compat_opl2;
extern CompatOplChip compat_opl3;

// Prepares an instance for the output rate: every register and operator back
// to the state after power-on, the noise generator to its start.
void COMPATOPL_Setup(CompatOplChip& chip, uint32_t rate);
// A data write: index 000h-0FFh on the OPL2, 000h-1FFh on the OPL3.
void COMPATOPL_WriteRegister(CompatOplChip& chip, uint32_t index, uint8_t value);
// The OPL3's mode bit (register 105h bit 0).
bool COMPATOPL_Opl3Mode(const CompatOplChip& chip);
// count samples: OPL2 mono into out[0..count), OPL3 stereo frames (left
// first) into out[0..2 count). Clipped to 16 bits per sample.
void COMPATOPL_Render(CompatOplChip& chip, uint32_t count, int16_t* out);

// The channel and the register offset of an operator of one bank (0-17).
uint32_t COMPATOPL_OperatorChannel(uint32_t op);
uint32_t COMPATOPL_OperatorOffset(uint32_t op);

// The shared tables, built once per process.
struct CompatWaveform {
    uint32_t start;
    uint32_t mask;
    uint32_t offset;
};
extern int16_t compat_wave_table[COMPAT_WAVE_ENTRIES];
extern const CompatWaveform compat_waveforms[8];
extern uint8_t compat_key_scale_table[8][16];
extern int32_t compat_tremolo_deep[53];
extern int32_t compat_tremolo_shallow[53];
extern const int32_t compat_vibrato_shape[8];
void COMPATOPL_BuildTables();

// Operator operations, used by the register decoding.
void COMPATOPL_ChangeFrequency(CompatOplChip& chip, uint32_t channel, uint32_t op);
void COMPATOPL_ChangeAttackRate(CompatOplChip& chip, uint32_t op);
void COMPATOPL_ChangeDecayRate(CompatOplChip& chip, uint32_t op);
void COMPATOPL_ChangeReleaseRate(CompatOplChip& chip, uint32_t op);
void COMPATOPL_ChangeSustainLevel(CompatOplChip& chip, uint32_t op);
void COMPATOPL_ChangeWaveform(CompatOplChip& chip, uint32_t op, uint8_t select);
void COMPATOPL_KeyOn(CompatOperator& op, uint32_t kind);
void COMPATOPL_KeyOff(CompatOperator& op, uint32_t kind);
