/*
 * Sets up a sound card on a small machine without a CPU and drives it through its I/O ports. The
 * register helpers select a register and then move its data, while Ticks and TimeWhen advance
 * emulated time so that the card's events and the mixer run. Mixed frames reach the card object
 * through two file-level pointers, because the capture sink is a plain function; the card
 * constructed last therefore receives them.
 */
#include "support/gus_card.h"

#include <gtest/gtest.h>

#include "frontend/capture.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/dma.h"
#include "machine/io_ports.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "sound/gus.h"
#include "sound/mixer.h"

namespace {

std::vector<int16_t>* left_frames = nullptr;
std::vector<int16_t>* right_frames = nullptr;

void Collect(uint32_t /*rate*/, uint32_t count, const int16_t* frames)
{
    // Frames are interleaved, left sample first.
    for (uint32_t i = 0; i < count; ++i) {
        left_frames->push_back(frames[2 * i]);
        right_frames->push_back(frames[2 * i + 1]);
    }
}

} // namespace

GusCard::GusCard(const GusCardOptions& options)
    : m_base(options.base)
    , m_sound({.memory = true, .mixer_rate = options.rate})
{
    // Captures what start-up prints, which TakeLog later hands out.
    testing::internal::CaptureStdout();
    DMA_Startup(&m_sound.machine);
    // The pointers must be set before the sink is installed, since Collect writes through them.
    left_frames = &m_left;
    right_frames = &m_right;
    MIXER_SetCaptureSink(Collect);
    capture_active_flags.store(CAPTURE_WAVE);

    m_gus = std::make_unique<Section_prop>("gus");
    m_gus->DefineBool("gus", CHANGE_WHEN_IDLE, options.gus);
    m_gus->DefineInt("gusrate", CHANGE_WHEN_IDLE, options.rate);
    m_gus->DefineHex("gusbase", CHANGE_WHEN_IDLE, options.base);
    m_gus->DefineInt("gusirq", CHANGE_WHEN_IDLE, options.irq);
    m_gus->DefineInt("gusdma", CHANGE_WHEN_IDLE, options.dma);
    m_gus->DefineString("ultradir", CHANGE_WHEN_IDLE, options.ultradir);
    GUS_Startup(m_gus.get());
    m_log = testing::internal::GetCapturedStdout();
    Ticks(1); // the mixer's first tick
    // Drops the frames of that first tick, so a test sees only what it causes itself.
    ClearFrames();
}

GusCard::~GusCard()
{
    testing::internal::CaptureStdout();
    m_gus.reset(); // runs the card's shut-down
    testing::internal::GetCapturedStdout();
}

void GusCard::Out(uint32_t offset, uint8_t value) const
{
    IO_PortWriteByte(Port(offset), value);
}

uint8_t GusCard::In(uint32_t offset) const
{
    return IO_PortReadByte(Port(offset));
}

void GusCard::Word(uint8_t reg, uint16_t value) const
{
    // The register number must go out first, as it decides where the following data goes.
    Out(0x103, reg);
    IO_PortWriteWord(Port(0x104), value);
}

void GusCard::Byte(uint8_t reg, uint8_t value) const
{
    Out(0x103, reg);
    Out(0x105, value);
}

uint16_t GusCard::Read(uint8_t reg) const
{
    Out(0x103, reg);
    return IO_PortReadWord(Port(0x104));
}

void GusCard::Poke(uint32_t address, uint8_t value) const
{
    // The address is split over two registers: 12345h goes out as 2345h in 43h and 01h in 44h,
    // before the data port is touched.
    Word(0x43, uint16_t(address));
    Byte(0x44, uint8_t(address >> 16));
    Out(0x107, value);
}

uint8_t GusCard::Peek(uint32_t address) const
{
    Word(0x43, uint16_t(address));
    Byte(0x44, uint8_t(address >> 16));
    return In(0x107);
}

void GusCard::Wave(uint32_t start, uint32_t end, uint32_t address) const
{
    const auto set = [this](uint8_t high_reg, uint32_t sample) {
        // The sample number sits above 9 lower bits, and the result is split into two words:
        // 12345h becomes 2468A00h, written as 0246h and then 8A00h.
        const uint32_t value = sample << 9;
        Word(high_reg, uint16_t(value >> 16));
        Word(uint8_t(high_reg + 1), uint16_t(value));
    };
    set(0x02, start);
    set(0x04, end);
    set(0x0A, address);
}

void GusCard::Ticks(int count)
{
    // The mixer takes a tick's frames as the next tick starts.
    for (int i = 0; i < count; ++i) {
        // Clearing the slice counts it as executed, so the next call moves on to later events
        // until the tick is used up.
        while (PIC_RunDueEvents())
            cpu_slice_cycles = 0;
        PIC_AdvanceTick();
    }
}

double GusCard::TimeWhen(const std::function<bool()>& condition, double limit_ms)
{
    const double end = PIC_Now() + limit_ms;
    for (;;) {
        while (PIC_RunDueEvents()) {
            // Tested before the slice is dropped, so the returned time is that of the events just
            // run.
            if (condition())
                return PIC_Now();
            cpu_slice_cycles = 0;
        }
        // The limit is checked only between ticks, so a condition met later within the last tick
        // still counts.
        if (PIC_Now() >= end)
            return -1.0;
        PIC_AdvanceTick();
    }
}

void GusCard::ClearFrames()
{
    m_left.clear();
    m_right.clear();
}

bool GusCard::Requested(uint32_t irq)
{
    const PicRegisters registers = PIC_GetRegisters(irq >= 8);
    // The low three bits pick the line within its controller: IRQ 11 is bit 3 of the second one.
    return (registers.irr >> (irq & 7)) & 1;
}

std::string GusCard::TakeLog()
{
    std::string log;
    // The swap empties the stored log, so a second call returns nothing.
    log.swap(m_log);
    return log;
}

std::string GusCard::Logged(const std::function<void()>& action)
{
    // Google Test allows one stdout capture at a time, so the action must not start its own.
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}
