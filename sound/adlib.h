// sound/adlib.h -- the Yamaha FM chip of the sound card as the machine sees
// it: an OPL2 (YM3812), two OPL2s side by side, an OPL3 (YMF262) or an OPL3
// with the control registers of the Adlib Gold. The module owns the chip's
// ports, its two timers and status byte, a copy of every register written,
// the mixer channel "FM" and one synthesis engine behind Adlib::Handler.
#pragma once

#include <cstdint>

#include "config/section.h"
#include "machine/io_ports.h"
#include "sound/fm_chip.h"
#include "sound/mixer_channel.h"

class AudioChannel;
class RawOplCapture;

// The module's port layout, one per chip mode from FMCHIP_OPL2 on.
enum AdlibPortLayout : int32_t {
    PORTS_OPL2 = 0,
    PORTS_DUAL_OPL2 = 1,
    PORTS_OPL3 = 2,
    PORTS_OPL3_GOLD = 3,
};

// One of the chip's two timers; times in ms of the chip's clock (PIC_Now,
// Module::status_clock).
struct OplTimer {
    double period_start = 0.0;
    double period = 0.0; // 0 until the timer is first started
    bool running = false;
    bool expired = false; // the overflow flag of the status byte
    bool masked = false;
    uint8_t reload = 0; // the count of register 02h or 03h
};

// Timer 1 counts in steps of 80 us, timer 2 in steps of 320 us (YM3812
// application manual, timer registers).
struct OplTimerPair {
    OplTimer timer1;
    OplTimer timer2;
};

namespace Adlib {

// A synthesis engine behind the module.
class Handler {
public:
    // The engine's answer to an address-port write: the register index.
    virtual uint32_t SelectRegister(uint32_t port, uint8_t value) = 0;
    // A data-port write of a register 000h-1FFh (bank x 100h + register).
    virtual void StoreRegister(uint32_t reg, uint8_t value) = 0;
    // Produces frames output frames into the channel through its feeds.
    virtual void Render(AudioChannel* channel, uint64_t frames) = 0;
    // Prepares the engine for an output rate; called once, before any write.
    virtual void Setup(uint32_t rate) = 0;
    virtual ~Handler() = default;
};

class Module final : public Module_base {
public:
    Module(Section* section, FmChipMode mode);
    ~Module() override;

    void PortWrite(uint32_t port, uint8_t value);
    uint8_t PortRead(uint32_t port);
    void RenderChannel(uint64_t frames);

    IO_readHandler read_handlers[3];   // 388h-38Bh, base-base+3, base+8
    IO_writeHandler write_handlers[3]; // 388h-38Bh, base-base+3, base+8-base+9
    AudioChannelOwner channel_owner;
    AdlibPortLayout layout = PORTS_OPL2;
    // PORTS_DUAL_OPL2: the raw value last written to each chip's address
    // port; every other layout: one index 000h-1FFh in selected_register.
    uint8_t dual_selected[2] = {};
    uint32_t selected_register = 0;
    bool gold_control = false;
    uint8_t gold_index = 0x00;
    uint8_t gold_left = 0xff;
    uint8_t gold_right = 0xff;
    bool mixer_control = false; // "sbmixer"
    AudioChannel* channel = nullptr;
    uint32_t last_activity = 0; // low 32 bits of pic_elapsed_ticks at the last write
    // The chip's own clock (ms): PIC_Now, but at least one read delay on from
    // the previous port read, also where the delay was not charged.
    double status_clock = 0.0;
    Handler* engine = nullptr;
    RawOplCapture* capture = nullptr; // armed raw OPL capture, or null
    uint8_t register_copy[512] = {};  // bank x 100h + register
    OplTimerPair timers[2];           // the second chip's only in PORTS_DUAL_OPL2

private:
    void AddressWrite(uint32_t port, uint8_t value);
    void DataWrite(uint32_t port, uint8_t value);
    void DualWrite(uint32_t chip, uint8_t reg, uint8_t value);
    void GoldWrite(uint8_t value);
    uint8_t GoldRead() const;
    // A register write that goes on to the engine and the register copy.
    void PassToEngine(uint32_t index, uint8_t value);
};

} // namespace Adlib

// The one module, or null. ADLIB_Startup creates it (sound/fm_chip.h).
extern Adlib::Module* adlib_module;

// The byte-wide handlers of every port of the module.
void ADLIB_HandlePortWrite(uint32_t port, uint32_t value, uint32_t width);
uint64_t ADLIB_HandlePortRead(uint32_t port, uint32_t width);
// The timer part of a data write (registers 02h, 03h, 04h); false for any
// other register.
bool ADLIB_WriteTimers(OplTimerPair& pair, uint32_t reg, uint8_t value);
// The status byte of a timer pair (bits 7, 6, 5) now.
uint8_t ADLIB_TimerStatus(OplTimerPair& pair);
// The handler of the channel "FM".
void ADLIB_RenderChannel(uint64_t frames);
