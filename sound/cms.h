// sound/cms.h -- the Creative Music System / Game Blaster: two Philips
// SAA1099 sound generators, each with six square-wave tone channels, two
// noise generators and two envelope generators, written through four ports
// at the Sound Blaster's base address and mixed into the channel "CMS". For
// "sbtype" gb the card also answers the Game Blaster's detection ports.
#pragma once

#include <array>
#include <cstdint>

// CMS_Startup and CMS_Teardown, which the Sound Blaster's set-up calls.
#include "sound/fm_chip.h"

void CMS_WritePort(uint32_t port, uint32_t value, uint32_t width);
void CMS_WriteDetectPort(uint32_t port, uint32_t value, uint32_t width);
uint64_t CMS_ReadDetectPort(uint32_t port, uint32_t width);
void CMS_RenderChannel(uint64_t frames);

constexpr uint32_t CMS_BUFFER_FRAMES = 128;
constexpr uint32_t CMS_NO_ENVELOPE = 16;

// Amplitude nibble i as i x 32767 / 16.
constexpr std::array<int32_t, 16> CMS_AMP_TABLE = [] {
    std::array<int32_t, 16> t {};
    for (int32_t i = 0; i < 16; ++i)
        t[i] = i * 32767 / 16;
    return t;
}();

// The SAA1099's eight envelope shapes over 64 steps (Philips SAA1099 data
// sheet, envelope generator): 0 zero, 1 maximum, 2 single decay, 3
// repetitive decay, 4 single triangle, 5 repetitive triangle, 6 single
// attack, 7 repetitive attack.
constexpr std::array<std::array<uint8_t, 64>, 8> CMS_ENV_TABLE = [] {
    std::array<std::array<uint8_t, 64>, 8> t {};
    for (int i = 0; i < 64; ++i) {
        const int in16 = i & 15;
        const int in32 = i & 31;
        const int triangle = in32 < 16 ? in32 : 31 - in32;
        t[0][i] = 0;
        t[1][i] = 15;
        t[2][i] = uint8_t(i < 16 ? 15 - i : 0);
        t[3][i] = uint8_t(15 - in16);
        t[4][i] = uint8_t(i < 32 ? triangle : 0);
        t[5][i] = uint8_t(triangle);
        t[6][i] = uint8_t(i < 16 ? i : 0);
        t[7][i] = uint8_t(in16);
    }
    return t;
}();

struct CmsChannel {
    uint8_t frequency;
    bool tone_enable;
    bool noise_enable;
    uint8_t octave;
    int32_t amp_left, amp_right; // CMS_AMP_TABLE values
    int32_t env_left, env_right; // 0-15, CMS_NO_ENVELOPE without one
    double counter;
    double step; // 0.0: not computed yet
    int32_t level;
};

struct CmsNoise {
    double counter;
    double step;
    uint32_t shift; // bits 14 and 6 feed back, bit 0 is the output
};

struct CmsEnvelope {
    bool enable;
    bool reverse_right;
    uint8_t mode;
    bool three_bit;
    bool external_clock;
    uint8_t step; // 0-63
};

struct CmsChip {
    uint8_t noise_param[2];
    CmsEnvelope envelope[2];
    bool all_enable;
    bool sync;
    uint8_t selected;
    CmsChannel channels[6];
    CmsNoise noise[2];
};

extern CmsChip cms_chips[2];
extern double cms_sample_rate;
extern uint64_t cms_last_write_tick;
extern uint8_t cms_detect_latch;

// One chip (sound/cms_saa1099.cpp): an address byte, a data byte to the
// register it selected, one step of envelope generator n (0 or 1), and frames
// of its output into a left and a right buffer.
void CMS_WriteAddress(CmsChip& chip, uint8_t value);
void CMS_WriteData(CmsChip& chip, uint8_t value);
void CMS_ClockEnvelope(CmsChip& chip, int n);
void CMS_RenderChip(CmsChip& chip, uint64_t frames, int16_t* left, int16_t* right);
