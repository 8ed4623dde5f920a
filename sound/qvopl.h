// sound/qvopl.h -- the fast FM engine: an OPL2 or OPL3 in integer
// fixed-point arithmetic, rendered directly at any output rate. Operators
// (phase and envelope generators), channels, rhythm mode, the LFOs and the
// noise generator of one chip, and QVOPL::Handler, the Adlib::Handler that
// wraps it.
//
// Units: attenuation in steps of 8/256 of an octave (about 0.1875 dB), an
// operator whose volume plus level reaches 384 is silent; a phase is an
// unsigned 32-bit value whose top 10 bits index a 1024-entry waveform period;
// envelope counters carry a 24-bit fraction.
#pragma once

#include <cstdint>

#include "sound/adlib.h"

namespace QVOPL {

// The chip's sample rate: its 14.31818 MHz clock divided by 288 (YMF262
// data sheet).
constexpr double CHIP_RATE = 14318180.0 / 288.0;
constexpr uint32_t MAX_RENDER_FRAMES = 512;
constexpr uint32_t CHANNEL_COUNT = 18;
constexpr uint8_t NO_SLOT = 0xff;

enum FmEnvPhase : uint8_t {
    ENV_IDLE = 0,
    ENV_RELEASING = 1,
    ENV_HOLDING = 2,
    ENV_DECAYING = 3,
    ENV_ATTACKING = 4,
};

// The block routines by which a channel (and, for four-operator and rhythm
// forms, the channels after it) is computed.
enum FmSynthForm : uint8_t {
    SYNTH_OPL2_FM = 0,
    SYNTH_OPL2_AM,
    SYNTH_OPL3_FM,
    SYNTH_OPL3_AM,
    SYNTH_OPL3_FM_FM,
    SYNTH_OPL3_AM_FM,
    SYNTH_OPL3_FM_AM,
    SYNTH_OPL3_AM_AM,
    SYNTH_OPL2_DRUMS,
    SYNTH_OPL3_DRUMS,
    SYNTH_FORM_COUNT,
};

// Shared tables, built once per process by BuildTables.
struct WaveformLayout {
    uint32_t start;
    uint32_t mask;
    uint32_t base;
};
extern uint16_t gain_by_level[384];
extern int16_t wave_memory[4096];
// The same values widened to 32 bits, for the vector path's gathers; and
// gain_by_level so, 0 from the silent level 384 on.
extern int32_t wave_memory_wide[4096];
extern int32_t gain_wide[1024];
extern const WaveformLayout waveform_layout[8];
extern uint8_t ksl_by_pitch[128];
extern const uint8_t ksl_shift_by_setting[4];
extern uint8_t tremolo_shape[52];
extern const uint8_t vibrato_shape[8];
extern const uint8_t pitch_multiplier_x2[16];
// Slots of the chip's channel array: the channel of a register's low nibble
// (index bank x 16 + nibble), and the channel x 2 + operator of a register's
// low five bits (index bank x 32 + bits); NO_SLOT for none.
extern uint8_t channel_by_register[32];
extern uint8_t operator_by_register[64];
// The rhythm noise register stepped 2^k times at once (k = 0-10), by bytes
// of its 23 bits: the XOR of noise_jump[k][b][byte b of the value].
extern uint32_t noise_jump[11][3][256];
// The noise register after steps steps.
uint32_t StepNoise(uint32_t value, uint32_t steps);
void BuildTables();

struct FmChip;
struct FmOperator;
using EnvelopeFn = int32_t (*)(FmOperator& op);

struct FmOperator {
    EnvelopeFn envelope;
    uint32_t wave_base;
    uint32_t wave_mask;
    uint32_t wave_start; // the start index << 22
    uint32_t phase;
    uint32_t phase_step;
    uint32_t current_phase_step; // with vibrato, set per block
    uint32_t channel_data;       // the owning channel's, see FmChannel
    uint32_t multiplier;
    uint32_t vibrato_step;
    int32_t sustain_level;
    int32_t total_level;
    int32_t current_level; // with tremolo, set per block
    int32_t volume;        // 0 loudest, 511 silent
    uint32_t attack_step;
    uint32_t decay_step;
    uint32_t release_step;
    uint32_t envelope_counter;
    uint8_t zero_rate_phases; // bit n: phase n cannot move
    uint8_t key_on_set;       // bit 0 register B0h, bit 1 register BDh
    uint8_t reg20;
    uint8_t reg40;
    uint8_t reg60;
    uint8_t reg80;
    uint8_t regE0;
    uint8_t envelope_phase;
    uint8_t tremolo_mask;
    uint8_t vibrato_strength;
    uint8_t key_scale_rate;

    void Init();
    void Write20(const FmChip& chip, uint8_t value);
    void Write40(uint8_t value);
    void Write60(const FmChip& chip, uint8_t value);
    void Write80(const FmChip& chip, uint8_t value);
    void WriteE0(const FmChip& chip, uint8_t value);
    void SetChannelData(const FmChip& chip, uint32_t data);
    void KeyOn(uint8_t kind);
    void KeyOff(uint8_t kind);
    void UpdateRates(const FmChip& chip);
    void Prepare(const FmChip& chip);
    void SetPhase(FmEnvPhase phase);
    // Silent now and unable to change this block.
    bool Silent() const
    {
        return total_level + volume > 383 && ((zero_rate_phases >> envelope_phase) & 1);
    }
};

// Envelope steps: 24-bit fraction, wrapping as unsigned 32-bit values.
int32_t EnvelopeIdle(FmOperator& op);
int32_t EnvelopeReleasing(FmOperator& op);
int32_t EnvelopeHolding(FmOperator& op);
int32_t EnvelopeDecaying(FmOperator& op);
int32_t EnvelopeAttacking(FmOperator& op);

struct FmChannel {
    FmOperator op[2]; // modulator, carrier
    FmSynthForm form;
    // F-number bits 0-9, block bits 10-12, KSL base bits 16-23, key code
    // bits 24-27.
    uint32_t channel_data;
    int32_t history[2]; // the modulator's two previous outputs, older first
    uint8_t feedback_shift;
    uint8_t regB0;
    uint8_t regC0;
    // The register 104h bit that pairs this channel (bit 7 on the second of
    // the pair); 40h on the first bank's rhythm channels.
    uint8_t fourop_mask;
    uint8_t left_mask;
    uint8_t right_mask;
};

// Two-operator channels whose envelopes hold for the rest of a block,
// gathered by the form routines and computed together by RenderWide, eight
// or four channels to a vector register; one array entry (lane) per channel.
// Spare lanes of the last register have no gain and no output masks.
constexpr uint32_t WIDE_LANES = 20; // 18 channels, in registers of eight or four lanes
struct WideBatch {
    uint32_t count;
    FmChannel* channels[WIDE_LANES];
    alignas(32) uint32_t mod_phase[WIDE_LANES];
    alignas(32) uint32_t car_phase[WIDE_LANES];
    alignas(32) uint32_t mod_step[WIDE_LANES];
    alignas(32) uint32_t car_step[WIDE_LANES];
    alignas(32) uint32_t mod_mask[WIDE_LANES];
    alignas(32) uint32_t car_mask[WIDE_LANES];
    alignas(32) uint32_t mod_base[WIDE_LANES];
    alignas(32) uint32_t car_base[WIDE_LANES];
    alignas(32) int32_t mod_gain[WIDE_LANES];
    alignas(32) int32_t car_gain[WIDE_LANES];
    alignas(32) int32_t older[WIDE_LANES];
    alignas(32) int32_t newer[WIDE_LANES];
    alignas(32) uint32_t shift[WIDE_LANES];
    alignas(32) int32_t fm_mask[WIDE_LANES]; // -1 when the modulator drives the carrier's phase
    alignas(32) int32_t am_mask[WIDE_LANES]; // -1 when the modulator is added
    alignas(32) int32_t left_mask[WIDE_LANES];
    alignas(32) int32_t right_mask[WIDE_LANES];
    // Envelopes that move (the batch of moving envelopes only): the volume
    // and the 24-bit fraction stepped per sample, the level added to the
    // volume.
    alignas(32) int32_t mod_volume[WIDE_LANES];
    alignas(32) int32_t car_volume[WIDE_LANES];
    alignas(32) uint32_t mod_counter[WIDE_LANES];
    alignas(32) uint32_t car_counter[WIDE_LANES];
    alignas(32) uint32_t mod_envelope_step[WIDE_LANES];
    alignas(32) uint32_t car_envelope_step[WIDE_LANES];
    alignas(32) int32_t mod_level[WIDE_LANES];
    alignas(32) int32_t car_level[WIDE_LANES];

    // Takes over the channel's state after the block's first sample; a mono
    // block takes every channel whole. The envelope steps are those of
    // envelopes that move without leaving their phase in the block, 0 for
    // those that hold.
    void Add(FmChannel& ch, bool am, bool stereo, uint32_t mod_envelope, uint32_t car_envelope);
    // Puts phases, envelopes and modulator outputs back into the channels
    // and empties the batch.
    void Store();
};

// Four-operator pairs whose four envelopes hold for the rest of a block, as
// WideBatch has two-operator channels: operators 1-4 are the first
// channel's modulator and carrier, then the second's. The connection is
// given by masks: which operator's output modulates the next one
// (to_second, to_third, to_fourth) and which outputs are added to the
// fourth's (add_first, add_second, add_third).
constexpr uint32_t WIDE_PAIR_LANES = 8;
struct WidePairBatch {
    uint32_t count;
    FmChannel* channels[WIDE_PAIR_LANES]; // the first channel of each pair
    alignas(32) uint32_t phase[4][WIDE_PAIR_LANES];
    alignas(32) uint32_t step[4][WIDE_PAIR_LANES];
    alignas(32) uint32_t mask[4][WIDE_PAIR_LANES];
    alignas(32) uint32_t base[4][WIDE_PAIR_LANES];
    alignas(32) int32_t gain[4][WIDE_PAIR_LANES];
    alignas(32) int32_t older[WIDE_PAIR_LANES];
    alignas(32) int32_t newer[WIDE_PAIR_LANES];
    alignas(32) uint32_t shift[WIDE_PAIR_LANES];
    alignas(32) int32_t to_second[WIDE_PAIR_LANES];
    alignas(32) int32_t to_third[WIDE_PAIR_LANES];
    alignas(32) int32_t to_fourth[WIDE_PAIR_LANES];
    alignas(32) int32_t add_first[WIDE_PAIR_LANES];
    alignas(32) int32_t add_second[WIDE_PAIR_LANES];
    alignas(32) int32_t add_third[WIDE_PAIR_LANES];
    alignas(32) int32_t left_mask[WIDE_PAIR_LANES];
    alignas(32) int32_t right_mask[WIDE_PAIR_LANES];

    // Takes over the pair's state after the block's first sample; connection
    // 0-3 as the FM-FM, AM-FM, FM-AM, AM-AM forms.
    void Add(FmChannel* ch, uint32_t connection, const int32_t* gains);
    void Store();
};

// Whether the host CPU runs the vector path (AVX2).
bool WideSupported();
// The samples from..count of every channel of the batch, added to a mono
// block or to the two planes (MAX_RENDER_FRAMES apart) of a stereo block;
// with envelopes, the batch's envelopes are stepped per sample.
void RenderWide(
    WideBatch& batch, bool envelopes, uint32_t from, uint32_t count, int32_t* out, bool stereo);
// The same for four-operator pairs, into a stereo block.
void RenderWidePairs(WidePairBatch& batch, uint32_t from, uint32_t count, int32_t* out);

struct FmChip {
    uint32_t lfo_counter; // 20-bit fraction
    uint32_t lfo_increment;
    uint32_t noise_counter;
    uint32_t noise_increment;
    uint32_t noise_value;
    uint32_t pitch_multiplier_steps[16];
    uint32_t envelope_steps[76];
    uint32_t attack_steps[76];
    // First bank 0, 3, 1, 4, 2, 5, 6, 7, 8, then the second bank in the
    // same order: pair partners and the rhythm channels are neighbours.
    FmChannel channels[CHANNEL_COUNT];
    uint8_t reg104; // bits 0-5 as written, bit 7 once written
    uint8_t reg08;
    uint8_t regBD;
    uint8_t vibrato_index;
    uint8_t tremolo_index;
    int8_t vibrato_sign; // 0 or -1
    uint8_t vibrato_shift;
    uint8_t tremolo_value;
    uint8_t vibrato_strength;
    uint8_t tremolo_strength;
    uint8_t waveform_select_mask;
    uint8_t opl3_mode;
    bool wide;              // the vector path in use, where the host supports it
    WideBatch held_batch;   // two-operator channels whose envelopes hold
    WideBatch moving_batch; // those with envelopes that move in the block
    WidePairBatch pair_batch;

    void Init();
    void Setup(uint32_t rate);
    void Write(uint32_t reg, uint8_t value);
    // Renders samples (mono) or frames (stereo, left first) into output.
    void RenderBlock(uint32_t samples, int32_t* output, bool stereo);

    // Channel index within the array (0-17) of the channel pointer.
    uint32_t Slot(const FmChannel& ch) const { return uint32_t(&ch - channels); }
    uint8_t ActivePair(const FmChannel& ch) const { return opl3_mode & ch.fourop_mask & reg104; }
    void WriteA0(FmChannel& ch, uint8_t value);
    void WriteB0(FmChannel& ch, uint8_t value);
    void WriteC0(FmChannel& ch, uint8_t value);
    void ReapplyC0(FmChannel& ch);
    void WriteBD(uint8_t value);
    void UpdateFrequency(FmChannel& ch);
};

class Handler final : public Adlib::Handler {
public:
    Handler();
    uint32_t SelectRegister(uint32_t port, uint8_t value) override;
    void StoreRegister(uint32_t reg, uint8_t value) override;
    void Render(AudioChannel* channel, uint64_t frames) override;
    void Setup(uint32_t rate) override;

    FmChip chip;
};

} // namespace QVOPL
