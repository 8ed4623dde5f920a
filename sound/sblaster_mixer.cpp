// The Sound Blaster's mixer chip at base+4 (index) and base+5 (data): the CT1345
// of the SB Pro and the CT1745 of the SB16 (Creative's Hardware Programming
// Guide, mixer chapter). Volumes are kept as 5-bit values (31 is 0 dB, each
// step 1.3 dB) and reach the "SB", "FM" and "CDAUDIO" mixer channels; the SB
// Pro's output stereo switch halves the channel rate of the DSP's transfers;
// the SB16's interrupt and DMA setup registers change the live lines.
//
// Not emulated: the filter (stored and read back only), line and microphone
// input, the SB16's tone, gain and input routing registers (kept, no effect).
#include <cmath>
#include <initializer_list>

#include "sound/mixer_channel.h"
#include "sound/sblaster.h"

namespace {

bool IsSb16()
{
    return sb_state.type == SBTYPE_SB16;
}

bool IsPro()
{
    return sb_state.type == SBTYPE_SBPRO1 || sb_state.type == SBTYPE_SBPRO2;
}

// Left in the high nibble, right in the low one, each 4-bit level doubled to
// the 5-bit scale with the fill bits below.
void SetPair(uint8_t (&volume)[2], uint8_t value, uint8_t fill)
{
    volume[0] = uint8_t(((value >> 4) * 2) | fill);
    volume[1] = uint8_t(((value & 0x0F) * 2) | fill);
}

void SetBoth(uint8_t (&volume)[2], uint8_t value, uint8_t fill)
{
    volume[0] = volume[1] = uint8_t(((value & 0x0F) * 2) | fill);
}

uint8_t NibblePair(const uint8_t (&volume)[2])
{
    const uint8_t pair = uint8_t(((volume[0] >> 1) << 4) | ((volume[1] >> 1) & 0x0F));
    return IsPro() ? uint8_t(pair | 0x11) : pair;
}

// The SB16's registers 30h-3Ah, in register order.
uint8_t* Sb16Volume(uint8_t reg)
{
    SoundBlasterState& s = sb_state;
    uint8_t* const cells[11] = {&s.master_volume[0], &s.master_volume[1], &s.dac_volume[0],
        &s.dac_volume[1], &s.fm_volume[0], &s.fm_volume[1], &s.cd_volume[0], &s.cd_volume[1],
        &s.line_volume[0], &s.line_volume[1], &s.mic_volume};
    return cells[reg - 0x30];
}

void SetOutputStereo(uint8_t value)
{
    SoundBlasterState& s = sb_state;
    const bool stereo = (value & 0x02) != 0;
    s.mixer_stereo = stereo;
    s.filter = (value & 0x20) != 0;
    if (s.stereo == stereo)
        return;
    if (s.channel)
        s.channel->CatchUp();
    if (stereo) {
        SBLASTER_SetFrameRate(s.dsp_rate / 2);
        s.multiplier *= 2;
    } else {
        SBLASTER_SetFrameRate(s.dsp_rate);
        s.multiplier /= 2;
    }
    SBLASTER_UpdateUnitRate();
    s.stereo = stereo;
}

void SelectIrq(uint8_t value)
{
    sb_state.irq = (value & 1) ? 2
        : (value & 2)          ? 5
        : (value & 4)          ? 7
        : (value & 8)          ? 10
                               : SB_NO_LINE;
}

void SelectDma(uint8_t value)
{
    SoundBlasterState& s = sb_state;
    s.dma8 = (value & 0x01) ? 0 : (value & 0x02) ? 1 : (value & 0x08) ? 3 : SB_NO_LINE;
    s.dma16 = (value & 0x20) ? 5 : (value & 0x40) ? 6 : (value & 0x80) ? 7 : SB_NO_LINE;
}

// IRQ 9 is IRQ 2 on the AT bus; the other lines have no bit.
uint8_t IrqBits()
{
    switch (sb_state.irq) {
    case 2:
    case 9:
        return 0x01;
    case 5:
        return 0x02;
    case 7:
        return 0x04;
    case 10:
        return 0x08;
    default:
        return 0x00;
    }
}

uint8_t DmaBits()
{
    const SoundBlasterState& s = sb_state;
    uint8_t bits = s.dma8 == 0 ? 0x01 : s.dma8 == 1 ? 0x02 : s.dma8 == 3 ? 0x08 : 0x00;
    bits |= s.dma16 == 5 ? 0x20 : s.dma16 == 6 ? 0x40 : s.dma16 == 7 ? 0x80 : 0x00;
    return bits;
}

void ApplyIfMixer()
{
    if (sb_state.sbmixer)
        SBLASTER_ApplyMixerVolumes();
}

} // namespace

void SBLASTER_WriteMixer(uint8_t reg, uint8_t value)
{
    SoundBlasterState& s = sb_state;
    const uint8_t fill = IsSb16() ? 1 : 3;
    switch (reg) {
    case 0x00:
        SBLASTER_ResetMixer();
        return;
    case 0x02:
        SetBoth(s.master_volume, value, fill);
        break;
    case 0x04:
        SetPair(s.dac_volume, value, fill);
        break;
    case 0x06:
        SetBoth(s.fm_volume, value, fill);
        break;
    case 0x08:
        SetBoth(s.cd_volume, value, fill);
        break;
    case 0x0A:
        s.mic_volume = uint8_t(((value * 4) & 0x1F) | fill);
        return;
    case 0x0C:
        if (IsPro())
            s.mixer_store[reg] = value;
        return;
    case 0x0E:
        SetOutputStereo(value);
        return;
    case 0x22:
        SetPair(s.master_volume, value, fill);
        break;
    case 0x26:
        SetPair(s.fm_volume, value, fill);
        break;
    case 0x28:
        SetPair(s.cd_volume, value, fill);
        break;
    case 0x2E:
        SetPair(s.line_volume, value, fill);
        return;
    case 0x80:
        SelectIrq(value);
        return;
    case 0x81:
        SelectDma(value);
        return;
    default:
        if (!IsSb16())
            return;
        if (reg >= 0x30 && reg <= 0x37) {
            *Sb16Volume(reg) = value >> 3;
            break;
        }
        if (reg >= 0x38 && reg <= 0x3A)
            *Sb16Volume(reg) = value >> 3;
        else if (reg >= 0x3B && reg <= 0x47)
            s.mixer_store[reg] = value;
        return;
    }
    ApplyIfMixer();
}

uint8_t SBLASTER_ReadMixer(uint8_t reg)
{
    const SoundBlasterState& s = sb_state;
    switch (reg) {
    case 0x00:
        return 0x00;
    case 0x02:
        return (s.master_volume[1] >> 1) & 0x0E;
    case 0x04:
        return NibblePair(s.dac_volume);
    case 0x06:
        return (s.fm_volume[1] >> 1) & 0x0E;
    case 0x08:
        return (s.cd_volume[1] >> 1) & 0x0E;
    case 0x0A:
        return (s.mic_volume >> 2) & (IsSb16() ? 7 : 6);
    case 0x0C:
        return IsPro() ? s.mixer_store[reg] : 0x0A;
    case 0x0E:
        return uint8_t(0x11 | (s.mixer_stereo ? 0x02 : 0) | (s.filter ? 0x20 : 0));
    case 0x22:
        return NibblePair(s.master_volume);
    case 0x26:
        return NibblePair(s.fm_volume);
    case 0x28:
        return NibblePair(s.cd_volume);
    case 0x2E:
        return NibblePair(s.line_volume);
    case 0x80:
        return IrqBits();
    case 0x81:
        return DmaBits();
    case 0x82:
        return uint8_t(
            (s.irq8_pending ? 0x01 : 0) | (s.irq16_pending ? 0x02 : 0) | (IsSb16() ? 0x20 : 0));
    default:
        if (reg >= 0x30 && reg <= 0x3A)
            return IsSb16() ? uint8_t(*Sb16Volume(reg) * 8) : 0x0A;
        if (reg >= 0x3B && reg <= 0x47)
            return IsSb16() ? s.mixer_store[reg] : 0x0A;
        return 0x0A;
    }
}

void SBLASTER_ApplyMixerVolumes()
{
    const SoundBlasterState& s = sb_state;
    struct Route {
        const char* name;
        const uint8_t* volume;
    };
    const Route routes[] = {{"SB", s.dac_volume}, {"FM", s.fm_volume}, {"CDAUDIO", s.cd_volume}};
    // 31 is 0 dB and each step below it 1.3 dB less; the master volume
    // scales linearly.
    const auto level = [&](const uint8_t* volume, int side) {
        return (float(s.master_volume[side]) / 31.0f)
            * std::pow(10.0f, -1.3f * float(31 - volume[side]) / 20.0f);
    };
    for (const Route& route : routes) {
        AudioChannel* channel = MIXER_LookupChannel(route.name);
        if (channel)
            channel->SetLevels(level(route.volume, 0), level(route.volume, 1));
    }
}

void SBLASTER_ResetMixer()
{
    SoundBlasterState& s = sb_state;
    for (uint8_t* volume : {s.dac_volume, s.fm_volume, s.cd_volume, s.master_volume})
        volume[0] = volume[1] = 31;
    ApplyIfMixer();
}
