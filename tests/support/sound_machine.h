// tests/support/sound_machine.h -- the bare machine a sound module's test
// plugs the module into: the port table, the interrupt controllers with their
// timed events, emulated ticks of a chosen number of cycles, the mixer in
// no-sound mode, and guest RAM with paging for the cards that take DMA. A
// fixture declares it as its first member, so that its own modules are torn
// down before the machine goes; further modules on the "machine" section
// (DMA, the timer) are torn down with the interrupt controllers.
#pragma once

#include <cstdint>
#include <memory>

#include "config/section.h"
#include "machine/machine_startup.h"

struct SoundMachineOptions {
    int32_t cycles_per_tick = 1000;
    MachineKind kind = MACHINE_VGA; // set before the interrupt controllers start
    bool memory = false;            // 2 MB of guest RAM, paging off
    bool mixer = true;
    int mixer_rate = 44100;
};

class SoundMachine {
public:
    explicit SoundMachine(const SoundMachineOptions& options = {});
    // Runs the machine section's shut-downs and puts back what the tests
    // share: the capture hand-off, the machine kind, 3000 cycles a tick.
    ~SoundMachine();
    SoundMachine(const SoundMachine&) = delete;
    SoundMachine& operator=(const SoundMachine&) = delete;

    // The mixer started afresh from its section, as in a new run (its
    // start-up line swallowed).
    void StartMixer();

    Section_prop machine {"machine"};

private:
    std::unique_ptr<Section_prop> m_mixer;
    bool m_memory;
};
