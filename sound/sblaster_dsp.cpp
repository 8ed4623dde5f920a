// The Sound Blaster's DSP as programs see it through base+6 (reset), base+Ah
// (read data), base+Ch (command and write status), base+Eh (read status, 8-bit
// interrupt acknowledge) and base+Fh (16-bit acknowledge). Sources: Creative's
// Sound Blaster Hardware Programming Guide and the SB16 developer kit's DSP
// command list (command set, parameter counts, version numbers, the reset
// handshake) and the identification and test commands that drivers use to
// tell a real card from a clone.
//
// Not emulated: sound input (recording fills silence), the DSP's MIDI input,
// the SB16's FIFO and input direction bits of B0h-CFh.
#include <cstring>

#include "frontend/console.h"
#include "machine/dma.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "sound/midi.h"
#include "sound/mixer_channel.h"
#include "sound/sblaster.h"

// Takes the bytes a program writes to the card's ports, gathers each command with its parameters
// and carries it out, queueing the answers in a small ring that the data port drains. Playback
// commands only set up the transfer and leave the moving of data to SBLASTER_StartDma and its
// listener, while recording and identification write to memory from listeners of their own once
// the DMA channel is unmasked. Ports, listeners and timed events share sb_state. Code that changes
// the playing mode calls CatchUp on the channel first, so that sound owed up to that moment is
// rendered under the old mode.
SoundBlasterState sb_state;

namespace {

// The wait between the release of reset and the AAh answer, in milliseconds: 20 microseconds.
constexpr float DSP_READY_MS = 0.02f;
constexpr float DSP_IRQ_TEST_MS = 0.01f;
// A guest looping on F2h or 80h must not fill the timed-event pool.
constexpr uint32_t IRQ8_EVENT_LIMIT = 8;

// Parameter bytes per command: every model, then what the SB16 adds.
constexpr uint8_t ParameterCount(uint8_t command, bool sb16)
{
    switch (command) {
    case 0x10:
    case 0x38:
    case 0x40:
    case 0xE0:
    case 0xE2:
    case 0xE4:
        return 1;
    case 0x14:
    case 0x15:
    case 0x16:
    case 0x17:
    case 0x24:
    case 0x41:
    case 0x42:
    case 0x48:
    case 0x74:
    case 0x75:
    case 0x76:
    case 0x77:
    case 0x80:
        return 2;
    default:
        break;
    }
    // On other models the commands below take no parameter and so run on the command byte itself:
    // 04h on an SB2 answers 88h at once, while an SB16 first waits for one more byte.
    if (!sb16)
        return 0;
    switch (command) {
    case 0x04:
    case 0x08:
    case 0x0F:
    case 0xF9:
        return 1;
    case 0x05:
    case 0x0E:
        return 2;
    default:
        // The three bytes are the mode, then the low and high byte of the length, in the order
        // GenericDma takes them.
        return command >= 0xB0 && command <= 0xCF ? 3 : 0;
    }
}

// Evaluated at compile time, which leaves WriteCommandPort a single lookup for a command byte.
constexpr auto MakeParameterTable(bool sb16)
{
    struct Table {
        uint8_t counts[256];
    } table {};
    for (int c = 0; c < 256; ++c)
        table.counts[c] = ParameterCount(uint8_t(c), sb16);
    return table;
}
constexpr auto PARAMETERS_OTHERS = MakeParameterTable(false);
constexpr auto PARAMETERS_SB16 = MakeParameterTable(true);

// The identification command E2h: the value the card writes by DMA moves by
// these amounts for the bits of the parameter, then by the last column.
constexpr int32_t SB_E2_TABLE[4][9] = {
    {1, -2, -4, 8, -16, 32, 64, -128, -106},
    {-1, 2, -4, 8, 16, -32, 64, -128, 165},
    {-1, 2, 4, -8, 16, -32, -64, 128, -151},
    {1, -2, 4, -8, -16, 32, -64, 128, 90},
};

constexpr char COPYRIGHT[] = "COPYRIGHT (C) CREATIVE TECHNOLOGY LTD, 1992.";
static_assert(sizeof(COPYRIGHT) == 45, "44 characters and the zero byte");

bool LaterThanSb1()
{
    return sb_state.type != SBTYPE_SB1;
}

bool IsSb16()
{
    return sb_state.type == SBTYPE_SB16;
}

void Append(uint8_t value)
{
    SoundBlasterState& s = sb_state;
    // A full ring drops the new byte and keeps the older answers, so unread data is not
    // overwritten.
    if (s.fifo_count >= DSP_FIFO_SIZE)
        return;
    s.fifo[(s.fifo_pos + s.fifo_count) % DSP_FIFO_SIZE] = value;
    ++s.fifo_count;
}

// Throws away unread answers, so the next read gets this byte and not one left by an earlier
// command.
void Replace(uint8_t value)
{
    sb_state.fifo_pos = 0;
    sb_state.fifo[0] = value;
    sb_state.fifo_count = 1;
}

// last_read is left alone, so a read of the emptied ring still returns the byte read last.
void EmptyFifo()
{
    sb_state.fifo_pos = 0;
    sb_state.fifo_count = 0;
}

// Programs send the length less one, low byte first: FFh, 07h gives 1 + 255 + 1792 = 2048. FFh,
// FFh gives 65536, which no longer fits 16 bits.
uint32_t Length(uint8_t low, uint8_t high)
{
    return 1u + low + 256u * high;
}

// At most IRQ8_EVENT_LIMIT interrupt events wait at a time; one more is
// dropped, with one log line for the run.
void ScheduleIrq8(float delay)
{
    if (sb_state.irq8_events >= IRQ8_EVENT_LIMIT) {
        if (!sb_state.irq_events_logged) {
            sb_state.irq_events_logged = true;
            CONSOLE_PrintLine("SB: interrupt requests pile up, further ones are dropped");
        }
        return;
    }
    // Paired with the decrement in SBLASTER_RaiseIrq8Event, so the counter follows the events
    // still waiting.
    ++sb_state.irq8_events;
    PIC_ScheduleEvent(SBLASTER_RaiseIrq8Event, delay);
}

void DirectDac(uint8_t value)
{
    SoundBlasterState& s = sb_state;
    // SBLASTER_RenderChannel drops the mode to none when it finds no samples, so this switch
    // happens again after a gap in the program's writes.
    if (s.dsp_mode != DSP_MODE_DAC) {
        if (s.channel)
            s.channel->CatchUp();
        s.dsp_mode = DSP_MODE_DAC;
    }
    // Two samples per byte, kept while both fit.
    if (s.dac_count + 2 > SB_DAC_BUFFER_SAMPLES)
        return;
    // Centres the unsigned byte and widens it to 16 bits: 80h becomes 0, FFh becomes 32512 and 00h
    // becomes -32768.
    const int16_t sample = int16_t((int32_t(value) - 128) * 256);
    s.dac_samples[s.dac_count] = sample;
    s.dac_samples[s.dac_count + 1] = sample;
    s.dac_count += 2;
}

// The DMA channel of a recording or identification command; null (logged)
// when the card has none.
Dma8237Channel* Channel8()
{
    Dma8237Channel* channel = sb_state.dma8 == SB_NO_LINE ? nullptr : DMA_ChannelAt(sb_state.dma8);
    if (!channel)
        SBLASTER_LogNoDmaChannel();
    return channel;
}

void DetachFrom(Dma8237Channel* channel)
{
    channel->SetListener(nullptr);
    channel->request = false;
}

// Writes one byte at a time, so record_remaining is exact whenever the channel stops and the next
// unmasking resumes from there. The interrupt comes only after the last byte; detaching then keeps
// a later unmasking from raising it again.
void FillRecording(Dma8237Channel* channel)
{
    static const uint8_t silence = 0x80;
    while (sb_state.record_remaining > 0) {
        if (channel->WriteMemory(1, &silence) == 0)
            return; // the channel stopped: wait for it to be unmasked again
        --sb_state.record_remaining;
    }
    SBLASTER_RaiseIrq8();
    DetachFrom(channel);
}

void StartRecording(uint32_t length)
{
    Dma8237Channel* channel = Channel8();
    if (!channel)
        return;
    sb_state.is_signed = false;
    // Playback shares this field: an auto-initialised start that follows without a new 48h takes
    // the recording's length.
    sb_state.block_length = length;
    sb_state.record_remaining = length;
    channel->SetListener(SBLASTER_RecordDmaListener);
}

// Each call picks the next of four rows, adds the amounts for the bits set in the parameter, then
// the last column. After a reset the sum is AAh (170): parameter 01h adds 1 and -106, giving 65,
// so 41h is written; 80h next adds -128 and 165 from the second row, giving 102, or 66h. The sum
// and the row move on even when the card has no channel.
void SendIdentification(uint8_t value)
{
    SoundBlasterState& s = sb_state;
    const int32_t* row = SB_E2_TABLE[s.ident_count % 4];
    for (int bit = 0; bit < 8; ++bit) {
        if (value & (1u << bit))
            s.ident_accumulator += row[bit];
    }
    s.ident_accumulator += row[8];
    ++s.ident_count;
    Dma8237Channel* channel = Channel8();
    if (channel)
        channel->SetListener(SBLASTER_IdentDmaListener);
}

// B0h-CFh, the SB16's generic DMA commands.
void GenericDma(uint8_t command, uint8_t mode, uint8_t low, uint8_t high)
{
    SoundBlasterState& s = sb_state;
    // Bit 4 of the mode byte selects signed samples and bit 5 stereo; in the command, bit 2
    // selects auto-initialise and bit 4 16-bit data. B6h is thus 16-bit auto-initialised and C0h
    // 8-bit single-cycle.
    s.is_signed = (mode & 0x10) != 0;
    const bool stereo = (mode & 0x20) != 0;
    s.autoinit = (command & 0x04) != 0;
    s.block_length = uint64_t(low) + 256u * high + 1;
    Dma8237Channel* channel = nullptr;
    SbDmaMode format = SBDMA_PCM8;
    if (command & 0x10) {
        channel = s.dma16 == SB_NO_LINE ? nullptr : DMA_ChannelAt(s.dma16);
        format = SBDMA_PCM16;
        if (!channel) {
            // Without a 16-bit channel the words travel over the 8-bit one, whose units are bytes,
            // so the length doubles: 1024 samples become 2048 bytes.
            channel = s.dma8 == SB_NO_LINE ? nullptr : DMA_ChannelAt(s.dma8);
            s.block_length *= 2;
            format = SBDMA_PCM16_ALIASED;
        }
    } else {
        channel = s.dma8 == SB_NO_LINE ? nullptr : DMA_ChannelAt(s.dma8);
    }
    if (!channel) {
        SBLASTER_LogNoDmaChannel();
        if (s.channel)
            s.channel->CatchUp();
        s.dsp_mode = DSP_MODE_NONE;
        s.format = SBDMA_NONE;
        return;
    }
    // Only the playback listener is taken off the old channel; a recording or identification
    // waiting there keeps its own.
    if (s.dma_channel && s.dma_channel != channel
        && s.dma_channel->listener == SBLASTER_DmaListener)
        DetachFrom(s.dma_channel);
    s.dma_channel = channel;
    // The block length and the channel must be in place by now, since SBLASTER_StartDma copies the
    // one into remaining and attaches its listener to the other. The rate is passed whole for
    // stereo too, where SBLASTER_StartDspDma halves it.
    SBLASTER_StartDma(format, s.dsp_rate, stereo);
}

void Continue()
{
    SoundBlasterState& s = sb_state;
    if (s.dsp_mode != DSP_MODE_DMA_PAUSE)
        return;
    // Back to the masked state and not straight to running: SBLASTER_DmaListener starts the
    // transfer only from there, on the unmasked signal, and goes on with what remaining still
    // holds.
    s.dsp_mode = DSP_MODE_DMA_MASKED;
    if (s.dma_channel)
        s.dma_channel->SetListener(SBLASTER_DmaListener);
}

void Pause()
{
    if (sb_state.channel)
        sb_state.channel->CatchUp();
    sb_state.dsp_mode = DSP_MODE_DMA_PAUSE;
    // The pending block-end event would otherwise move the rest of the block and interrupt during
    // the pause.
    PIC_CancelEvents(SBLASTER_DmaEvent);
}

// Read together with VersionMinor, this gives 1.05, 2.01, 3.00, 3.02 and 4.05; the last also
// serves any type not listed.
uint8_t VersionMajor()
{
    switch (sb_state.type) {
    case SBTYPE_SB1:
        return 1;
    case SBTYPE_SB2:
        return 2;
    case SBTYPE_SBPRO1:
    case SBTYPE_SBPRO2:
        return 3;
    default:
        return 4;
    }
}

uint8_t VersionMinor()
{
    switch (sb_state.type) {
    case SBTYPE_SB1:
        return 0x05;
    case SBTYPE_SB2:
        return 0x01;
    case SBTYPE_SBPRO1:
        return 0x00;
    case SBTYPE_SBPRO2:
        return 0x02;
    default:
        return 0x05;
    }
}

void WriteCommandPort(uint8_t value)
{
    SoundBlasterState& s = sb_state;
    // A non-zero command means parameters are still awaited, as commands without any run at once
    // and clear it. The bytes 40h, D3h are therefore one rate command, and D3h does not switch the
    // speaker off. Byte 00h as a command takes no parameters and does nothing.
    if (s.command != 0) {
        s.parameters[s.parameter_pos++] = value;
        if (s.parameter_pos >= s.expected_count)
            SBLASTER_RunDspCommand();
        return;
    }
    s.command = value;
    s.expected_count = (IsSb16() ? PARAMETERS_SB16 : PARAMETERS_OTHERS).counts[value];
    s.parameter_pos = 0;
    if (s.expected_count == 0)
        SBLASTER_RunDspCommand();
}

void WriteResetPort(uint8_t value)
{
    SoundBlasterState& s = sb_state;
    // Reset takes a 1 and then a 0 in bit 0. Writing 1 again while held in reset changes nothing,
    // and a 0 without a preceding 1 is ignored.
    if (value & 1) {
        if (s.dsp_state != DSP_STATE_RESET) {
            SBLASTER_ResetDsp();
            s.dsp_state = DSP_STATE_RESET;
        }
        return;
    }
    if (s.dsp_state != DSP_STATE_RESET)
        return;
    s.dsp_state = DSP_STATE_RESET_WAIT;
    PIC_CancelEvents(SBLASTER_DspReadyEvent);
    PIC_ScheduleEvent(SBLASTER_DspReadyEvent, DSP_READY_MS);
}

uint8_t ReadData()
{
    SoundBlasterState& s = sb_state;
    if (s.fifo_count > 0) {
        s.last_read = s.fifo[s.fifo_pos];
        s.fifo_pos = uint8_t((s.fifo_pos + 1) % DSP_FIFO_SIZE);
        --s.fifo_count;
    }
    // An empty ring repeats the last byte read.
    return s.last_read;
}

// Busy (bit 7) for 8 of every 16 reads: programs that wait for the bit to
// clear and those that wait for it to set both get through.
uint8_t ReadWriteStatus()
{
    SoundBlasterState& s = sb_state;
    if (s.dsp_state != DSP_STATE_NORMAL)
        return 0xFF;
    // Counted before the test, so after a reset reads 1 to 7 show ready, 8 to 15 busy and 16 to 23
    // ready again.
    ++s.write_status_count;
    return (s.write_status_count & 8) ? 0xFF : 0x7F;
}

uint8_t ReadStatus()
{
    SoundBlasterState& s = sb_state;
    // Reading the status is also the acknowledgement. While the flag stays set SBLASTER_RaiseIrq8
    // returns early, so a program that does not read here gets no further 8-bit interrupt until a
    // new transfer or a reset clears it.
    if (s.irq8_pending) {
        s.irq8_pending = false;
        PIC_LowerIrq(s.irq);
    }
    return s.fifo_count ? 0xFF : 0x7F;
}

} // namespace

void SBLASTER_LogNoDmaChannel()
{
    if (sb_state.no_channel_logged)
        return;
    sb_state.no_channel_logged = true;
    CONSOLE_PrintLine(
        "SB: DMA command %02Xh without a usable DMA channel ignored", sb_state.command);
}

void SBLASTER_RaiseIrq8()
{
    if (sb_state.irq8_pending)
        return;
    sb_state.irq8_pending = true;
    PIC_RaiseIrq(sb_state.irq);
}

void SBLASTER_RaiseIrq16()
{
    if (sb_state.irq16_pending)
        return;
    sb_state.irq16_pending = true;
    PIC_RaiseIrq(sb_state.irq);
}

void SBLASTER_RaiseIrq8Event(uintptr_t /*value*/)
{
    if (sb_state.irq8_events)
        --sb_state.irq8_events;
    SBLASTER_RaiseIrq8();
}

void SBLASTER_DspReadyEvent(uintptr_t /*value*/)
{
    Replace(0xAA);
    sb_state.dsp_state = DSP_STATE_NORMAL;
}

void SBLASTER_RecordDmaListener(Dma8237Channel* channel, DmaSignal signal)
{
    if (signal == DMA_EV_UNMASKED)
        FillRecording(channel);
}

void SBLASTER_IdentDmaListener(Dma8237Channel* channel, DmaSignal signal)
{
    if (signal != DMA_EV_UNMASKED)
        return;
    // Only the low eight bits of the running sum are sent.
    const uint8_t value = uint8_t(sb_state.ident_accumulator);
    channel->WriteMemory(1, &value);
    DetachFrom(channel);
}

// Stops the transfer and returns the command parser, ring and rate to their starting values. The
// speaker switch and the test register are not touched, so E8h still returns what E4h stored
// before the reset.
void SBLASTER_ResetDsp()
{
    SoundBlasterState& s = sb_state;
    PIC_LowerIrq(s.irq);
    if (s.dsp_mode != DSP_MODE_NONE) {
        if (s.channel)
            s.channel->CatchUp();
        s.dsp_mode = DSP_MODE_NONE;
    }
    EmptyFifo();
    s.command = 0;
    s.expected_count = 0;
    s.parameter_pos = 0;
    s.write_status_count = 0;
    PIC_CancelEvents(SBLASTER_DspReadyEvent);

    s.remaining = 0;
    s.block_length = 0;
    s.stereo = s.is_signed = s.autoinit = false;
    s.format = SBDMA_NONE;
    // Units of an unfinished frame would otherwise be joined to the first data of the next
    // transfer.
    s.leftover = 0;
    // The listener stays attached, but with the mode and format now none SBLASTER_DmaListener
    // ignores an unmasking.
    if (s.dma_channel)
        s.dma_channel->request = false;

    s.dsp_rate = 22050;
    s.dac_count = 0;
    // Together with the zero count this makes the identification sequence start over, so the same
    // parameters give the same bytes after each reset.
    s.ident_accumulator = 0xAA;
    s.ident_count = 0;
    s.irq8_pending = s.irq16_pending = false;
    SBLASTER_SetFrameRate(22050);
    PIC_CancelEvents(SBLASTER_DmaEvent);
    // A silent chain left behind would run beside the next transfer's.
    PIC_CancelEvents(SBLASTER_SilentDmaEvent);
}

void SBLASTER_RunDspCommand()
{
    SoundBlasterState& s = sb_state;
    const uint8_t* p = s.parameters;
    // The command stays in sb_state while it runs because SBLASTER_LogNoDmaChannel prints it from
    // there.
    const uint8_t command = s.command;
    switch (command) {
    case 0x04:
        if (IsSb16())
            s.asp_mode = (p[0] & 0xF1) == 0xF1;
        else
            Replace(s.type == SBTYPE_SB2                                   ? 0x88
                    : (s.type == SBTYPE_SBPRO1 || s.type == SBTYPE_SBPRO2) ? 0x7B
                                                                           : 0xFF);
        break;
    case 0x08:
        if (IsSb16() && p[0] == 0x03)
            Append(0x18);
        break;
    case 0x0E:
        if (IsSb16())
            s.asp_registers[p[0]] = p[1];
        break;
    case 0x0F:
        if (IsSb16()) {
            // In this mode register 83h is inverted before each read, so successive reads
            // alternate between a value and its complement.
            if (s.asp_mode && p[0] == 0x83)
                s.asp_registers[0x83] = uint8_t(~s.asp_registers[0x83]);
            Append(s.asp_registers[p[0]]);
        }
        break;
    case 0x10:
        DirectDac(p[0]);
        break;
    case 0x14:
    case 0x15:
    case 0x91:
        SBLASTER_StartDspDma(SBDMA_PCM8, false);
        break;
    case 0x17:
        // Makes FeedAdpcm take the first byte of the block as the new reference and zero the step;
        // that byte counts towards the block length. Command 16h goes on from the reference and
        // step already held.
        s.reference_pending = true;
        [[fallthrough]];
    case 0x16:
        SBLASTER_StartDspDma(SBDMA_ADPCM2, false);
        break;
    case 0x1C:
    case 0x90:
        if (LaterThanSb1())
            SBLASTER_StartDspDma(SBDMA_PCM8, true);
        break;
    case 0x20:
        Append(0x7F);
        break;
    case 0x24:
        StartRecording(Length(p[0], p[1]));
        break;
    case 0x38:
        if (s.midi_available)
            MIDI_FeedByte(p[0]);
        break;
    case 0x40:
        // The parameter is a time constant: D3h (211) gives 1000000 / 45 = 22222 Hz. The divisor
        // runs from 256 down to 1 and so cannot be zero.
        SBLASTER_SetRate(1000000u / (256u - p[0]));
        break;
    case 0x41:
    case 0x42:
        // High byte first, unlike the lengths: 56h, 22h is 22050 Hz.
        if (IsSb16())
            SBLASTER_SetRate(256u * p[0] + p[1]);
        break;
    case 0x48:
        // Auto-initialised blocks take their length from here. One already running reloads it at
        // its block end, so a change applies from the next block; single-cycle starts overwrite
        // it.
        if (LaterThanSb1())
            s.block_length = Length(p[0], p[1]);
        break;
    case 0x75:
        s.reference_pending = true;
        [[fallthrough]];
    case 0x74:
        SBLASTER_StartDspDma(SBDMA_ADPCM4, false);
        break;
    case 0x77:
        s.reference_pending = true;
        [[fallthrough]];
    case 0x76:
        SBLASTER_StartDspDma(SBDMA_ADPCM3, false);
        break;
    case 0x7D:
        if (LaterThanSb1()) {
            s.reference_pending = true;
            SBLASTER_StartDspDma(SBDMA_ADPCM4, true);
        }
        break;
    case 0x80:
        // The interrupt comes after as many sample periods as the length says: 9Ch, 08h is 2205
        // samples, or 100 ms at 22050 Hz.
        ScheduleIrq8(float(Length(p[0], p[1])) * 1000.0f / float(s.dsp_rate ? s.dsp_rate : 1));
        break;
    case 0xD0:
        Pause();
        break;
    case 0xD5:
        if (IsSb16())
            Pause();
        break;
    case 0xD1:
        SBLASTER_SetSpeaker(true);
        break;
    case 0xD3:
        SBLASTER_SetSpeaker(false);
        break;
    case 0xD4:
        Continue();
        break;
    case 0xD6:
        if (IsSb16())
            Continue();
        break;
    case 0xD8:
        if (LaterThanSb1())
            Replace(s.speaker ? 0xFF : 0x00);
        break;
    case 0xD9:
        // The running block still plays to its end and interrupts; with the flag clear EndBlock
        // then stops instead of reloading.
        if (IsSb16())
            s.autoinit = false;
        break;
    case 0xDA:
        if (LaterThanSb1())
            s.autoinit = false;
        break;
    case 0xE0:
        Replace(uint8_t(~p[0]));
        break;
    case 0xE1:
        EmptyFifo();
        Append(VersionMajor());
        Append(VersionMinor());
        break;
    case 0xE2:
        SendIdentification(p[0]);
        break;
    case 0xE3:
        EmptyFifo();
        // The loop covers the terminating zero as well, so a reader can tell where the text ends.
        for (char c : COPYRIGHT)
            Append(uint8_t(c));
        break;
    case 0xE4:
        s.test_register = p[0];
        break;
    case 0xE8:
        Replace(s.test_register);
        break;
    case 0xF2:
        ScheduleIrq8(DSP_IRQ_TEST_MS);
        break;
    case 0xF3:
        if (IsSb16())
            SBLASTER_RaiseIrq16();
        break;
    case 0xF8:
        Replace(0x00);
        break;
    case 0xF9:
        if (IsSb16())
            Append(p[0] == 0x0E ? 0xFF : p[0] == 0x0F ? 0x07 : p[0] == 0x37 ? 0x38 : 0x00);
        break;
    default:
        if (command >= 0xB0 && command <= 0xCF && IsSb16())
            GenericDma(command, p[0], p[1], p[2]);
        break;
    }
    // Without this the next byte written would be taken as a parameter of the finished command.
    s.command = 0;
    s.expected_count = 0;
    s.parameter_pos = 0;
}

uint64_t SBLASTER_ReadPort(uint32_t port, uint32_t /*width*/)
{
    switch ((port - sb_state.base) & 0xFFFF) {
    case 0x04:
        return sb_state.mixer_index;
    case 0x05:
        return SBLASTER_ReadMixer(sb_state.mixer_index);
    case 0x0A:
        return ReadData();
    case 0x0C:
        return ReadWriteStatus();
    case 0x0E:
        return ReadStatus();
    case 0x0F:
        // Lets the next SBLASTER_RaiseIrq16 through, which returns early while the flag is set.
        sb_state.irq16_pending = false;
        return 0xFF;
    default:
        return 0xFF;
    }
}

void SBLASTER_WritePort(uint32_t port, uint32_t value, uint32_t /*width*/)
{
    const uint8_t v = uint8_t(value);
    switch ((port - sb_state.base) & 0xFFFF) {
    case 0x04:
        sb_state.mixer_index = v;
        break;
    case 0x05:
        SBLASTER_WriteMixer(sb_state.mixer_index, v);
        break;
    case 0x06:
        WriteResetPort(v);
        break;
    case 0x0C:
        WriteCommandPort(v);
        break;
    default:
        break;
    }
}
