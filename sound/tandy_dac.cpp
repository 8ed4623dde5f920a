// The Tandy 1000's digital-to-analogue converter (Tandy 1000 SL/TL technical
// reference): 8-bit unsigned samples at 3579545 / divider Hz, fetched through
// DMA channel 1; the end of a block (the channel's terminal count) raises
// IRQ 7.
//   C4h mode: bits 0-1 the function (11b plays), bits 2-3 both set: DMA on
//   C5h sound control, kept but not emulated
//   C6h divider bits 0-7; C7h bits 0-3 divider bits 8-11, bits 5-7 volume
// Not emulated: the DAC's record function and the direct-write mode (mode
// bits 0-1 other than 11b play nothing).
#include <algorithm>
#include <cstring>

#include "frontend/console.h"
#include "machine/pic.h"
#include "sound/mixer_channel.h"
#include "sound/tandy_sound.h"

TandyDacState tandy_dac {};

namespace {

constexpr float DAC_CLOCK = 3579545.0f;
constexpr uint8_t MODE_PLAY = 0x03;
constexpr uint8_t MODE_DMA = 0x0c;
// Unknown-port reads are guest activity: log a few, not every one.
constexpr int UNKNOWN_READ_LOG_LIMIT = 8;

bool DmaOn(uint8_t mode)
{
    return (mode & MODE_DMA) == MODE_DMA;
}

void UpdateDacRate()
{
    TandyDacState& d = tandy_dac;
    if ((d.mode & MODE_PLAY) != MODE_PLAY)
        return;
    if (d.channel)
        d.channel->CatchUp();
    if (d.divider == 0)
        return;
    if (d.channel) {
        d.channel->SetRate(uint64_t(DAC_CLOCK / float(d.divider)));
        const float level = float(d.amplitude) / 7.0f;
        d.channel->SetLevels(level, level);
    }
    if (!DmaOn(d.mode))
        return;
    d.transfer_ended = false;
    d.dma_channel = DMA_ChannelAt(d.dma);
    if (!d.dma_channel)
        return;
    d.dma_channel->SetListener(TANDYSOUND_DacTerminalCount);
    d.dma_channel->request = true;
    if (d.channel)
        d.channel->SetEnabled(true);
}

// Feeds count frames of the held sample.
void FeedLastSample(uint64_t count)
{
    TandyDacState& d = tandy_dac;
    std::memset(d.dma_buffer, d.last_sample, sizeof(d.dma_buffer));
    while (count > 0) {
        const uint64_t piece = std::min<uint64_t>(count, sizeof(d.dma_buffer));
        d.channel->FeedMonoU8(piece, d.dma_buffer);
        count -= piece;
    }
}

} // namespace

void TANDYSOUND_WriteDacPort(uint32_t port, uint32_t value, uint32_t /*width*/)
{
    TandyDacState& d = tandy_dac;
    const uint8_t v = uint8_t(value);
    switch (port & 3) {
    case 0: {
        const uint8_t old = d.mode;
        d.mode = v;
        if ((old ^ v) & MODE_PLAY)
            UpdateDacRate();
        if (DmaOn(v) && !DmaOn(old))
            UpdateDacRate(); // starts the transfer
        return;
    }
    case 1:
        if ((d.mode & MODE_PLAY) == 0x01)
            d.control = v;
        return;
    case 2:
        d.divider = uint16_t((d.divider & 0xf00) | v);
        break;
    default:
        d.amplitude = uint8_t(v >> 5);
        d.divider = uint16_t((d.divider & 0x0ff) | ((v & 0x0f) << 8));
        break;
    }
    if (d.mode & MODE_PLAY)
        UpdateDacRate();
}

uint64_t TANDYSOUND_ReadDacPort(uint32_t port, uint32_t /*width*/)
{
    const TandyDacState& d = tandy_dac;
    switch (port) {
    case 0xc4:
        return d.mode & 0x77;
    case 0xc6:
        return d.divider & 0xff;
    case 0xc7:
        return uint64_t(d.amplitude << 5) | ((d.divider >> 8) & 0x0f);
    default: {
        static int logged = 0;
        if (logged < UNKNOWN_READ_LOG_LIMIT) {
            ++logged;
            CONSOLE_PrintLine("Tandy DAC: Read from unknown %X", port);
        }
        return 0xff;
    }
    }
}

void TANDYSOUND_RenderDac(uint64_t frames)
{
    TandyDacState& d = tandy_dac;
    if (!d.channel)
        return;
    if (!d.present || !DmaOn(d.mode) || !d.dma_channel) {
        d.channel->FillSilence();
        return;
    }
    while (frames > 0 && !d.transfer_ended) {
        const uint32_t wanted = uint32_t(std::min<uint64_t>(frames, sizeof(d.dma_buffer)));
        const uint32_t got = d.dma_channel->ReadMemory(wanted, d.dma_buffer);
        d.channel->FeedMonoU8(got, d.dma_buffer);
        frames -= got;
        if (got > 0)
            d.last_sample = d.dma_buffer[got - 1];
        if (got < wanted)
            break;
    }
    FeedLastSample(frames);
}

void TANDYSOUND_DacTerminalCount(Dma8237Channel* /*channel*/, DmaSignal signal)
{
    if (signal != DMA_EV_TERMINAL_COUNT)
        return;
    tandy_dac.transfer_ended = true;
    tandy_dac.irq_raised = true;
    PIC_RaiseIrq(tandy_dac.irq);
}
