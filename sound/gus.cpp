// Gravis UltraSound: the card's ports, its two timers, DMA between guest memory
// and the 1 MB of sample memory, the IRQ and DMA channel selection and the
// module of the "gus" section. Port map (relative to "gusbase", 240h by
// default) from the UltraSound Software Development Kit:
//   2x0h  mix control (write); arms the IRQ/DMA select latch
//   2x6h  IRQ status (read)
//   2x8h  timer status (read), AdLib command latch (write)
//   2x9h  timer command (write)
//   2xAh  AdLib command latch (read)
//   2xBh  IRQ/DMA select (write, once per arming)
//   3x2h  voice select, 3x3h register select
//   3x4h  data latch, low byte or the whole word; 3x5h its high byte
//   3x7h  sample memory at the DRAM address
// Not emulated: the card's MIDI port (3x0h-3x1h), the AdLib timers behind the
// command latch and sampling from the line input.
#include "sound/gus.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "config/section.h"
#include "frontend/console.h"
#include "machine/dma.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "shell/autoexec.h"
#include "sound/gus_state.h"
#include "sound/mixer_channel.h"

uint8_t GUS_ADLIB_COMMAND = 0;
GusState gus_state;
GusVoice* gus_voices = nullptr;

namespace {

constexpr uint32_t SCRATCH_BYTES = 4096; // DMA beyond the end of sample memory goes through here
constexpr uint8_t DMA_ENABLE = 0x01;
constexpr uint8_t DMA_TO_GUEST = 0x02;
constexpr uint8_t DMA_IRQ_ENABLE = 0x20;
constexpr uint8_t DMA_16BIT_DATA = 0x40;
constexpr uint8_t DMA_INVERT_SIGN = 0x80;
constexpr uint8_t MIX_SELECT_IRQ = 0x40; // mix control: 2xBh chooses the IRQ, else the DMA

// What 2xBh's low three bits select; 0 leaves the choice as it was.
constexpr uint8_t SELECT_IRQS[8] = {0, 2, 5, 3, 7, 11, 12, 15};
constexpr uint8_t SELECT_DMAS[8] = {0, 1, 3, 5, 6, 7, 0, 0};

uint8_t dma_scratch[SCRATCH_BYTES];

void RaiseCardIrq()
{
    if (gus_state.mix_control & GUS_MIX_IRQ_ENABLE)
        PIC_RaiseIrq(gus_state.irq1);
}

uint8_t TimerStatus()
{
    const GusState& s = gus_state;
    uint8_t value = 0;
    if (s.timers[0].reached || s.timers[1].reached)
        value |= 0x80;
    if (s.timers[0].reached)
        value |= 0x40;
    if (s.timers[1].reached)
        value |= 0x20;
    if (s.irq_status & GUS_IRQ_TIMER1)
        value |= 0x04;
    if (s.irq_status & GUS_IRQ_TIMER2)
        value |= 0x02;
    return value;
}

// One chain of ticks per timer: a start while a tick is still queued (the one
// a stop leaves behind) lets that tick carry the timer on.
void StartTimer(GusTimer& timer, uintptr_t index)
{
    if (timer.running)
        return;
    timer.running = true;
    if (timer.tick_pending)
        return;
    timer.tick_pending = true;
    PIC_ScheduleEvent(GUS_TimerTick, timer.period, index);
}

void WriteTimerCommand(uint8_t value)
{
    GusState& s = gus_state;
    if (value & 0x80) {
        s.timers[0].reached = s.timers[1].reached = false;
        return;
    }
    s.timers[0].masked = (value & 0x40) != 0;
    s.timers[1].masked = (value & 0x20) != 0;
    for (uintptr_t t = 0; t < 2; ++t) {
        if (value & (1u << t))
            StartTimer(s.timers[t], t);
        else
            s.timers[t].running = false;
    }
}

void WriteSelect(uint8_t value)
{
    GusState& s = gus_state;
    if (!s.select_armed)
        return;
    s.select_armed = false;
    if (s.mix_control & MIX_SELECT_IRQ) {
        if (SELECT_IRQS[value & 7])
            s.irq1 = SELECT_IRQS[value & 7];
        CONSOLE_PrintLine("Assigned GUS to IRQ %u", s.irq1);
    } else {
        if (SELECT_DMAS[value & 7])
            s.dma1 = SELECT_DMAS[value & 7];
        CONSOLE_PrintLine("Assigned GUS to DMA %u", s.dma1);
    }
}

void FlipSigns(uint32_t address, uint32_t bytes, bool sixteen)
{
    const uint32_t step = sixteen ? 2 : 1;
    for (uint32_t at = address + (sixteen ? 1 : 0); at < address + bytes; at += step)
        gus_memory[at] ^= 0x80;
}

// The whole transfer at once when the channel is unmasked. Sample memory ends
// at 1 MB: an upload drops what lies beyond (the channel still counts down to
// its terminal count), a download sends zeros from there.
void GUS_TransferDma(Dma8237Channel* channel, DmaSignal signal)
{
    if (signal != DMA_EV_UNMASKED)
        return;
    GusState& s = gus_state;
    const uint32_t shift = channel->width_shift;
    const uint32_t address = uint32_t(s.dma_address) * 16;
    const uint32_t units = uint32_t(channel->current_count) + 1;
    const uint32_t inside_units = (GUS_MEMORY_SIZE - address) >> shift;
    const uint32_t direct = std::min(units, inside_units);
    const bool to_guest = (s.dma_control & DMA_TO_GUEST) != 0;
    uint32_t moved = to_guest ? channel->WriteMemory(direct, gus_memory + address)
                              : channel->ReadMemory(direct, gus_memory + address);
    if (!to_guest && (s.dma_control & DMA_INVERT_SIGN))
        FlipSigns(address, moved << shift, (s.dma_control & DMA_16BIT_DATA) != 0);
    if (to_guest && units > direct)
        std::memset(dma_scratch, 0, sizeof(dma_scratch));
    for (uint32_t left = units - direct; moved == direct && left;) {
        const uint32_t piece = std::min(left, SCRATCH_BYTES >> shift);
        const uint32_t got = to_guest ? channel->WriteMemory(piece, dma_scratch)
                                      : channel->ReadMemory(piece, dma_scratch);
        if (got < piece)
            break;
        left -= piece;
    }
    if (s.dma_control & DMA_IRQ_ENABLE) {
        s.irq_status |= GUS_IRQ_DMA;
        RaiseCardIrq();
    }
    channel->SetListener(nullptr);
}

void ReleaseDmaChannels()
{
    for (uint32_t n = 0; n < 8; ++n) {
        Dma8237Channel* channel = DMA_ChannelAt(n);
        if (channel && channel->listener == GUS_TransferDma)
            channel->SetListener(nullptr);
    }
}

void SelectVoice(uint8_t value)
{
    gus_state.voice_select = value & 0x1F;
    if (gus_voices)
        gus_state.current_voice = &gus_voices[gus_state.voice_select];
}

uint64_t GUS_ReadPort(uint32_t port, uint32_t width)
{
    GusState& s = gus_state;
    switch (port - s.port_base - 0x200) {
    case 0x006:
        return s.irq_status;
    case 0x008:
        return TimerStatus();
    case 0x00A:
        return GUS_ADLIB_COMMAND;
    case 0x102:
        return s.voice_select & 0xFF;
    case 0x103:
        return s.register_select;
    case 0x104:
        return width == 2 ? GUS_ReadRegister() : GUS_ReadRegister() & 0xFF;
    case 0x105:
        return GUS_ReadRegister() >> 8;
    case 0x107:
        return s.dram_address < GUS_MEMORY_SIZE ? gus_memory[s.dram_address] : 0;
    default:
        GUS_Log(GUS_MSG_PORT_READ, "Read GUS at port 0x%x", port);
        return 0xFF;
    }
}

void GUS_WritePort(uint32_t port, uint32_t value, uint32_t width)
{
    GusState& s = gus_state;
    switch (port - s.port_base - 0x200) {
    case 0x000:
        s.mix_control = uint8_t(value);
        s.select_armed = true;
        break;
    case 0x008:
        GUS_ADLIB_COMMAND = uint8_t(value);
        break;
    case 0x009:
        WriteTimerCommand(uint8_t(value));
        break;
    case 0x00B:
        WriteSelect(uint8_t(value));
        break;
    case 0x102:
        SelectVoice(uint8_t(value));
        break;
    case 0x103:
        s.register_select = uint8_t(value);
        s.data_latch = 0;
        break;
    case 0x104:
        if (width == 2) {
            s.data_latch = uint16_t(value);
            GUS_WriteGlobalRegister();
        } else {
            s.data_latch = uint8_t(value);
        }
        break;
    case 0x105:
        s.data_latch = uint16_t((s.data_latch & 0x00FF) | (value & 0xFF) << 8);
        GUS_WriteGlobalRegister();
        break;
    case 0x107:
        if (s.dram_address < GUS_MEMORY_SIZE)
            gus_memory[s.dram_address] = uint8_t(value);
        break;
    default:
        GUS_Log(GUS_MSG_PORT_WRITE, "Write GUS at port 0x%x with %x", port, value);
        break;
    }
}

// The card's ports as offsets from "gusbase", with the widths they take.
struct PortRange {
    uint32_t offset;
    uint32_t count;
    uint32_t widths;
};
constexpr PortRange PORT_RANGES[] = {
    {0x000, 1, IO_WIDTH_BYTE},                 // mix control
    {0x006, 1, IO_WIDTH_BYTE},                 // IRQ status
    {0x008, 4, IO_WIDTH_BYTE},                 // timers, AdLib latch, IRQ/DMA select
    {0x102, 2, IO_WIDTH_BYTE},                 // voice and register select
    {0x104, 1, IO_WIDTH_BYTE | IO_WIDTH_WORD}, // data latch
    {0x105, 1, IO_WIDTH_BYTE},                 // data latch high byte
    {0x107, 1, IO_WIDTH_BYTE},                 // sample memory
};
constexpr size_t PORT_RANGE_COUNT = sizeof(PORT_RANGES) / sizeof(PORT_RANGES[0]);

// Characters below 20h would break the line (or the file) they go into.
std::string PrintableOnly(const std::string& text)
{
    std::string kept;
    for (char c : text) {
        if (uint8_t(c) >= 0x20)
            kept += c;
    }
    return kept;
}

void ZeroCard()
{
    gus_state = GusState {};
    std::memset(gus_memory, 0, sizeof(gus_memory));
}

void ResetCard()
{
    gus_state.data_latch = 1;
    GUS_ResetState();
    gus_state.data_latch = 0;
}

} // namespace

void GUS_StartDma(uint8_t value)
{
    GusState& s = gus_state;
    Dma8237Channel* channel = DMA_ChannelAt(s.dma1);
    if (!channel) {
        if (!s.missing_dma_logged)
            CONSOLE_PrintLine("GUS: DMA channel %u does not exist, transfer ignored", s.dma1);
        s.missing_dma_logged = true;
        return;
    }
    if (value & DMA_ENABLE) {
        channel->SetListener(GUS_TransferDma); // moves the data now when unmasked
    } else if (channel->listener == GUS_TransferDma) {
        channel->SetListener(nullptr);
    }
}

void GUS_Log(GusMessage kind, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    CONSOLE_PrintLimitedV(gus_state.log_counts[kind], GUS_LOG_LIMIT, "GUS", format, args);
    va_end(args);
}

void GUS_TimerTick(uintptr_t index)
{
    GusState& s = gus_state;
    GusTimer& timer = s.timers[index & 1];
    timer.tick_pending = false;
    if (!timer.masked)
        timer.reached = true;
    if (timer.irq_enabled) {
        s.irq_status |= uint8_t(GUS_IRQ_TIMER1 << (index & 1));
        RaiseCardIrq();
    }
    if (timer.running) {
        timer.tick_pending = true;
        PIC_ScheduleEvent(GUS_TimerTick, timer.period, index);
    }
}

class GUS final : public Module_base {
public:
    explicit GUS(Section* section)
        : Module_base(section)
    {
        auto* properties = static_cast<Section_prop*>(section);
        if ((machine_kind != MACHINE_EGA && machine_kind != MACHINE_VGA)
            || !properties->ReadBool("gus"))
            return;
        m_installed = true;
        ZeroCard();
        GusState& s = gus_state;
        s.output_rate = uint32_t(std::max(properties->ReadInt("gusrate"), 1));
        const uint32_t base = properties->ReadHex("gusbase");
        s.port_base = base - 0x200;
        uint32_t dma = uint32_t(properties->ReadInt("gusdma"));
        uint32_t irq = uint32_t(properties->ReadInt("gusirq"));
        dma = dma >= 256 ? 3 : dma;
        irq = irq >= 256 ? 5 : irq;
        s.dma1 = s.dma2 = uint8_t(dma);
        s.irq1 = s.irq2 = uint8_t(irq);
        for (size_t i = 0; i < PORT_RANGE_COUNT; ++i) {
            const PortRange& range = PORT_RANGES[i];
            m_readers[i].Attach(base + range.offset, GUS_ReadPort, range.widths, range.count);
            m_writers[i].Attach(base + range.offset, GUS_WritePort, range.widths, range.count);
        }
        GUS_BuildTables();
        m_voices = std::make_unique<GusVoice[]>(GUS_VOICE_COUNT);
        gus_voices = m_voices.get();
        for (uint32_t i = 0; i < GUS_VOICE_COUNT; ++i) {
            GusVoice& voice = gus_voices[i];
            voice.number = uint8_t(i);
            voice.irq_bit = 1u << i;
            voice.wave_control = voice.ramp_control = GUS_CTRL_STOPPED | GUS_CTRL_STOP;
            voice.pan = 7;
        }
        s.channel = m_channel.Attach(GUS_RenderChannel, s.output_rate, "GUS");
        ResetCard();
        char line[64];
        std::snprintf(line, sizeof(line), "SET ULTRASND=%03x,%u,%u,%u,%u", base, s.dma1, s.dma2,
            s.irq1, s.irq2);
        m_ultrasnd.Append(line);
        m_ultradir.Append("SET ULTRADIR=" + PrintableOnly(properties->ReadString("ultradir")));
    }
    ~GUS() override
    {
        if (m_installed) {
            // Nothing of the card may fire or transfer once it is gone.
            PIC_CancelEvents(GUS_TimerTick);
            ReleaseDmaChannels();
            ResetCard(); // may raise the line once more for a voice still pending
            PIC_LowerIrq(gus_state.irq1);
            gus_state.current_voice = nullptr;
            gus_voices = nullptr;
            m_voices.reset();
            ZeroCard();
        }
        gus_state.channel = nullptr;
        m_channel.Detach();
        m_ultrasnd.Remove();
        m_ultradir.Remove();
    }

private:
    bool m_installed = false;
    std::unique_ptr<GusVoice[]> m_voices;
    AudioChannelOwner m_channel;
    AutoexecLine m_ultrasnd;
    AutoexecLine m_ultradir;
    IO_readHandler m_readers[PORT_RANGE_COUNT];
    IO_writeHandler m_writers[PORT_RANGE_COUNT];
};

namespace {
std::unique_ptr<GUS> gus_module;
}

void GUS_Startup(Section* section)
{
    gus_module.reset();
    gus_module = std::make_unique<GUS>(section);
    section->RegisterShutdown(GUS_Teardown, true);
}

void GUS_Teardown(Section* /*section*/)
{
    gus_module.reset();
}
