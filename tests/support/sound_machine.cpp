/*
 * Brings up the shared emulated machine that sound tests run on and takes it down again. Ports and
 * optional memory come first, then the kind and cycle counts, then the interrupt controllers, and
 * the mixer last. These are globals, so the destructor puts fixed values back for the next test.
 */
#include "support/sound_machine.h"

#include <gtest/gtest.h>

#include "frontend/capture.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/io_ports.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "machine/pic.h"
#include "sound/mixer.h"
#include "support/sound_fixture.h"

SoundMachine::SoundMachine(const SoundMachineOptions& options)
    : m_memory(options.memory)
{
    IO_Initialize();
    if (m_memory) {
        PAGING_Initialize();
        MEM_Initialize(2);
    }
    machine_kind = options.kind;
    cpu_cycles_per_tick = options.cycles_per_tick;
    cpu_tick_cycles_left = options.cycles_per_tick;
    cpu_slice_cycles = 0;
    PIC_Startup(&machine);
    if (options.mixer) {
        m_mixer = MixerSection(true, options.mixer_rate, 1024, 0);
        StartMixer();
    }
}

SoundMachine::~SoundMachine()
{
    // Capture is cut off before the shut-downs, so that they cannot send frames to a test's sink.
    capture_active_flags.store(0);
    MIXER_SetCaptureSink(nullptr);
    machine.RunShutdowns(true);
    m_mixer.reset();
    if (m_memory)
        MEM_Shutdown();
    machine_kind = MACHINE_VGA;
    cpu_cycles_per_tick = cpu_tick_cycles_left = 3000;
    cpu_slice_cycles = 0;
}

void SoundMachine::StartMixer()
{
    testing::internal::CaptureStdout();
    MIXER_Startup(m_mixer.get());
    testing::internal::GetCapturedStdout();
}
