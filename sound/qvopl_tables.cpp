// The fast FM engine's shared tables: the exponential gain per attenuation
// step, the waveforms of the YM3812/YMF262 (sine, half-sine, absolute sine,
// quarter "pulse" sine; on the OPL3 also the double-speed sines, the square
// and the logarithmic saw, YMF262 application manual, register E0h), the key
// scale level base per pitch, the LFO shapes and the register-to-slot maps.
#include <cmath>

#include "sound/qvopl.h"

namespace QVOPL {

uint16_t gain_by_level[384];
int16_t wave_memory[4096];
int32_t wave_memory_wide[4096];
int32_t gain_wide[1024];
uint8_t ksl_by_pitch[128];
uint8_t tremolo_shape[52];
uint8_t channel_by_register[32];
uint8_t operator_by_register[64];
uint32_t noise_jump[11][3][256];

// start, mask, base by waveform select 0-7.
const WaveformLayout waveform_layout[8] = {
    {512, 1023, 0},    // sine
    {0, 1023, 512},    // half-sine
    {0, 511, 512},     // absolute sine
    {0, 511, 2048},    // quarter sine, rising quarters only
    {0, 1023, 2560},   // double-speed sine, then zero
    {512, 1023, 3072}, // zero, then double-speed absolute sine
    {512, 512, 256},   // square
    {256, 1023, 1024}, // logarithmic saw
};

// Key scale level settings 0-3: none, 3, 1.5 and 6 dB per octave (YM3812
// application manual, register 40h), as shifts of the 6 dB base.
const uint8_t ksl_shift_by_setting[4] = {31, 1, 2, 0};
// Bit 7: negative; bits 0-2: right shift applied to the vibrato strength.
const uint8_t vibrato_shape[8] = {0x01, 0x00, 0x01, 0x1e, 0x81, 0x80, 0x81, 0x9e};
// The multipliers 1/2, 1, 2 ... 10, 10, 12, 12, 15, 15 of register 20h,
// doubled.
const uint8_t pitch_multiplier_x2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

namespace {

    bool tables_built = false;

    // One step of the noise register: a 23-bit Galois shift register.
    constexpr uint32_t NoiseStep(uint32_t value)
    {
        return (value & 1) ? (value ^ 0x800302) >> 1 : value >> 1;
    }

    uint32_t Jump(uint32_t k, uint32_t value)
    {
        return noise_jump[k][0][value & 0xff] ^ noise_jump[k][1][(value >> 8) & 0xff]
            ^ noise_jump[k][2][(value >> 16) & 0xff];
    }

    // The register is linear over GF(2): stepping a value is the XOR of stepping
    // each of its bits.
    void BuildNoiseJumps()
    {
        for (uint32_t k = 0; k < 11; ++k) {
            uint32_t image[24] = {};
            for (uint32_t bit = 0; bit < 24; ++bit) {
                uint32_t v = 1u << bit;
                for (uint32_t i = 0; i < (1u << k); ++i)
                    v = NoiseStep(v);
                image[bit] = v;
            }
            for (uint32_t b = 0; b < 3; ++b) {
                for (uint32_t x = 0; x < 256; ++x) {
                    uint32_t v = 0;
                    for (uint32_t bit = 0; bit < 8; ++bit) {
                        if (x & (1u << bit))
                            v ^= image[8 * b + bit];
                    }
                    noise_jump[k][b][x] = v;
                }
            }
        }
    }

    // Array slot of channel number 0-8 of a bank.
    constexpr uint8_t SLOT_OF_CHANNEL[9] = {0, 2, 4, 1, 3, 5, 6, 7, 8};

    int32_t Exponential(int32_t step, double scale)
    {
        return int32_t(std::pow(2.0, (255.0 - 8.0 * step) / 256.0 - 1.0) * scale + 0.5);
    }

} // namespace

uint32_t StepNoise(uint32_t value, uint32_t steps)
{
    for (; steps >= 2048; steps -= 1024)
        value = Jump(10, value);
    for (uint32_t k = 0; steps; ++k, steps >>= 1) {
        if (steps & 1)
            value = Jump(k, value);
    }
    return value;
}

void BuildTables()
{
    if (tables_built)
        return;
    tables_built = true;
    BuildNoiseJumps();

    for (int32_t i = 0; i < 384; ++i)
        gain_by_level[i] = uint16_t(Exponential(i, 65536.0));
    for (int32_t i = 0; i < 1024; ++i)
        gain_wide[i] = i < 384 ? gain_by_level[i] : 0;

    int16_t sine[512];
    for (int32_t k = 0; k < 512; ++k)
        sine[k] = int16_t(std::sin((k + 0.5) * 2.0 * M_PI / 1024.0) * 4084.0);
    int16_t exponent[256];
    for (int32_t j = 0; j < 256; ++j)
        exponent[j] = int16_t(Exponential(j, 4085.0));
    const int16_t zero = int16_t(-sine[0]);
    for (int32_t e = 0; e < 4096; ++e) {
        int16_t v = zero;
        if (e < 512)
            v = int16_t(-sine[e]);
        else if (e < 1024)
            v = sine[e - 512];
        else if (e < 1536)
            v = zero;
        else if (e < 1792)
            v = int16_t(-exponent[1791 - e]);
        else if (e < 2048)
            v = exponent[e - 1792];
        else if (e < 2304)
            v = sine[e - 2048];
        else if (e < 2560)
            v = zero;
        else if (e < 2816)
            v = sine[2 * (e - 2560)];
        else if (e < 3072)
            v = int16_t(-sine[2 * (e - 2816)]);
        else if (e < 3584)
            v = zero;
        else if (e < 3840)
            v = sine[2 * (e - 3584)];
        else
            v = sine[2 * (e - 3840)];
        wave_memory[e] = v;
        wave_memory_wide[e] = v;
    }

    // Attenuation of the key scale level in 0.75 dB steps at block 0 by the
    // top four F-number bits; each block up adds 6 dB (YM3812 application
    // manual, KSL table).
    constexpr uint8_t KSL_BASE[16] = {64, 32, 24, 19, 16, 12, 11, 10, 8, 6, 5, 4, 3, 2, 1, 0};
    for (int32_t block = 0; block < 8; ++block) {
        for (int32_t f = 0; f < 16; ++f) {
            const int32_t v = 8 * block - KSL_BASE[f];
            ksl_by_pitch[block * 16 + f] = uint8_t(v > 0 ? v * 4 : 0);
        }
    }

    for (int32_t i = 0; i < 26; ++i) {
        tremolo_shape[i] = uint8_t(i);
        tremolo_shape[51 - i] = uint8_t(i);
    }

    for (int32_t bank = 0; bank < 2; ++bank) {
        for (int32_t n = 0; n < 16; ++n)
            channel_by_register[bank * 16 + n]
                = n < 9 ? uint8_t(bank * 9 + SLOT_OF_CHANNEL[n]) : NO_SLOT;
        for (int32_t o = 0; o < 32; ++o) {
            uint8_t slot = NO_SLOT;
            if ((o & 7) <= 5 && o < 0x18) {
                const int32_t channel = 3 * (o >> 3) + (o & 7) % 3;
                slot = uint8_t((bank * 9 + SLOT_OF_CHANNEL[channel]) * 2 + (o & 7) / 3);
            }
            operator_by_register[bank * 32 + o] = slot;
        }
    }
}

} // namespace QVOPL
