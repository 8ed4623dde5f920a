// machine/cpu/cpu_module.h -- the "cpu" section turned into the running CPU:
// cycles per millisecond, the CPU kind and the execution core, the speed hot
// keys and the pause hooks of the automatic cycle adjustment.
#pragma once

#include "config/section.h"

// The module object; ApplySection takes new "cpu" settings while running.
class CPU final : public Module_base {
public:
    explicit CPU(Section* section);
    ~CPU() override;
    // Reads "cycles", "cycleup", "cycledown", "core" and "cputype" into the
    // CPU globals; always true (the settings are taken in place).
    bool ApplySection(Section* section) override;
};

extern CPU* cpu_module;
extern bool cpu_initialised; // the one-time reset has been done

// Init function of the "cpu" section, and its shut-down function; both run
// again when a "cpu" setting changes while the machine runs.
void CPU_Startup(Section* section);
void CPU_DestroyModule(Section* section);

// The processor's reset state (registers, flags, CR0, descriptor tables and
// debug registers), done once by the first CPU_Startup.
void CPU_ResetState();

// A shutdown (a fault while delivering a double fault): the AT's board
// decodes the shutdown cycle and resets the processor, which starts again at
// F000:FFF0 in real mode with interrupts off; memory keeps its contents and
// the descriptor-table and task registers are cleared.
void CPU_ResetAfterShutdown();
// The same reset without the log line: the board's reset line pulsed (the
// fast reset of port 92h, the keyboard controller's reset command).
void CPU_ResetProcessor();

// Hot-key handlers (Ctrl+F12 and Ctrl+F11 by default); act on key press.
void CPU_SpeedUpHandler(bool pressed);
void CPU_SlowDownHandler(bool pressed);

// The window lost or regained the input focus.
void CPU_PauseAutoCycles();
void CPU_ResumeAutoCycles();
// The front end reconfigured its output: the next adjustment starts afresh.
void CPU_ClearAutoCyclesCounters();
