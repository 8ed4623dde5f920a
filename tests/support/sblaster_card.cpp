/*
 * Builds a Sound Blaster on an emulated machine and drives it through port reads and writes. The
 * constructor starts DMA and hooks the mixer's output before it starts the card from a section
 * filled with defaults and overrides. Time moves only through Run, which steps the machine a tick
 * at a time; the frames mixed meanwhile gather in a file-level list until Heard takes them. The
 * port helpers are static and use the global card state, so they serve one card at a time.
 */
#include "support/sblaster_card.h"

#include <gtest/gtest.h>

#include "frontend/capture.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/dma.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/pic.h"
#include "machine/pic_events.h"
#include "sound/mixer.h"
#include "sound/sblaster.h"

namespace {

std::vector<HeardFrame> heard;

// Samples are interleaved, left then right, so count frames take 2 * count values.
void Hear(uint32_t /*rate*/, uint32_t count, const int16_t* frames)
{
    for (uint32_t i = 0; i < count; ++i)
        heard.push_back({frames[2 * i], frames[2 * i + 1]});
}

} // namespace

SbCard::SbCard(const SbSettings& settings, MachineKind kind, int mixer_rate)
    : m_sound({.kind = kind, .memory = true, .mixer_rate = mixer_rate})
{
    DMA_Startup(&m_sound.machine);
    // Emptied before the sink is set, so that frames left from an earlier card do not show up in
    // this one's.
    heard.clear();
    MIXER_SetCaptureSink(Hear);
    capture_active_flags.store(CAPTURE_WAVE);

    std::map<std::string, std::string> values
        = {{"sbtype", "sb16"}, {"sbbase", "220"}, {"irq", "7"}, {"dma", "1"}, {"hdma", "5"},
            {"sbmixer", "true"}, {"oplmode", "auto"}, {"oplemu", "default"}, {"oplrate", "44100"}};
    // A setting replaces the default of the same name; a name that no Define call below reads has
    // no effect.
    for (const auto& [key, value] : settings)
        values[key] = value;
    section = std::make_unique<Section_prop>("sblaster");
    section->DefineString("sbtype", CHANGE_WHEN_IDLE, values["sbtype"]);
    section->DefineHex(
        "sbbase", CHANGE_WHEN_IDLE, uint32_t(std::stoul(values["sbbase"], nullptr, 16)));
    section->DefineInt("irq", CHANGE_WHEN_IDLE, std::stoi(values["irq"]));
    section->DefineInt("dma", CHANGE_WHEN_IDLE, std::stoi(values["dma"]));
    section->DefineInt("hdma", CHANGE_WHEN_IDLE, std::stoi(values["hdma"]));
    section->DefineBool("sbmixer", CHANGE_WHEN_IDLE, values["sbmixer"] == "true");
    section->DefineString("oplmode", CHANGE_WHEN_IDLE, values["oplmode"]);
    section->DefineString("oplemu", CHANGE_WHEN_IDLE, values["oplemu"]);
    section->DefineInt("oplrate", CHANGE_WHEN_IDLE, std::stoi(values["oplrate"]));
    // The FM part logs what it sets up.
    testing::internal::CaptureStdout();
    SBLASTER_Startup(section.get());
    testing::internal::GetCapturedStdout();
}

SbCard::~SbCard()
{
    // The section is declared before m_sound and would outlive it, so the card is shut down here,
    // while the machine still stands.
    Stop();
}

void SbCard::Rebuild()
{
    section->RunShutdowns(false);
    SBLASTER_Startup(section.get());
}

void SbCard::Stop()
{
    if (section)
        section->RunShutdowns(true);
    // Dropping the section makes a second Stop, such as the destructor's after a test's own, do
    // nothing.
    section.reset();
}

void SbCard::Out(uint32_t offset, uint8_t value)
{
    IO_PortWriteByte(sb_state.base + offset, value);
}

uint8_t SbCard::In(uint32_t offset)
{
    return IO_PortReadByte(sb_state.base + offset);
}

void SbCard::Dsp(const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes)
        Out(0x0C, b);
}

std::vector<uint8_t> SbCard::Replies()
{
    std::vector<uint8_t> bytes;
    // The limit ends the loop even if the status bit stays set after each read.
    while ((In(0x0E) & 0x80) && bytes.size() < 80)
        bytes.push_back(In(0x0A));
    return bytes;
}

void SbCard::Mixer(uint8_t reg, uint8_t value)
{
    Out(0x04, reg);
    Out(0x05, value);
}

uint8_t SbCard::ReadMixer(uint8_t reg)
{
    Out(0x04, reg);
    return In(0x05);
}

void SbCard::ResetDsp()
{
    Out(0x06, 1);
    Out(0x06, 0);
    Run(1);
}

void SbCard::Run(int ms)
{
    for (int i = 0; i < ms; ++i) {
        PIC_AdvanceTick();
        // No guest code runs here: the slice is discarded after each true answer, and the loop
        // goes on until no more events are reported.
        while (PIC_RunDueEvents())
            cpu_slice_cycles = 0;
    }
}

bool SbCard::IrqRequested(uint32_t irq)
{
    const PicRegisters regs = PIC_GetRegisters(irq >= 8);
    return (regs.irr >> (irq & 7)) & 1;
}

int SbCard::RunUntilIrq(uint32_t irq, int ms)
{
    // The line is looked at only after each whole millisecond, so one requested before the call
    // and still pending gives 1, not 0.
    for (int i = 1; i <= ms; ++i) {
        Run(1);
        if (IrqRequested(irq))
            return i;
    }
    return -1;
}

uint8_t* SbCard::Ram()
{
    return MEM_HostBase();
}

std::vector<HeardFrame> SbCard::Heard()
{
    std::vector<HeardFrame> frames;
    frames.swap(heard);
    return frames;
}
