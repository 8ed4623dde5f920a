// The FM chip of the sound card: ports, timers, status, the Adlib Gold
// control registers and the mixer channel "FM", with a synthesis engine
// behind Adlib::Handler.
//
// Address ports are even, data ports odd. Timer 1 counts in steps of 80 us
// and timer 2 in steps of 320 us from the reload value of register 02h/03h
// to an overflow; register 04h starts, stops and masks them, and bit 7 of it
// clears the flags (YM3812 application manual, timer registers). The status
// byte of an OPL2 reads with bits 1 and 2 set, the OPL3's with them clear,
// which is how programs tell the two apart (AdLib programmer's guide,
// detection; YMF262 data sheet, status register).
//
// Two OPL2s (Sound Blaster Pro 1) play on one engine in OPL3 mode: the
// first chip is bank 0 panned left, the second bank 1 panned right.
//
// Not emulated: the timers' interrupt output (programs poll the status).
#include "sound/adlib.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "frontend/console.h"
#include "frontend/host_hooks.h"
#include "machine/pic_events.h"
#include "sound/adlib_capture.h"
#include "sound/compat_opl_handlers.h"
#include "sound/qvopl.h"

Adlib::Module* adlib_module = nullptr;

namespace {

constexpr uint32_t ADLIB_BASE = 0x388;
constexpr float FM_GAIN = 2.0f;
constexpr int32_t MIN_RATE = 8000;
// Emulated ms without a port write after which a channel with no key held
// is switched off.
constexpr uint32_t IDLE_MS = 30000;
// What a port read costs (the I/O delay of a byte read, 1/1024 ms).
constexpr double PORT_READ_MS = 1.0 / 1024.0;
constexpr double TIMER1_STEP_US = 80.0;
constexpr double TIMER2_STEP_US = 320.0;

AdlibPortLayout LayoutOf(FmChipMode mode)
{
    switch (mode) {
    case FMCHIP_DUAL_OPL2:
        return PORTS_DUAL_OPL2;
    case FMCHIP_OPL3:
        return PORTS_OPL3;
    case FMCHIP_OPL3_GOLD:
        return PORTS_OPL3_GOLD;
    default:
        return PORTS_OPL2;
    }
}

// The time the timers see. A read near the end of a CPU slice is not
// charged its delay, so the AdLib detection's 100 status reads could pass
// in no emulated time at all; the chip's clock still moves on by the delay
// at each read.
double TimerNow()
{
    const double now = PIC_Now();
    return adlib_module ? std::max(now, adlib_module->status_clock) : now;
}

// A running, unmasked timer whose period has ended overflows.
void UpdateTimer(OplTimer& timer, double now)
{
    if (timer.running && timer.period != 0.0 && now - timer.period_start >= 0.0 && !timer.masked)
        timer.expired = true;
}

void StartTimer(OplTimer& timer, double now, double step_us)
{
    if (timer.running)
        return;
    timer.running = true;
    timer.period = (256 - timer.reload) * 0.001 * step_us;
    timer.period_start = now + timer.period;
}

void ControlTimer(OplTimer& timer, double now, bool start, bool masked, double step_us)
{
    if (start)
        StartTimer(timer, now, step_us);
    else
        timer.running = false; // the flag stays
    timer.masked = masked;
    if (masked)
        timer.expired = false;
}

// The flags clear and a running timer's next overflow moves to its next
// period boundary.
void ResetTimer(OplTimer& timer, double now)
{
    timer.expired = false;
    if (timer.period != 0.0 && timer.running)
        timer.period_start = now + timer.period - std::fmod(now - timer.period_start, timer.period);
}

} // namespace

bool ADLIB_WriteTimers(OplTimerPair& pair, uint32_t reg, uint8_t value)
{
    switch (reg) {
    case 0x02:
        pair.timer1.reload = value;
        return true;
    case 0x03:
        pair.timer2.reload = value;
        return true;
    case 0x04:
        break;
    default:
        return false;
    }
    const double now = TimerNow();
    if (value & 0x80) {
        ResetTimer(pair.timer1, now);
        ResetTimer(pair.timer2, now);
        return true;
    }
    UpdateTimer(pair.timer1, now);
    UpdateTimer(pair.timer2, now);
    ControlTimer(pair.timer1, now, value & 0x01, value & 0x40, TIMER1_STEP_US);
    ControlTimer(pair.timer2, now, value & 0x02, value & 0x20, TIMER2_STEP_US);
    return true;
}

uint8_t ADLIB_TimerStatus(OplTimerPair& pair)
{
    const double now = TimerNow();
    UpdateTimer(pair.timer1, now);
    UpdateTimer(pair.timer2, now);
    uint8_t status = 0;
    if (pair.timer1.expired)
        status |= 0x40;
    if (pair.timer2.expired)
        status |= 0x20;
    if (status)
        status |= 0x80;
    return status;
}

namespace Adlib {

Module::Module(Section* section, FmChipMode mode)
    : Module_base(section)
{
    auto* props = static_cast<Section_prop*>(section);
    const uint32_t base = props->ReadHex("sbbase");
    const int32_t rate = std::max(props->ReadInt("oplrate"), MIN_RATE);
    const std::string emulation = props->ReadString("oplemu");
    mixer_control = props->ReadBool("sbmixer");

    channel = channel_owner.Attach(ADLIB_RenderChannel, uint64_t(rate), "FM");
    channel->SetGain(FM_GAIN);

    if (emulation == "compat") {
        if (mode == FMCHIP_OPL2)
            engine = new OPL2::Handler();
        else
            engine = new OPL3::Handler();
    } else {
        engine = new QVOPL::Handler();
    }
    engine->Setup(uint32_t(rate));

    layout = LayoutOf(mode);
    if (layout == PORTS_DUAL_OPL2) {
        // The engine stays in OPL3 mode for the two chips' play.
        engine->StoreRegister(0x105, 0x01);
        register_copy[0x105] = 0x01;
    }

    write_handlers[0].Attach(ADLIB_BASE, ADLIB_HandlePortWrite, IO_WIDTH_BYTE, 4);
    read_handlers[0].Attach(ADLIB_BASE, ADLIB_HandlePortRead, IO_WIDTH_BYTE, 4);
    if (layout != PORTS_OPL2) {
        write_handlers[1].Attach(base, ADLIB_HandlePortWrite, IO_WIDTH_BYTE, 4);
        read_handlers[1].Attach(base, ADLIB_HandlePortRead, IO_WIDTH_BYTE, 4);
    }
    write_handlers[2].Attach(base + 8, ADLIB_HandlePortWrite, IO_WIDTH_BYTE, 2);
    read_handlers[2].Attach(base + 8, ADLIB_HandlePortRead, IO_WIDTH_BYTE, 1);
    MAPPER_RegisterHotkey(
        ADLIB_RawCaptureKey, HK_F7, MAPPER_MOD1 | MAPPER_MOD2, "caprawopl", "Cap OPL");
}

Module::~Module()
{
    delete capture; // finishes its file
    capture = nullptr;
    delete engine;
    engine = nullptr;
    channel_owner.Detach();
    channel = nullptr;
}

void Module::PortWrite(uint32_t port, uint8_t value)
{
    last_activity = uint32_t(pic_elapsed_ticks);
    if (!channel->enabled)
        channel->SetEnabled(true);
    if (port & 1)
        DataWrite(port, value);
    else
        AddressWrite(port, value);
}

void Module::AddressWrite(uint32_t port, uint8_t value)
{
    switch (layout) {
    case PORTS_OPL2:
        selected_register = engine->SelectRegister(port, value) & 0xff;
        break;
    case PORTS_DUAL_OPL2:
        if (port & 8) {
            dual_selected[0] = dual_selected[1] = value;
        } else {
            dual_selected[(port >> 1) & 1] = value;
        }
        break;
    case PORTS_OPL3_GOLD:
        if (port == 0x38a) {
            if (value == 0xff) {
                gold_control = true;
                break;
            }
            if (value == 0xfe) {
                gold_control = false;
                break;
            }
            if (gold_control) {
                gold_index = value;
                break;
            }
        }
        selected_register = engine->SelectRegister(port, value) & 0x1ff;
        break;
    case PORTS_OPL3:
        selected_register = engine->SelectRegister(port, value) & 0x1ff;
        break;
    }
}

void Module::DataWrite(uint32_t port, uint8_t value)
{
    if (layout == PORTS_DUAL_OPL2) {
        // Register 05h would take the engine out of OPL3 mode.
        for (uint32_t chip = 0; chip < 2; ++chip) {
            const bool reached = (port & 8) || ((port >> 1) & 1) == chip;
            if (reached && dual_selected[chip] != 0x05)
                DualWrite(chip, dual_selected[chip], value);
        }
        return;
    }
    if (layout == PORTS_OPL3_GOLD && port == 0x38b && gold_control) {
        GoldWrite(value);
        return;
    }
    if (ADLIB_WriteTimers(timers[0], selected_register, value))
        return;
    PassToEngine(selected_register, value);
}

// An OPL2 knows only waveforms 0-3 and has no panning of its own.
void Module::DualWrite(uint32_t chip, uint8_t reg, uint8_t value)
{
    if (reg >= 0xe0)
        value &= 3;
    if (ADLIB_WriteTimers(timers[chip], reg, value))
        return;
    if (reg >= 0xc0 && reg <= 0xc8)
        value = uint8_t((value & 0x0f) | (chip == 0 ? 0x50 : 0xa0));
    PassToEngine(reg + 0x100 * chip, value);
}

void Module::PassToEngine(uint32_t index, uint8_t value)
{
    engine->StoreRegister(index, value);
    if (capture)
        ADLIB_CaptureWrite(*this, index, value);
    register_copy[index] = value;
}

// The Gold's control chip: volumes in the low five bits of registers 09h
// (left) and 0Ah (right); 00h and 15h identify the card (Adlib Gold
// developer's documentation, control chip).
void Module::GoldWrite(uint8_t value)
{
    if (gold_index == 0x09)
        gold_left = value;
    else if (gold_index == 0x0a)
        gold_right = value;
    else
        return;
    if (mixer_control)
        channel->SetLevels((gold_left & 0x1f) / 31.0f, (gold_right & 0x1f) / 31.0f);
}

uint8_t Module::GoldRead() const
{
    switch (gold_index) {
    case 0x00:
        return 0x70;
    case 0x09:
        return gold_left;
    case 0x0a:
        return gold_right;
    case 0x15:
        return 0x71;
    default:
        return 0xff;
    }
}

uint8_t Module::PortRead(uint32_t port)
{
    status_clock = std::max(PIC_Now(), status_clock + PORT_READ_MS);
    switch (layout) {
    case PORTS_OPL2:
        return (port & 3) ? 0xff : ADLIB_TimerStatus(timers[0]) | 0x06;
    case PORTS_DUAL_OPL2:
        return (port & 1) ? 0xff : ADLIB_TimerStatus(timers[(port >> 1) & 1]) | 0x06;
    case PORTS_OPL3_GOLD:
        if (gold_control && port == 0x38a)
            return 0x00;
        if (gold_control && port == 0x38b)
            return GoldRead();
        break;
    case PORTS_OPL3:
        break;
    }
    return (port & 3) ? 0xff : ADLIB_TimerStatus(timers[0]);
}

// A held note keeps the channel on however long the guest stays quiet.
void Module::RenderChannel(uint64_t frames)
{
    engine->Render(channel, frames);
    const uint32_t now = uint32_t(pic_elapsed_ticks);
    if (now - last_activity <= IDLE_MS)
        return;
    for (uint32_t reg = 0xb0; reg <= 0xb8; ++reg) {
        if ((register_copy[reg] | register_copy[reg + 0x100]) & 0x20) {
            last_activity = now;
            return;
        }
    }
    channel->SetEnabled(false);
}

} // namespace Adlib

void ADLIB_HandlePortWrite(uint32_t port, uint32_t value, uint32_t /*width*/)
{
    if (adlib_module)
        adlib_module->PortWrite(port, uint8_t(value));
}

uint64_t ADLIB_HandlePortRead(uint32_t port, uint32_t /*width*/)
{
    return adlib_module ? adlib_module->PortRead(port) : 0xff;
}

void ADLIB_RenderChannel(uint64_t frames)
{
    if (adlib_module)
        adlib_module->RenderChannel(frames);
}

void ADLIB_Startup(Section* section, FmChipMode mode)
{
    if (mode < FMCHIP_OPL2 || mode > FMCHIP_OPL3_GOLD)
        return;
    ADLIB_Teardown(nullptr);
    adlib_module = new Adlib::Module(section, mode);
}

void ADLIB_Teardown(Section* /*section*/)
{
    delete adlib_module;
    adlib_module = nullptr;
}
