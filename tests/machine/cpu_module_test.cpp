// The CPU module through the real "cpu" section: the "cycles" syntax, the CPU
// type and core tables, the speed hot keys and the one-time reset.
#include "machine/cpu/cpu_module.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <SDL.h>

#include <gtest/gtest.h>

#include "config/arguments.h"
#include "config/config_registry.h"
#include "config/fatal_error.h"
#include "cores/normal/corenormal.h"
#include "cores/prefetch/coreprefetch.h"
#include "cores/prefetch/queue.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/registers.h"
#include "machine/io_ports.h"
#include "machine/machine_startup.h"
#include "machine/memory.h"
#include "machine/paging.h"
#include "recompiler/dynrec.h"

namespace {

// The window caption as the front end last set it (SDL's dummy video driver
// keeps it without a display).
std::string Caption()
{
    // A static initialised by a lambda runs this once per process, so later calls reuse the result
    // even when SDL has no video.
    static const bool video = [] {
        // The last argument 0 keeps a driver already chosen in the environment; the dummy one is
        // just the default.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }();
    if (!video)
        return "(no video)";
    char* title = nullptr;
    char* icon = nullptr;
    SDL_WM_GetCaption(&title, &icon);
    return title ? title : "";
}

// Each test gets a fresh registry and reads the "cpu" section from it, but the values under test
// are process-wide globals. SetUp and TearDown therefore put the shared speed globals back by
// hand, and a test that depends on another global must set it itself.
class CpuModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = std::make_unique<ConfigRegistry>(&arguments);
        // The global has to point at this registry before the sections are registered, because the
        // lookup below expects to find "cpu" in it.
        config_registry = registry.get();
        MACHINE_RegisterSections();
        section = static_cast<Section_prop*>(registry->FindSection("cpu"));
        ASSERT_NE(section, nullptr);
        cpu_cycles_limit = -1;
        cpu_max_mode = false;
        Caption(); // brings up the video subsystem before anything sets the caption
    }
    void TearDown() override
    {
        // The global pointer is cleared before the registry is destroyed, so it does not dangle
        // between tests.
        config_registry = nullptr;
        registry.reset();
        cpu_max_mode = false;
        cpu_cycles_per_tick = cpu_tick_cycles_left = 3000;
        cpu_slice_cycles = 0;
        cpu_cycles_limit = -1;
    }

    // ASSERT_TRUE leaves just this helper, so a refused line marks the test as failed but the
    // caller still goes on to Apply with the old setting.
    void Set(const std::string& line) { ASSERT_TRUE(section->HandleLine(line)) << line; }

    // Applies the section through a module object, as CPU_Startup does.
    void Apply()
    {
        // The module is a local and is gone when Apply returns. What the tests check afterwards
        // are the globals it leaves behind.
        CPU module(section);
        EXPECT_TRUE(module.ApplySection(section));
    }

    ArgumentList arguments;
    std::unique_ptr<ConfigRegistry> registry;
    Section_prop* section = nullptr;
};

TEST_F(CpuModule, CyclesSyntax)
{
    // One "cycles" value and the globals expected after it. A limit of -1 stands for no limit, and
    // a percent of 100 is what remains when the text gives no valid share.
    struct Case {
        const char* cycles;
        int32_t per_tick;
        bool max_mode;
        int32_t percent;
        int32_t limit;
        uint32_t auto_switch; // bit 1: max mode at the first protected-mode entry
        const char* why;
    };
    const Case cases[] = {
        {"max 80% limit 20000", 3000, true, 80, 20000, 0, "max with a share and a limit"},
        {"max 106%", 3000, true, 100, -1, 0, "a share above 105 is ignored"},
        {"max 0%", 3000, true, 100, -1, 0, "a share below 1 is ignored"},
        {"max limit 0", 3000, true, 100, -1, 0, "a limit of 0 is ignored"},
        {"max 80", 3000, true, 100, -1, 0, "a number without % is no share"},
        {"max 50%% 90%", 3000, true, 90, -1, 0, "a word with % before its end is no share"},
        {"auto 5000 limit 30000", 5000, false, 100, 30000, 2, "auto with a real-mode count"},
        {"auto", 3000, false, 100, -1, 2, "auto alone starts at 3000"},
        {"auto 95% 4000", 4000, false, 95, -1, 2, "auto takes a share too"},
        {"fixed 4000", 4000, false, 100, -1, 0, "fixed count"},
        {"fixed", 3000, false, 100, -1, 0, "fixed without a number"},
        {"fixed 0", 3000, false, 100, -1, 0, "fixed 0 falls back"},
        {"fixed -20", 3000, false, 100, -1, 0, "a negative count falls back"},
        {"fixed 7000abc", 7000, false, 100, -1, 0, "the leading number counts"},
        {"12000", 12000, false, 100, -1, 0, "a bare number is a fixed count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.why) + ": cycles=" + c.cycles);
        // Share and limit are put back for each row, so that 95 from "auto 95% 4000" cannot leak
        // into "fixed 4000", which expects 100. The cycle count is deliberately not reset here:
        // "auto" follows a row that left 5000 and must itself bring back 3000.
        cpu_max_percent = 100;
        cpu_cycles_limit = -1;
        Set(std::string("cycles=") + c.cycles);
        Apply();
        EXPECT_EQ(cpu_cycles_per_tick, c.per_tick);
        EXPECT_EQ(cpu_max_mode, c.max_mode);
        EXPECT_EQ(cpu_max_percent, c.percent);
        EXPECT_EQ(cpu_cycles_limit, c.limit);
        // Bit 0 of the same word belongs to the "core" setting, so it is masked out here and
        // checked in CpuTypesAndCores.
        EXPECT_EQ(cpu_auto_switch & 2u, c.auto_switch);
        if (c.auto_switch) {
            EXPECT_EQ(cpu_saved_cycles_per_tick, c.per_tick);
        }
        // The caption pads its numbers: 80 percent appears as "max  80%" and 3000 cycles as four
        // spaces and "3000". The search covers just this part, so the rest of the caption may
        // change without breaking the test.
        char speed[64];
        if (c.max_mode)
            snprintf(speed, sizeof(speed), "CPU speed: max %3d%% cycles,", c.percent);
        else
            snprintf(speed, sizeof(speed), "CPU speed: %8d cycles,", c.per_tick);
        EXPECT_NE(Caption().find(speed), std::string::npos) << Caption();
    }
}

TEST_F(CpuModule, ApplyingAgainResetsTheSliceAndTheAutoSwitch)
{
    Set("cycles=auto");
    Set("core=auto");
    Apply();
    // Both switches are armed: 2 for cycles=auto plus 1 for core=auto.
    EXPECT_EQ(cpu_auto_switch, 3u);
    cpu_auto_switch = 0; // as after the first protected-mode entry
    cpu_slice_cycles = 1234;
    cpu_auto_paused = true;
    // The "core" line is not repeated. The section still holds "auto", which is why bit 0 comes
    // back on the next Apply while bit 1 stays clear.
    Set("cycles=fixed 9000");
    Apply();
    EXPECT_EQ(cpu_auto_switch, 1u); // armed again for the core, no longer for cycles
    EXPECT_EQ(cpu_slice_cycles, 0);
    EXPECT_FALSE(cpu_auto_paused);
    EXPECT_EQ(cpu_cycles_per_tick, 9000);
}

TEST_F(CpuModule, CpuTypesAndCores)
{
    // The flag mask holds the EFLAGS bits a program can use to tell processors apart: 0x240000 is
    // AC (bit 18, 0x40000) plus ID (bit 21, 0x200000), and 0 means that neither can be changed.
    struct Case {
        const char* cputype;
        const char* core;
        CpuKind kind;
        uint32_t flag_mask;
        CoreRunFunction active;
        uint32_t auto_switch_core; // bit 0: the recompiler at the first PE entry
        uint32_t prefetch;         // 0: not checked
        const char* why;
    };
    const Case cases[] = {
        {"auto", "normal", CPUKIND_AUTO, 0x240000, CORENORMAL_Run, 0, 0, "auto kind"},
        {"386", "normal", CPUKIND_386, 0, CORENORMAL_Run, 0, 0, "386: no AC, no ID"},
        {"386_slow", "normal", CPUKIND_386_SLOW, 0, CORENORMAL_Run, 0, 0, "slow 386"},
        {"486_slow", "normal", CPUKIND_486, 0x240000, CORENORMAL_Run, 0, 0, "486"},
        {"pentium_slow", "normal", CPUKIND_PENTIUM_SLOW, 0x240000, CORENORMAL_Run, 0, 0, "pentium"},
        {"auto", "auto", CPUKIND_AUTO, 0x240000, CORENORMAL_Run, 1, 0,
            "core auto starts on the normal core"},
        {"auto", "dynamic", CPUKIND_AUTO, 0x240000, DYNREC_Run, 0, 0, "recompiler"},
        {"386_prefetch", "normal", CPUKIND_386, 0, COREPREFETCH_Run, 0, 16,
            "386 queue on the prefetch core"},
        {"486_prefetch", "auto", CPUKIND_486, 0x240000, COREPREFETCH_Run, 0, 32,
            "486 queue never switches to the recompiler"},
        {"486_prefetch", "normal", CPUKIND_486, 0x240000, COREPREFETCH_Run, 0, 32,
            "the same queue length installed again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Set(std::string("cputype=") + c.cputype);
        Set(std::string("core=") + c.core);
        // A queue left from an earlier run of the prefetch core.
        prefetch_queue.start = 0x10000;
        // The queue is marked valid before each row, so finding it empty afterwards proves that
        // this Apply cleared it. The last two rows both use a length of 32, which catches code
        // that skips the clearing when the length has not changed.
        prefetch_queue.valid = true;
        testing::internal::CaptureStdout();
        Apply();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(cpu_kind, c.kind);
        EXPECT_EQ(cpu_flag_mask, c.flag_mask);
        EXPECT_EQ(cpu_active_core, c.active);
        EXPECT_EQ(cpu_auto_switch & 1u, c.auto_switch_core);
        if (c.prefetch) {
            EXPECT_EQ(cpu_prefetch_size, c.prefetch);
            EXPECT_FALSE(prefetch_queue.valid) << "installing the core empties the queue";
        }
    }
    // The queue is global and was filled with a made-up start address. Emptying it here keeps it
    // from later tests even if a check above failed, since EXPECT does not stop the test.
    COREPREFETCH_Invalidate();
}

TEST_F(CpuModule, PrefetchNeedsTheNormalCore)
{
    // The "normal" and "auto" cores are accepted with a prefetch type, as CpuTypesAndCores shows;
    // these two must be refused.
    for (const char* core : {"simple", "dynamic"}) {
        SCOPED_TRACE(core);
        Set("cputype=386_prefetch");
        Set(std::string("core=") + core);
        // The exception passes straight through Apply, so the EXPECT_TRUE inside it is not
        // evaluated when the setting is refused.
        try {
            Apply();
            ADD_FAILURE() << "no fatal error";
        } catch (const FatalError& error) {
            EXPECT_NE(std::string(error.what())
                          .find("prefetch queue emulation requires the normal core setting."),
                std::string::npos)
                << error.what();
        }
    }
}

TEST_F(CpuModule, HotKeyArithmeticAndLogLines)
{
    struct Case {
        bool max_mode;
        int32_t start; // cycles, or the percentage in max mode
        int32_t step;  // cycleup or cycledown
        bool up;
        int32_t expected;
        const char* log;
    };
    // A step below 100 is a percentage and a step from 100 up is a plain count: 3000 with step 10
    // gives 3300, with step 500 it gives 3500. Going down divides, so 3600 with step 20 is 3600 /
    // 1.2 = 3000, and 3 becomes 2.5, cut to 2. Results below 1 are raised to 1, as for 300 - 500.
    // Max mode moves by 5 points between 1 and 105.
    const Case cases[] = {
        {false, 3000, 10, true, 3300, "CPU speed: fixed 3300 cycles.\n"},
        {false, 3000, 500, true, 3500, "CPU speed: fixed 3500 cycles.\n"},
        {false, 5, 10, true, 6, "CPU speed: fixed 6 cycles.\n"}, // 5.5 truncates to 5, +1
        {false, 15000, 100, true, 15100,
            "CPU speed: fixed 15100 cycles. If you need more than 20000, try core=dynamic in "
            "Quarvo's options.\n"},
        {false, 3, 20, false, 2, "CPU speed: fixed 2 cycles.\n"},
        {false, 1, 20, false, 1, "CPU speed: fixed 1 cycles.\n"},
        {false, 3000, 500, false, 2500, "CPU speed: fixed 2500 cycles.\n"},
        {false, 300, 500, false, 1, "CPU speed: fixed 1 cycles.\n"},
        {false, 3600, 20, false, 3000, "CPU speed: fixed 3000 cycles.\n"},
        {true, 100, 0, true, 105, "CPU speed: max 105 percent.\n"},
        {true, 105, 0, true, 105, "CPU speed: max 105 percent.\n"},
        {true, 80, 0, false, 75, "CPU speed: max 75 percent.\n"},
        {true, 75, 0, false, 70,
            "CPU speed: max 70 percent. If the game runs too fast, try a fixed cycles amount in "
            "Quarvo's options.\n"},
        {true, 5, 0, false, 1,
            "CPU speed: max 1 percent. If the game runs too fast, try a fixed cycles amount in "
            "Quarvo's options.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.log));
        cpu_max_mode = c.max_mode;
        // Max rows leave the cycle steps alone: the 20 from the last fixed row is still set, yet
        // 80 must go to 75.
        if (c.max_mode) {
            cpu_max_percent = c.start;
        } else {
            cpu_cycles_per_tick = c.start;
            cpu_cycle_up_step = cpu_cycle_down_step = c.step;
        }
        // Any non-zero number would do; it makes the clearing to 0 after a change of the fixed
        // count visible.
        cpu_tick_cycles_left = cpu_slice_cycles = 77;
        // The capture spans both the press and the release and is compared as a whole, so a second
        // line printed on release would fail the test.
        testing::internal::CaptureStdout();
        (c.up ? CPU_SpeedUpHandler : CPU_SlowDownHandler)(true);
        (c.up ? CPU_SpeedUpHandler : CPU_SlowDownHandler)(false); // release: nothing
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log);
        char speed[64];
        if (c.max_mode)
            snprintf(speed, sizeof(speed), "CPU speed: max %3d%% cycles,", c.expected);
        else
            snprintf(speed, sizeof(speed), "CPU speed: %8d cycles,", c.expected);
        EXPECT_NE(Caption().find(speed), std::string::npos) << Caption();
        if (c.max_mode) {
            EXPECT_EQ(cpu_max_percent, c.expected);
        } else {
            EXPECT_EQ(cpu_cycles_per_tick, c.expected);
            EXPECT_EQ(cpu_tick_cycles_left, 0);
            EXPECT_EQ(cpu_slice_cycles, 0);
        }
    }
}

TEST_F(CpuModule, PauseHalvesMaxModeCyclesDownTo200)
{
    struct Case {
        bool max_mode;
        int32_t cycles;
        int32_t expected;
    };
    // 10000 is halved to 5000, while 300 / 2 = 150 lies below the floor and becomes 200. A fixed
    // count stays as it is, although the paused flag is set in that case too.
    const Case cases[] = {{true, 10000, 5000}, {true, 300, 200}, {false, 10000, 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cycles);
        cpu_max_mode = c.max_mode;
        cpu_cycles_per_tick = c.cycles;
        CPU_PauseAutoCycles();
        EXPECT_EQ(cpu_cycles_per_tick, c.expected);
        EXPECT_TRUE(cpu_auto_paused);
        CPU_ResumeAutoCycles();
        EXPECT_FALSE(cpu_auto_paused);
    }
}

TEST_F(CpuModule, FirstStartResetsTheProcessorLaterStartsOnlyApply)
{
    // Ports, paging and 1 MB of memory are set up before CPU_Startup, which here performs a full
    // processor reset.
    IO_Initialize();
    PAGING_Initialize();
    MEM_Initialize(1);
    Set("cycles=fixed 4000");
    Set("cputype=386");
    for (auto& reg : guest_registers.gpr)
        reg.dword = 0xdeadbeef;
    // Registers and segments start with recognisable junk, so the zeros checked below can come
    // from nothing but the reset.
    segment_values[SEG_CS] = 0x1234;
    segment_bases[SEG_CS] = 0x12340;
    reg_eip = 0x5678;
    reg_flags = 0x8d7;
    cpu_state.idt_limit = 0;
    // This flag decides between a full reset and merely applying the settings. It outlives a test,
    // so it is cleared explicitly to get the first-start path.
    cpu_initialised = false;
    CPU_Startup(section);

    EXPECT_TRUE(cpu_initialised);
    ASSERT_NE(cpu_module, nullptr);
    EXPECT_EQ(reg_eax, 0u);
    EXPECT_EQ(reg_esp, 0u);
    EXPECT_EQ(segment_values[SEG_CS], 0);
    EXPECT_EQ(segment_bases[SEG_CS], 0u);
    EXPECT_EQ(reg_eip, 0u);
    // 0x202 is the reserved bit 1, which is set on every x86, plus the interrupt flag in bit 9.
    EXPECT_EQ(reg_flags, 0x202u);
    EXPECT_EQ(cpu_state.cr0, 0x10u);
    EXPECT_FALSE(cpu_state.protected_mode);
    EXPECT_EQ(cpu_state.idt_base, 0u);
    // The real-mode vector table has 256 entries of 4 bytes, so its last byte is at 1023.
    EXPECT_EQ(cpu_state.idt_limit, 1023u);
    EXPECT_EQ(cpu_state.debug_registers[6], 0xffff1ff0u);
    EXPECT_EQ(cpu_state.debug_registers[7], 0x400u);
    EXPECT_EQ(cpu_cycles_per_tick, 4000);
    EXPECT_EQ(cpu_kind, CPUKIND_386);

    // A change of a "cpu" setting while running: the changeable shut-down
    // deletes the module, the init function runs again and only applies.
    reg_eax = 0x1234;
    // Non-zero values again: a second reset would turn them back to 0, and cpu_initialised is
    // still true from the first start.
    reg_eip = 0x100;
    section->RunShutdowns(false);
    EXPECT_EQ(cpu_module, nullptr);
    Set("cycles=fixed 6000");
    CPU_Startup(section);
    EXPECT_NE(cpu_module, nullptr);
    EXPECT_EQ(cpu_cycles_per_tick, 6000);
    EXPECT_EQ(reg_eax, 0x1234u);
    EXPECT_EQ(reg_eip, 0x100u);
    // The module made by the second start is deleted while the section and the memory still exist;
    // TearDown does not do this.
    section->RunShutdowns(false);
    MEM_Shutdown();
}

} // namespace
