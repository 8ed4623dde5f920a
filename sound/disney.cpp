// The Disney Sound Source and Covox-style DACs on the printer port.
//
// The Sound Source takes a byte on the data port (378h) and latches it into
// its FIFO on a falling edge of the printer's select-input line (control bit
// 3, port 37Ah); the status port (379h) bit 6 reports the FIFO full at 16
// bytes, and the FIFO plays at a fixed 7000 Hz (Disney Sound Source
// programmer's notes). A Covox "Speech Thing" plays every byte written to the
// data port at once; two-channel variants latch the left and the right byte
// with falling edges of control bits 0 (strobe) and 1 (auto feed).
//
// Six strobes on bit 3 mean a Sound Source. Otherwise six data writes in a
// row, or a strobe on bit 0 or 1, start a measurement of the gaps between
// writes; once a FIFO holds more than 30 bytes, the mean gap gives the rate,
// and FIFOs filled evenly mean stereo. Playback ends 100 ms after the last
// write, and the next writes are measured afresh.
#include "sound/disney.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "config/section.h"
#include "machine/io_ports.h"
#include "machine/pic_events.h"
#include "sound/mixer.h"
#include "sound/mixer_channel.h"

DisneyState disney_state {};

namespace {

constexpr uint32_t DATA_PORT = 0x378;
constexpr uint32_t STATUS_PORT = 0x379;
constexpr uint32_t CONTROL_PORT = 0x37a;
constexpr uint64_t SOUND_SOURCE_RATE = 7000;
constexpr uint64_t SOUND_SOURCE_FULL = 16;
constexpr uint64_t START_WRITES = 5;  // more than this many in a row start detection
constexpr uint64_t DECIDE_BYTES = 30; // more than this many decide
constexpr double MIN_GAP_MS = 0.01;
constexpr double MAX_GAP_MS = 2.0;
constexpr uint64_t LOWEST_RATE = 500;
constexpr uint64_t HIGHEST_RATE = 100000;
constexpr uint64_t IDLE_TICKS = 100;
constexpr uint8_t SILENCE = 0x80;

bool Playing()
{
    return disney_state.detection == DISNEY_PLAYING;
}

void Append(DisneyFifo& fifo, uint8_t value)
{
    if (fifo.count < DISNEY_FIFO_SIZE)
        fifo.buffer[fifo.count++] = value;
}

// Drops the n oldest bytes; a FIFO holding fewer is emptied.
void Consume(DisneyFifo& fifo, uint64_t n)
{
    if (fifo.count <= n) {
        fifo.count = 0;
        return;
    }
    std::memmove(fifo.buffer, fifo.buffer + n, fifo.count - n);
    fifo.count -= n;
}

void Enable(uint64_t rate)
{
    DisneyState& s = disney_state;
    if (s.channel) {
        s.channel->SetRate(rate);
        s.channel->SetEnabled(true);
    }
    s.detection = DISNEY_PLAYING;
}

// The reciprocal of the mean gap; 0 when there is no usable mean (all writes
// at one time give a sum of 0).
uint64_t MeasuredRate(const DisneyFifo& fifo)
{
    if (fifo.count < 2 || !(fifo.interval_sum > 0.0))
        return 0;
    const double rate = 1.0 / ((fifo.interval_sum / 1000.0) / double(fifo.count - 1));
    if (!std::isfinite(rate) || rate >= double(UINT64_MAX))
        return 0;
    return uint64_t(rate);
}

void Classify(DisneyFifo& fifo)
{
    DisneyState& s = disney_state;
    const double now = PIC_Now();
    switch (s.detection) {
    case DISNEY_IDLE:
        for (DisneyFifo* f : {&s.a, &s.b}) {
            f->count = 0;
            f->interval_sum = 0.0;
            f->failed = false;
            f->started = false;
        }
        s.detection = DISNEY_MEASURING;
        fifo.started = true;
        fifo.last_time = now;
        break;
    case DISNEY_MEASURING:
        if (!fifo.started) {
            fifo.started = true;
            fifo.last_time = now;
            break;
        }
        {
            const double gap = now - fifo.last_time;
            fifo.interval_sum += gap;
            if (gap < MIN_GAP_MS || gap > MAX_GAP_MS)
                fifo.failed = true;
        }
        if (s.a.failed && s.b.failed) {
            s.detection = DISNEY_IDLE;
            break;
        }
        fifo.last_time = now;
        if (s.a.count > DECIDE_BYTES || s.b.count > DECIDE_BYTES)
            s.detection = DISNEY_DECIDING;
        break;
    case DISNEY_DECIDING: {
        s.current = s.a.count > s.b.count ? &s.a : &s.b;
        const uint64_t difference
            = s.a.count > s.b.count ? s.a.count - s.b.count : s.b.count - s.a.count;
        s.stereo = difference <= 4;
        const uint64_t rate = std::max(MeasuredRate(s.a), MeasuredRate(s.b));
        if (rate >= LOWEST_RATE && rate <= HIGHEST_RATE)
            Enable(rate);
        else
            s.detection = DISNEY_IDLE;
        break;
    }
    default:
        break;
    }
}

// A falling edge of control bit 0 or 1: the latch goes into that FIFO.
void ChannelStrobe(DisneyFifo& fifo)
{
    DisneyState& s = disney_state;
    if (!Playing()) {
        s.data_writes = 0;
        s.strobes = 0;
        Classify(fifo);
    }
    Append(fifo, s.data);
}

void FeedStereo(uint64_t n)
{
    DisneyState& s = disney_state;
    const uint64_t m = std::min(s.a.count, s.b.count);
    if (m < n) {
        const uint8_t left = m ? s.a.buffer[m - 1] : SILENCE;
        const uint8_t right = m ? s.b.buffer[m - 1] : SILENCE;
        std::memset(s.a.buffer + m, left, n - m);
        std::memset(s.b.buffer + m, right, n - m);
    }
    for (uint64_t i = 0; i < n; ++i) {
        s.stereo_scratch[2 * i] = s.a.buffer[i];
        s.stereo_scratch[2 * i + 1] = s.b.buffer[i];
    }
    s.channel->FeedStereoU8(n, s.stereo_scratch);
    if (m < n) {
        s.a.count = s.b.count = 0;
    } else {
        Consume(s.a, n);
        Consume(s.b, n);
    }
}

void FeedMono(uint64_t n)
{
    DisneyState& s = disney_state;
    DisneyFifo& f = *s.current;
    const uint64_t c = f.count;
    if (c >= n) {
        s.channel->FeedMonoU8(n, f.buffer);
        Consume(s.a, n);
        Consume(s.b, n);
        return;
    }
    // A stream that stops on a 00h byte is padded with the byte before it,
    // so the last 00h does not become a click.
    if (c > 0 && f.buffer[c - 1] != 0)
        std::memset(f.buffer + c, f.buffer[c - 1], n - c);
    else if (c > 1)
        std::memset(f.buffer + c - 1, f.buffer[c - 2], n - c + 1);
    else
        std::memset(f.buffer, SILENCE, n);
    s.channel->FeedMonoU8(n, f.buffer);
    s.a.count = s.b.count = 0;
}

} // namespace

void DISNEY_Disable(uintptr_t /*value*/)
{
    DisneyState& s = disney_state;
    if (s.channel) {
        s.channel->FillSilence();
        s.channel->SetEnabled(false);
    }
    s.current = nullptr;
    s.last_write = 0;
    s.detection = DISNEY_IDLE;
    s.data_writes = 0;
    s.strobes = 0;
    s.stereo = false;
}

void DISNEY_WritePort(uint32_t port, uint32_t value, uint32_t /*width*/)
{
    DisneyState& s = disney_state;
    const uint8_t v = uint8_t(value);
    s.last_write = pic_elapsed_ticks;
    if (port == DATA_PORT) {
        s.data = v;
        if (!Playing()) {
            ++s.data_writes;
            if (s.data_writes <= START_WRITES)
                return;
            Classify(s.a);
        }
        if (s.data_writes > START_WRITES)
            Append(s.a, v);
        return;
    }
    if (port != CONTROL_PORT)
        return;
    const uint8_t falling = s.control & uint8_t(~v);
    if (falling & 0x02)
        ChannelStrobe(s.b);
    if (falling & 0x01)
        ChannelStrobe(s.a);
    if (falling & 0x08) {
        if (!Playing()) {
            s.data_writes = 0;
            if (++s.strobes > START_WRITES) {
                s.current = &s.a;
                Enable(SOUND_SOURCE_RATE);
            }
        }
        if (s.strobes > START_WRITES)
            Append(s.a, s.data);
    }
    s.control = v;
}

uint64_t DISNEY_ReadPort(uint32_t port, uint32_t /*width*/)
{
    const DisneyState& s = disney_state;
    if (port == DATA_PORT)
        return s.data;
    if (port == CONTROL_PORT)
        return s.control;
    uint8_t status = 0x07;
    if (s.strobes > START_WRITES && s.current && s.current->count >= SOUND_SOURCE_FULL)
        status = 0x43; // bit 6: the Sound Source's FIFO is full
    if (!(s.data & 0x80))
        status |= 0x80;
    return status;
}

void DISNEY_RenderChannel(uint64_t frames)
{
    DisneyState& s = disney_state;
    if (frames == 0 || !s.channel)
        return;
    // The mixer counts what it owes in its own frames, while the FIFO plays at
    // the channel's rate: only the bytes that cover those frames are taken, so
    // that a Sound Source kept at 16 bytes is not drained by a whole tick's
    // worth of output frames at once.
    const uint64_t covering
        = (frames * s.channel->rate_step + MIXER_FRACTION_ONE - 1) >> MIXER_FRACTION_BITS;
    const uint64_t n = std::clamp<uint64_t>(covering, 1, DISNEY_FIFO_SIZE);
    if (s.stereo)
        FeedStereo(n);
    else if (s.current)
        FeedMono(n);
    else
        s.channel->FillSilence();
    if (pic_elapsed_ticks > s.last_write + IDLE_TICKS) {
        PIC_CancelEvents(DISNEY_Disable);
        PIC_ScheduleEvent(DISNEY_Disable, 0.0001f);
    }
}

class DISNEY final : public Module_base {
public:
    explicit DISNEY(Section* section)
        : Module_base(section)
    {
        DisneyState& s = disney_state;
        s = DisneyState {};
        s.module = this;
        if (!static_cast<Section_prop*>(section)->ReadBool("disney"))
            return;
        m_write.Attach(DATA_PORT, DISNEY_WritePort, IO_WIDTH_BYTE, 3);
        m_read.Attach(DATA_PORT, DISNEY_ReadPort, IO_WIDTH_BYTE, 3);
        s.last_write = 0;
        s.control = 0;
        m_owner = std::make_unique<AudioChannelOwner>();
        s.owner = m_owner.get();
        s.channel = m_owner->Attach(DISNEY_RenderChannel, 10000, "DISNEY");
        DISNEY_Disable();
    }
    ~DISNEY() override
    {
        DisneyState& s = disney_state;
        PIC_CancelEvents(DISNEY_Disable);
        DISNEY_Disable();
        s.channel = nullptr;
        s.owner = nullptr;
        m_owner.reset();
        s.module = nullptr;
    }

private:
    IO_writeHandler m_write;
    IO_readHandler m_read;
    std::unique_ptr<AudioChannelOwner> m_owner; // only while the device is enabled
};

namespace {
std::unique_ptr<DISNEY> disney_module;
}

void DISNEY_Startup(Section* section)
{
    disney_module.reset();
    disney_module = std::make_unique<DISNEY>(section);
    section->RegisterShutdown(DISNEY_Teardown, true);
}

void DISNEY_Teardown(Section* /*section*/)
{
    disney_module.reset();
}
