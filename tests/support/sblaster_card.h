// tests/support/sblaster_card.h -- a Sound Blaster on the real ports, 8237
// channels over guest RAM, interrupt controllers, timed events and the mixer
// in no-sound mode, whose every tick of frames the card's tests collect. The
// card is built from a "sblaster" section with the schema's keys; a test
// drives it the way a driver does, through IN and OUT and emulated time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/section.h"
#include "machine/machine_startup.h"
#include "support/sound_machine.h"

struct HeardFrame {
    int16_t left;
    int16_t right;
    bool operator==(const HeardFrame& other) const = default;
};

using SbSettings = std::map<std::string, std::string>;

class SbCard {
public:
    // Settings override the schema's defaults (sbtype sb16, sbbase 220, irq 7,
    // dma 1, hdma 5, sbmixer true, oplmode auto, oplemu default, oplrate
    // 44100); the mixer runs at mixer_rate.
    explicit SbCard(
        const SbSettings& settings = {}, MachineKind kind = MACHINE_VGA, int mixer_rate = 44100);
    ~SbCard();
    SbCard(const SbCard&) = delete;
    SbCard& operator=(const SbCard&) = delete;

    // Tears the card down and builds it again from the same section, as the
    // CONFIG program does when a setting changes.
    void Rebuild();
    void Stop(); // the section's shut-down

    // base + offset
    static void Out(uint32_t offset, uint8_t value);
    static uint8_t In(uint32_t offset);
    // Bytes to the command port.
    static void Dsp(const std::vector<uint8_t>& bytes);
    // Reply bytes while base+Eh says there are some (at most 80).
    static std::vector<uint8_t> Replies();
    static void Mixer(uint8_t reg, uint8_t value);
    static uint8_t ReadMixer(uint8_t reg);
    // Reset handshake: 1, 0 to base+6, then 1 ms for the ready byte.
    static void ResetDsp();

    // Emulated milliseconds, with the events that fall due.
    static void Run(int ms);
    // Runs until the line is requested (at most ms); the milliseconds it took,
    // -1 when it did not come.
    static int RunUntilIrq(uint32_t irq, int ms);
    static bool IrqRequested(uint32_t irq);

    static uint8_t* Ram();

    // Everything the mixer produced since the last call.
    std::vector<HeardFrame> Heard();

    std::unique_ptr<Section_prop> section;

private:
    SoundMachine m_sound;
};
