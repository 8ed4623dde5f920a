// The GF1 register file: the register select latch (port 3x3h) names a voice
// register (00h-0Dh, on the voice chosen at 3x2h) or a global one, the data
// latch (3x4h-3x5h) carries the value. Writes use register numbers 00h-4Ch,
// reads the same numbers with bit 7 set for the voice registers. Eight-bit
// registers take the data latch's high byte (port 3x5h), except the reset
// register 4Ch, which tests the low byte. Source: the UltraSound Software
// Development Kit's register map.
#include "frontend/console.h"
#include "sound/gus.h"
#include "sound/gus_state.h"
#include "sound/mixer_channel.h"

namespace {

constexpr float TIMER1_UNIT_MS = 0.080f; // timer 1 counts in 80 microseconds
constexpr float TIMER2_UNIT_MS = 0.320f; // timer 2 in 320 microseconds
constexpr uint8_t RESET_PAN = 7;

// Control bits 7 and 5 together ask for the interrupt; the voice's bit in the
// mask follows, and the IRQ state is brought up to date when it moved.
void SetIrqBit(uint32_t& mask, const GusVoice& voice, uint8_t value)
{
    const uint32_t before = mask;
    if ((value & 0xA0) == 0xA0)
        mask |= voice.irq_bit;
    else
        mask &= ~voice.irq_bit;
    if (mask != before)
        GUS_UpdateIrq();
}

void SetPan(GusVoice& voice, uint8_t value)
{
    voice.pan = value;
    voice.pan_left = gus_pan_table[15 - (value & 15)];
    voice.pan_right = gus_pan_table[value & 15];
    GUS_UpdateVolumeFactors(voice);
}

inline uint32_t WithHigh(uint32_t value, uint16_t word)
{
    return (value & 0xFFFF) | uint32_t(word & 0x1FFF) << 16;
}

inline uint32_t WithLow(uint32_t value, uint16_t word)
{
    return (value & ~0xFFFFu) | word;
}

// Voice registers 00h-0Dh on the current voice.
void WriteVoiceRegister(GusVoice& voice, uint8_t reg, uint16_t word)
{
    const uint8_t byte = uint8_t(word >> 8);
    switch (reg) {
    case 0x00:
        voice.wave_control = byte & 0x7F;
        SetIrqBit(gus_state.wave_irq_mask, voice, byte);
        break;
    case 0x01:
        voice.frequency = word;
        GUS_UpdateWaveStep(voice);
        break;
    case 0x02:
        voice.wave_start = WithHigh(voice.wave_start, word);
        break;
    case 0x03:
        voice.wave_start = WithLow(voice.wave_start, word);
        break;
    case 0x04:
        voice.wave_end = WithHigh(voice.wave_end, word);
        break;
    case 0x05:
        voice.wave_end = WithLow(voice.wave_end, word);
        break;
    case 0x06:
        voice.ramp_rate = byte;
        GUS_UpdateRampIncrement(voice);
        break;
    case 0x07:
        voice.ramp_start = int32_t(byte) << 14;
        break;
    case 0x08:
        voice.ramp_end = int32_t(byte) << 14;
        break;
    case 0x09:
        voice.volume = int32_t(word >> 4) << 10;
        GUS_UpdateVolumeFactors(voice);
        break;
    case 0x0A:
        voice.wave_address = WithHigh(voice.wave_address, word);
        break;
    case 0x0B:
        voice.wave_address = WithLow(voice.wave_address, word);
        break;
    case 0x0C:
        SetPan(voice, byte);
        break;
    default: // 0Dh
        voice.ramp_control = byte & 0x7F;
        SetIrqBit(gus_state.ramp_irq_mask, voice, byte);
        break;
    }
}

// Register 0Eh: the GF1 plays 14 voices at least; fewer voices, a higher rate.
void SetActiveVoices(uint8_t byte)
{
    GusState& s = gus_state;
    uint32_t voices = (byte & 0x3Fu) + 1;
    voices = voices < 14 ? 14 : voices > GUS_VOICE_COUNT ? GUS_VOICE_COUNT : voices;
    s.active_voices = uint8_t(voices);
    s.active_mask = voices == 32 ? 0xFFFFFFFFu : (1u << voices) - 1;
    if (s.channel)
        s.channel->SetEnabled(true);
    s.base_frequency = uint32_t(1000000.0 / (double(voices) * 1.619695497) + 0.5);
    CONSOLE_PrintLine("GUS set to %u channels, freq %u", voices, s.base_frequency);
    for (uint32_t v = 0; gus_voices && v < voices; ++v) {
        GUS_UpdateWaveStep(gus_voices[v]);
        GUS_UpdateRampIncrement(gus_voices[v]);
    }
}

// Register 41h and 49h read back: bit 6 shows a DMA terminal-count interrupt.
uint16_t DmaStatus()
{
    const uint8_t tc = (gus_state.irq_status & GUS_IRQ_DMA) ? 0x40 : 0x00;
    return uint16_t((gus_state.dma_control & 0xBF) | tc) << 8;
}

// Register 8Fh: the voice whose interrupt is served next, with its wave (bit
// 7) and ramp (bit 6) causes active low; reading acknowledges them.
uint16_t ReadIrqSource()
{
    GusState& s = gus_state;
    const uint32_t voice = s.irq_voice & 31;
    const uint32_t bit = 1u << voice;
    uint8_t value = uint8_t(voice | 0x20);
    if (!(s.ramp_irq_mask & bit))
        value |= 0x40;
    if (!(s.wave_irq_mask & bit))
        value |= 0x80;
    s.ramp_irq_mask &= ~bit;
    s.wave_irq_mask &= ~bit;
    GUS_UpdateIrq();
    return uint16_t(value << 8);
}

uint16_t ReadVoiceRegister(uint8_t reg)
{
    const GusVoice* voice = gus_state.current_voice;
    if (!voice)
        return (reg == 0x80 || reg == 0x8D) ? 0x0300 : 0;
    switch (reg) {
    case 0x80: {
        const uint8_t irq = (gus_state.wave_irq_mask & voice->irq_bit) ? 0x80 : 0;
        return uint16_t((voice->wave_control | irq) << 8);
    }
    case 0x82:
        return uint16_t(voice->wave_start >> 16);
    case 0x83:
        return uint16_t(voice->wave_start);
    case 0x89:
        return uint16_t((voice->volume >> 10) << 4);
    case 0x8A:
        return uint16_t(voice->wave_address >> 16);
    case 0x8B:
        return uint16_t(voice->wave_address);
    default: { // 8Dh
        const uint8_t irq = (gus_state.ramp_irq_mask & voice->irq_bit) ? 0x80 : 0;
        return uint16_t((voice->ramp_control | irq) << 8);
    }
    }
}

} // namespace

uint16_t GUS_ReadRegister()
{
    GusState& s = gus_state;
    const uint8_t reg = s.register_select;
    switch (reg) {
    case 0x41: {
        const uint16_t value = DmaStatus();
        s.irq_status &= uint8_t(~GUS_IRQ_DMA);
        return value;
    }
    case 0x42:
        return s.dma_address;
    case 0x45:
        return uint16_t(s.timer_control << 8);
    case 0x49:
        return DmaStatus();
    case 0x80:
    case 0x82:
    case 0x83:
    case 0x89:
    case 0x8A:
    case 0x8B:
    case 0x8D:
        return ReadVoiceRegister(reg);
    case 0x8F:
        return ReadIrqSource();
    default:
        GUS_Log(GUS_MSG_REGISTER_READ, "Read Register num 0x%x", reg);
        return s.data_latch;
    }
}

void GUS_WriteGlobalRegister()
{
    GusState& s = gus_state;
    const uint8_t reg = s.register_select;
    const uint16_t word = s.data_latch;
    const uint8_t byte = uint8_t(word >> 8);
    if (reg <= 0x0D) {
        if (s.current_voice)
            WriteVoiceRegister(*s.current_voice, reg, word);
        return;
    }
    switch (reg) {
    case 0x0E:
        SetActiveVoices(byte);
        break;
    case 0x10:
        break;
    case 0x41:
        s.dma_control = byte;
        GUS_StartDma(byte);
        break;
    case 0x42:
        s.dma_address = word;
        break;
    case 0x43:
        s.dram_address = WithLow(s.dram_address, word);
        break;
    case 0x44:
        s.dram_address = (s.dram_address & 0xFFFF) | uint32_t(byte) << 16;
        break;
    case 0x45:
        s.timer_control = byte;
        s.timers[0].irq_enabled = (byte & 0x04) != 0;
        s.timers[1].irq_enabled = (byte & 0x08) != 0;
        if (!(byte & 0x04))
            s.irq_status &= uint8_t(~GUS_IRQ_TIMER1);
        if (!(byte & 0x08))
            s.irq_status &= uint8_t(~GUS_IRQ_TIMER2);
        break;
    case 0x46:
        s.timers[0].value = byte;
        s.timers[0].period = float(256 - byte) * TIMER1_UNIT_MS;
        break;
    case 0x47:
        s.timers[1].value = byte;
        s.timers[1].period = float(256 - byte) * TIMER2_UNIT_MS;
        break;
    case 0x49:
        s.sampling_control = byte;
        GUS_StartDma(byte);
        break;
    case 0x4C:
        GUS_ResetState();
        break;
    default:
        GUS_Log(GUS_MSG_REGISTER_WRITE, "Unimplemented global register %x -- %x", reg, word);
        break;
    }
}

void GUS_ResetState()
{
    GusState& s = gus_state;
    if (!(s.data_latch & 0x01))
        return;
    GUS_ADLIB_COMMAND = 0x55;
    s.irq_status = 0;
    const float units[2] = {TIMER1_UNIT_MS, TIMER2_UNIT_MS};
    for (int t = 0; t < 2; ++t) {
        GusTimer& timer = s.timers[t];
        timer.irq_enabled = timer.reached = timer.running = false;
        timer.value = 0xFF;
        timer.period = units[t];
    }
    s.select_armed = false;
    s.mix_control = 0x0B;
    for (uint32_t v = 0; gus_voices && v < GUS_VOICE_COUNT; ++v) {
        GusVoice& voice = gus_voices[v];
        voice.volume = 0;
        voice.wave_control = GUS_CTRL_STOPPED;
        SetIrqBit(s.wave_irq_mask, voice, 0);
        voice.ramp_control = GUS_CTRL_STOPPED;
        SetIrqBit(s.ramp_irq_mask, voice, 0);
        SetPan(voice, RESET_PAN);
    }
    s.irq_voice = 0;
}
