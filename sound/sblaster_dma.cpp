// The Sound Blaster's transfer engine: sample data pulled through an 8237
// channel at the rate the program set, as 8-bit or 16-bit PCM or as the
// card's 2-, 3- and 4-bit ADPCM, fed to the "SB" channel, with the card's
// interrupt at the end of every block. Sources: Creative's Sound Blaster
// Hardware Programming Guide (single-cycle and auto-initialise transfers, the
// block-end interrupt, the ADPCM reference byte) and the SB16 developer kit.
//
// The mixer drives the transfer tick by tick while the channel is heard, up
// to the block's last frame. That frame belongs to a timed event at the
// emulated time it is due: the card interrupts when the block's last byte
// has gone (Creative's guide), so the interrupt comes at the fraction of a
// millisecond the block length and the rate give, whatever pace the mixer
// keeps. While the speaker is off on the cards that silence it, timed steps
// of 3 ms move the whole block. Between blocks the channel holds the last
// sample, as the card's DAC does, so that a block the program starts from
// the interrupt joins the last one without a step to centre.
#include <algorithm>
#include <iterator>

#include "frontend/console.h"
#include "machine/dma.h"
#include "machine/pic_events.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"
#include "sound/sblaster.h"
#include "sound/sblaster_adpcm.h"

namespace {

// DMA units per sample frame (mono), 14-bit fraction, by format.
constexpr uint32_t MULTIPLIERS[] = {0, 4096, 5461, 8192, 16384, 16384, 32768};

float MillisecondsFor(uint64_t units)
{
    return float(units) * 1000.0f / float(std::max<uint32_t>(sb_state.unit_rate, 1));
}

bool Is16BitFormat(SbDmaMode format)
{
    return format == SBDMA_PCM16 || format == SBDMA_PCM16_ALIASED;
}

void CatchUp()
{
    if (sb_state.channel)
        sb_state.channel->CatchUp();
}

void RaiseBlockIrq()
{
    if (Is16BitFormat(sb_state.format))
        SBLASTER_RaiseIrq16();
    else
        SBLASTER_RaiseIrq8();
}

// Reads up to `units` units behind the leftover; the units read.
uint32_t ReadChunk(uint32_t units)
{
    SoundBlasterState& s = sb_state;
    uint8_t* at = s.format == SBDMA_PCM16 ? reinterpret_cast<uint8_t*>(s.buffer.words + s.leftover)
                                          : s.buffer.bytes + s.leftover;
    return s.dma_channel->ReadMemory(units, at);
}

// Feeds the frames of `total` units at the buffer's start and keeps the
// units of an unfinished frame there for the next read.
template <typename Unit> void FeedFrames(uint32_t total, uint32_t units_per_frame, Unit* data)
{
    SoundBlasterState& s = sb_state;
    AudioChannel* channel = s.channel;
    const uint32_t frames = total / units_per_frame;
    if (channel && frames) {
        if constexpr (sizeof(Unit) == 1) {
            if (s.stereo) {
                if (s.is_signed)
                    channel->FeedStereoS8(frames, reinterpret_cast<const int8_t*>(data));
                else
                    channel->FeedStereoU8(frames, reinterpret_cast<const uint8_t*>(data));
            } else if (s.is_signed) {
                channel->FeedMonoS8(frames, reinterpret_cast<const int8_t*>(data));
            } else {
                channel->FeedMonoU8(frames, reinterpret_cast<const uint8_t*>(data));
            }
        } else if (s.stereo) {
            if (s.is_signed)
                channel->FeedStereoS16(frames, reinterpret_cast<const int16_t*>(data));
            else
                channel->FeedStereoU16(frames, reinterpret_cast<const uint16_t*>(data));
        } else if (s.is_signed) {
            channel->FeedMonoS16(frames, reinterpret_cast<const int16_t*>(data));
        } else {
            channel->FeedMonoU16(frames, reinterpret_cast<const uint16_t*>(data));
        }
    }
    const uint32_t used = frames * units_per_frame;
    s.leftover = total - used;
    std::copy(data + used, data + total, data);
}

// 16-bit little-endian samples out of the bytes of the 8-bit channel.
void FeedAliased(uint32_t total_bytes)
{
    SoundBlasterState& s = sb_state;
    const uint32_t frame_bytes = s.stereo ? 4 : 2;
    const uint32_t frames = total_bytes / frame_bytes;
    int16_t* samples = mixer_temp_buffer.samples16;
    for (uint32_t i = 0; i < frames * frame_bytes / 2; ++i)
        samples[i] = int16_t(s.buffer.bytes[2 * i] | (s.buffer.bytes[2 * i + 1] << 8));
    if (s.channel && frames) {
        if (s.stereo && s.is_signed)
            s.channel->FeedStereoS16(frames, samples);
        else if (s.stereo)
            s.channel->FeedStereoU16(frames, reinterpret_cast<const uint16_t*>(samples));
        else if (s.is_signed)
            s.channel->FeedMonoS16(frames, samples);
        else
            s.channel->FeedMonoU16(frames, reinterpret_cast<const uint16_t*>(samples));
    }
    const uint32_t used = frames * frame_bytes;
    s.leftover = total_bytes - used;
    std::copy(s.buffer.bytes + used, s.buffer.bytes + total_bytes, s.buffer.bytes);
}

void FeedAdpcm(uint32_t read)
{
    SoundBlasterState& s = sb_state;
    const uint8_t* data = s.buffer.bytes;
    if (read > 0 && s.reference_pending) {
        s.reference_pending = false;
        s.adpcm_reference = data[0];
        s.adpcm_step = 0;
        ++data;
        --read;
    }
    const uint32_t samples = SBLASTER_DecodeAdpcm(
        s.format, data, read, mixer_temp_buffer.bytes, s.adpcm_reference, s.adpcm_step);
    if (s.channel && samples)
        s.channel->FeedMonoU8(samples, mixer_temp_buffer.bytes);
}

// The largest read that fits the buffer behind the leftover, in units.
uint32_t ChunkLimit()
{
    const SoundBlasterState& s = sb_state;
    const uint32_t capacity
        = s.format == SBDMA_PCM16 ? SB_DMA_BUFFER_UNITS : 2 * SB_DMA_BUFFER_UNITS;
    return capacity - s.leftover;
}

void EndBlock()
{
    SoundBlasterState& s = sb_state;
    PIC_CancelEvents(SBLASTER_DmaEvent);
    RaiseBlockIrq();
    if (s.autoinit) {
        s.remaining = s.block_length;
        if (s.remaining == 0)
            s.dsp_mode = DSP_MODE_NONE;
        else
            SBLASTER_ScheduleDma();
        return;
    }
    s.dsp_mode = DSP_MODE_NONE;
    s.format = SBDMA_NONE;
}

} // namespace

void SBLASTER_SetFrameRate(uint32_t rate)
{
    sb_state.frame_rate = rate;
    if (sb_state.channel)
        sb_state.channel->SetRate(rate);
}

// The units that the channel's frames take per second. An SB Pro playing
// stereo counts both sides in its DSP rate (Creative's guide: the time
// constant is computed from channels x rate), so its frames come at half
// that rate, two units each: the timed steps then move the data as fast as
// the mixer does.
void SBLASTER_UpdateUnitRate()
{
    SoundBlasterState& s = sb_state;
    const uint64_t rate = std::max<uint32_t>(s.frame_rate, 1);
    s.unit_rate = uint32_t(std::max<uint64_t>(uint64_t(s.multiplier) * rate >> 14, 1));
    s.minimum = std::max<uint32_t>(s.unit_rate * 3 / 1000, 1);
}

void SBLASTER_StartDspDma(SbDmaMode format, bool autoinit)
{
    SoundBlasterState& s = sb_state;
    Dma8237Channel* channel = s.dma8 == SB_NO_LINE ? nullptr : DMA_ChannelAt(s.dma8);
    if (!channel) {
        SBLASTER_LogNoDmaChannel();
        CatchUp();
        s.dsp_mode = DSP_MODE_NONE;
        s.format = SBDMA_NONE;
        return;
    }
    s.is_signed = false;
    s.autoinit = autoinit;
    if (!autoinit)
        s.block_length = 1u + s.parameters[0] + 256u * s.parameters[1];
    if (s.dma_channel && s.dma_channel != channel
        && s.dma_channel->listener == SBLASTER_DmaListener) {
        s.dma_channel->SetListener(nullptr);
        s.dma_channel->request = false;
    }
    s.dma_channel = channel;
    SBLASTER_StartDma(format, s.mixer_stereo ? s.dsp_rate / 2 : s.dsp_rate, s.mixer_stereo);
}

void SBLASTER_StartDma(SbDmaMode format, uint32_t channel_rate, bool stereo)
{
    SoundBlasterState& s = sb_state;
    s.dsp_mode = DSP_MODE_DMA_MASKED;
    CatchUp();
    s.format = format;
    s.stereo = stereo;
    s.irq8_pending = s.irq16_pending = false;
    s.remaining = s.block_length;
    // A silent chain of an earlier start would run beside this one's.
    PIC_CancelEvents(SBLASTER_SilentDmaEvent);
    s.multiplier = format < std::size(MULTIPLIERS) ? MULTIPLIERS[format] : 0;
    if (s.multiplier == 0)
        return;
    if (stereo)
        s.multiplier *= 2;
    SBLASTER_SetFrameRate(channel_rate);
    SBLASTER_UpdateUnitRate();
    PIC_CancelEvents(SBLASTER_DmaEvent);
    s.dma_channel->SetListener(SBLASTER_DmaListener);
    s.dma_channel->request = true;
}

void SBLASTER_DmaListener(Dma8237Channel* channel, DmaSignal signal)
{
    SoundBlasterState& s = sb_state;
    if (channel != s.dma_channel)
        return;
    if (signal == DMA_EV_MASKED) {
        if (s.dsp_mode == DSP_MODE_DMA) {
            SBLASTER_TransferDma(s.minimum);
            s.dsp_mode = DSP_MODE_DMA_MASKED;
            // The block stands still until the channel is unmasked again.
            PIC_CancelEvents(SBLASTER_DmaEvent);
        }
    } else if (signal == DMA_EV_UNMASKED) {
        if (s.dsp_mode == DSP_MODE_DMA_MASKED && s.format != SBDMA_NONE) {
            CatchUp();
            s.dsp_mode = DSP_MODE_DMA;
            SBLASTER_ScheduleDma();
        }
    }
}

void SBLASTER_ScheduleDma()
{
    SoundBlasterState& s = sb_state;
    // One chain at a time: the path taken depends on the speaker.
    PIC_CancelEvents(SBLASTER_DmaEvent);
    PIC_CancelEvents(SBLASTER_SilentDmaEvent);
    if (s.remaining == 0)
        return;
    if (!s.speaker && s.type != SBTYPE_SB16) {
        const uint64_t n = std::min<uint64_t>(s.remaining, s.minimum);
        PIC_ScheduleEvent(SBLASTER_SilentDmaEvent, MillisecondsFor(n), uintptr_t(n));
        return;
    }
    PIC_ScheduleEvent(SBLASTER_DmaEvent, MillisecondsFor(s.remaining), uintptr_t(s.remaining));
}

uint64_t SBLASTER_TransferDma(uint64_t units)
{
    SoundBlasterState& s = sb_state;
    if (!s.dma_channel)
        return 0;
    const uint64_t before = s.remaining;
    uint64_t want = std::min(units, before);
    if (s.format == SBDMA_PCM16_ALIASED) {
        // Whole frames only; the channel may still hand over a lone byte.
        const uint64_t frame = s.stereo ? 4 : 2;
        want = std::min(std::max(want / frame * frame, frame), before);
    }
    uint64_t consumed = 0;
    while (consumed < want) {
        const uint32_t ask = uint32_t(std::min<uint64_t>(want - consumed, ChunkLimit()));
        uint32_t read = 0;
        switch (s.format) {
        case SBDMA_ADPCM2:
        case SBDMA_ADPCM3:
        case SBDMA_ADPCM4:
            s.leftover = 0;
            read = ReadChunk(ask);
            FeedAdpcm(read);
            break;
        case SBDMA_PCM8:
            read = ReadChunk(ask);
            FeedFrames<uint8_t>(s.leftover + read, s.stereo ? 2 : 1, s.buffer.bytes);
            break;
        case SBDMA_PCM16:
            read = ReadChunk(ask);
            FeedFrames<int16_t>(s.leftover + read, s.stereo ? 2 : 1, s.buffer.words);
            break;
        case SBDMA_PCM16_ALIASED:
            read = ReadChunk(ask);
            FeedAliased(s.leftover + read);
            break;
        default:
            CONSOLE_PrintLine("Unhandled dma mode %d", int(s.format));
            s.dsp_mode = DSP_MODE_NONE;
            return consumed;
        }
        consumed += read;
        if (read < ask)
            break; // the channel stopped
    }
    s.remaining -= consumed;
    if (consumed == before)
        EndBlock();
    return consumed;
}

void SBLASTER_RenderChannel(uint64_t frames)
{
    SoundBlasterState& s = sb_state;
    switch (s.dsp_mode) {
    case DSP_MODE_DAC:
        if (s.dac_count) {
            s.channel->AddResampledMono16(s.dac_count, s.dac_samples);
            s.dac_count = 0;
        } else {
            s.dsp_mode = DSP_MODE_NONE;
            s.channel->FillHeld();
        }
        break;
    case DSP_MODE_DMA: {
        // A unit per owed frame and unit of the multiplier, which reads up
        // to a tick ahead at rates below the mixer's; at rates above it each
        // output frame takes several, or the transfer would fall behind.
        const uint64_t step = std::max<uint64_t>(s.channel->rate_step, MIXER_FRACTION_ONE);
        const uint64_t units = ((frames * step * s.multiplier - 1) >> 28) + 1;
        // The block's last frame is left to the block-end event. A mixer
        // ahead of it, or a channel that hands over nothing, holds the last
        // sample for the frames owed.
        const uint64_t last_frame = s.format == SBDMA_PCM16_ALIASED ? (s.stereo ? 4 : 2) : 1;
        const uint64_t available = s.remaining > last_frame ? s.remaining - last_frame : 0;
        if (available == 0 || SBLASTER_TransferDma(std::min(units, available)) == 0)
            s.channel->FillHeld();
        break;
    }
    default:
        s.channel->FillHeld();
        break;
    }
}

void SBLASTER_DmaEvent(uintptr_t units)
{
    SBLASTER_TransferDma(units);
}

void SBLASTER_SilentDmaEvent(uintptr_t units)
{
    SoundBlasterState& s = sb_state;
    if (!s.dma_channel)
        return;
    const uint64_t before = s.remaining;
    const uint64_t want = std::min<uint64_t>(units, before);
    // Read and thrown away, in pieces that fit the buffer.
    uint64_t read = 0;
    while (read < want) {
        const uint32_t capacity
            = s.format == SBDMA_PCM16 ? SB_DMA_BUFFER_UNITS : 2 * SB_DMA_BUFFER_UNITS;
        const uint32_t ask = uint32_t(std::min<uint64_t>(want - read, capacity));
        const uint32_t got = s.dma_channel->ReadMemory(ask, s.buffer.bytes);
        read += got;
        if (got < ask)
            break;
    }
    s.remaining -= read;
    if (read == before) {
        RaiseBlockIrq();
        if (s.autoinit) {
            s.remaining = s.block_length;
        } else {
            s.dsp_mode = DSP_MODE_NONE;
            s.format = SBDMA_NONE;
        }
        if (s.remaining == 0)
            return;
    }
    const uint64_t next = std::min<uint64_t>(s.remaining, s.minimum);
    PIC_ScheduleEvent(SBLASTER_SilentDmaEvent, MillisecondsFor(next), uintptr_t(next));
}

void SBLASTER_SetSpeaker(bool on)
{
    SoundBlasterState& s = sb_state;
    if (s.speaker == on)
        return;
    s.speaker = on;
    if (s.type == SBTYPE_SB16)
        return;
    // What the mixer owes up to now still plays, and counts against the block.
    CatchUp();
    if (s.channel)
        s.channel->SetEnabled(on);
    // Mid-transfer the block goes on along the path the speaker now asks
    // for (silent steps while it is off), so that its interrupt still comes
    // on time.
    if (s.dsp_mode == DSP_MODE_DMA)
        SBLASTER_ScheduleDma();
    else if (on)
        PIC_CancelEvents(SBLASTER_SilentDmaEvent);
}

void SBLASTER_SetRate(uint32_t rate)
{
    SoundBlasterState& s = sb_state;
    if (rate != s.dsp_rate && s.format != SBDMA_NONE) {
        CatchUp();
        SBLASTER_SetFrameRate(s.mixer_stereo ? rate / 2 : rate);
        s.dsp_rate = rate;
        SBLASTER_UpdateUnitRate();
        // The rest of the running block ends at the new rate.
        if (s.dsp_mode == DSP_MODE_DMA)
            SBLASTER_ScheduleDma();
        return;
    }
    s.dsp_rate = rate;
}

void SBLASTER_DetachDma()
{
    SoundBlasterState& s = sb_state;
    PIC_CancelEvents(SBLASTER_DmaEvent);
    PIC_CancelEvents(SBLASTER_SilentDmaEvent);
    for (uint32_t n = 0; n < 8; ++n) {
        Dma8237Channel* channel = DMA_ChannelAt(n);
        if (!channel)
            continue;
        if (channel->listener == SBLASTER_DmaListener
            || channel->listener == SBLASTER_RecordDmaListener
            || channel->listener == SBLASTER_IdentDmaListener) {
            channel->SetListener(nullptr);
            channel->request = false;
        }
    }
    s.dma_channel = nullptr;
}
