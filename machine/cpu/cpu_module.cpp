// machine/cpu/cpu_module.cpp -- the CPU module: the "cpu" section's settings
// (cycles, hot-key steps, core, CPU type), the one-time processor reset, the
// speed hot keys and the pause hooks of the automatic cycle adjustment.
#include "machine/cpu/cpu_module.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/arguments.h"
#include "config/fatal_error.h"
#include "config/property.h"
#include "config/string_util.h"
#include "cores/full/corefull.h"
#include "cores/normal/corenormal.h"
#include "cores/prefetch/coreprefetch.h"
#include "cores/prefetch/queue.h"
#include "cores/simple/coresimple.h"
#include "frontend/console.h"
#include "frontend/host_hooks.h"
#include "machine/cpu/control_registers.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/far_transfers.h"
#include "machine/cpu/fpu_state.h"
#include "machine/cpu/lazyflags.h"
#include "machine/cpu/registers.h"
#include "machine/main_loop.h"
#include "recompiler/dynrec.h"

// Non-owning view of the object held by cpu_module_owner; null before the first CPU_Startup and
// again after CPU_DestroyModule.
CPU* cpu_module = nullptr;
// Stays true once set, even across CPU_DestroyModule. That is what makes a later CPU_Startup apply
// settings without resetting the guest's registers.
bool cpu_initialised = false;

namespace {

constexpr int32_t DEFAULT_CYCLES = 3000;
constexpr int32_t DEFAULT_CYCLE_UP_STEP = 500;
constexpr int32_t DEFAULT_CYCLE_DOWN_STEP = 20;
// Upper bound for both a "%" word in the settings and the speed-up hot key.
constexpr int32_t MAX_PERCENT = 105;

std::unique_ptr<CPU> cpu_module_owner;

// A leading signed decimal integer; text that does not start with one is 0.
// Values beyond the 32-bit range are clamped.
int32_t LeadingInt(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t value = 0;
    // Capping at 2^31 on every digit keeps long digit strings from overflowing. The cap is one
    // above INT32_MAX so that "-2147483648" still reaches INT32_MIN, while the positive case is
    // cut to INT32_MAX by the clamp below.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(INT32_MAX) + 1);
    if (negative)
        value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// "80%": a word whose first '%' is its last character.
bool IsPercentWord(const std::string& word, int32_t& percent)
{
    const size_t at = word.find('%');
    if (at == std::string::npos || at + 1 != word.size())
        return false;
    // A bare "%" gives 0 here and still counts as a percent word; ReadMaxModeWords then ignores it
    // as out of range.
    percent = LeadingInt(word.substr(0, at));
    return true;
}

std::vector<std::string> SplitWords(const std::string& text)
{
    const ArgumentList words = ArgumentList::FromCommandTail("", text);
    std::vector<std::string> out;
    std::string word;
    for (size_t n = 1; words.GetArgument(n, word); ++n)
        out.push_back(word);
    return out;
}

// Percentage and "limit" words of "max" and "auto"; other words go to `other`.
template <typename OtherWord>
void ReadMaxModeWords(const std::vector<std::string>& words, OtherWord other)
{
    // "80% limit 20000" sets the percentage to 80 and the limit to 20000. Values out of range are
    // skipped and leave the earlier setting in place.
    for (size_t i = 0; i < words.size(); ++i) {
        int32_t percent = 0;
        if (IsPercentWord(words[i], percent)) {
            if (percent >= 1 && percent <= MAX_PERCENT)
                cpu_max_percent = percent;
        } else if (UTIL_EqualsIgnoreCase(words[i], "limit")) {
            if (i + 1 < words.size()) {
                // The word after "limit" is consumed whatever it holds, so it is neither read as a
                // percentage nor passed to `other`. A "limit" with nothing after it has no effect.
                const int32_t limit = LeadingInt(words[++i]);
                if (limit > 0)
                    cpu_cycles_limit = limit;
            }
        } else {
            other(words[i]);
        }
    }
}

// Sets the cycle count and whether max mode is on. It may leave a count of zero or below, which
// ApplySection replaces with the default, so the count must not be used before that check.
void ApplyCycles(const Section_prop& section)
{
    Prop_multival_remain* cycles = section.ReadMultiValueRemainder("cycles");
    std::string type;
    std::string parameters;
    if (cycles) {
        type = cycles->SubSection()->ReadString("type");
        parameters = cycles->SubSection()->ReadString("parameters");
    }
    const std::vector<std::string> words = SplitWords(parameters);
    std::string kind = type;
    UTIL_LowerString(kind);
    if (kind == "max") {
        cpu_cycles_per_tick = 0; // the default below gives the starting count
        cpu_max_percent = 100;
        cpu_max_mode = true;
        cpu_cycles_limit = -1;
        ReadMaxModeWords(words, [](const std::string&) {});
    } else if (kind == "auto") {
        // "auto" starts with a fixed count and only requests max mode through bit 1. For "auto
        // 5000 80%" the machine runs 5000 cycles per tick at first, and 80 is kept for the later
        // switch.
        cpu_auto_switch |= 2;
        cpu_cycles_per_tick = cpu_saved_cycles_per_tick = DEFAULT_CYCLES;
        cpu_max_percent = 100;
        ReadMaxModeWords(words, [](const std::string& word) {
            const int32_t value = LeadingInt(word);
            if (value > 0)
                cpu_cycles_per_tick = cpu_saved_cycles_per_tick = value;
        });
        cpu_max_mode = false;
    } else if (kind == "fixed") {
        cpu_cycles_per_tick = words.empty() ? 0 : LeadingInt(words[0]);
        cpu_max_mode = false;
    } else {
        // Any other type is read as a plain number, so "5000" alone sets 5000 cycles. Text without
        // a leading number gives 0 and keeps the count in force.
        const int32_t value = LeadingInt(type);
        if (value != 0)
            cpu_cycles_per_tick = value;
        cpu_max_mode = false;
    }
}

// Set by the first CPU_ResetAfterShutdown, so a guest that shuts down repeatedly prints a single
// line.
bool shutdown_logged = false;

// Picks the run function and hands the lower-case name back through `core`, because ApplyCpuType
// needs it to decide whether prefetch emulation is possible. An unknown name gets the normal core.
void ApplyCore(const Section_prop& section, std::string& core)
{
    core = section.ReadString("core");
    UTIL_LowerString(core);
    if (core == "simple") {
        cpu_active_core = CORESIMPLE_Run;
    } else if (core == "full") {
        cpu_active_core = COREFULL_Run;
    } else if (core == "auto") {
        cpu_active_core = CORENORMAL_Run;
        // Bit 0 only requests the recompiler; the guest starts on the normal core.
        cpu_auto_switch |= 1;
    } else if (core == "dynamic") {
        cpu_active_core = DYNREC_Run;
    } else {
        cpu_active_core = CORENORMAL_Run;
    }
    if (core == "dynamic")
        DYNREC_CacheInit(true);
}

struct CpuTypeEntry {
    const char* name;
    CpuKind kind;
    uint32_t flag_mask;
    uint32_t prefetch_size; // 0: no prefetch queue emulation
};

// Writable EFLAGS bits: AC (bit 18) exists from the 486 on and ID (bit 21)
// marks a CPU with CPUID (Intel SDM vol. 1, 3.4.3).
constexpr uint32_t FLAGS_AC_ID = 0x240000;
constexpr CpuTypeEntry CPU_TYPES[] = {
    {"auto", CPUKIND_AUTO, FLAGS_AC_ID, 0},
    {"386", CPUKIND_386, 0, 0},
    {"386_slow", CPUKIND_386_SLOW, 0, 0},
    {"486_slow", CPUKIND_486, FLAGS_AC_ID, 0},
    {"pentium_slow", CPUKIND_PENTIUM_SLOW, FLAGS_AC_ID, 0},
    {"386_prefetch", CPUKIND_386, 0, 16},
    {"486_prefetch", CPUKIND_486, FLAGS_AC_ID, 32},
};

// Must run after ApplyCore: a prefetch type replaces the core chosen there and withdraws its
// request for the recompiler.
void ApplyCpuType(const Section_prop& section, const std::string& core)
{
    std::string type = section.ReadString("cputype");
    UTIL_LowerString(type);
    // A name that matches no entry keeps this one, "auto".
    const CpuTypeEntry* entry = &CPU_TYPES[0];
    for (const CpuTypeEntry& candidate : CPU_TYPES) {
        if (type == candidate.name)
            entry = &candidate;
    }
    cpu_kind = entry->kind;
    cpu_flag_mask = entry->flag_mask;
    if (!entry->prefetch_size)
        return;
    if (core != "normal" && core != "auto")
        UTIL_FatalError("prefetch queue emulation requires the normal core setting.");
    // Without this, the pending switch to the recompiler could later replace the prefetch core.
    if (core == "auto")
        cpu_auto_switch &= ~1u;
    cpu_prefetch_size = entry->prefetch_size;
    // Worked through for the two prefetch types: 0x35 is below CPUKIND_486_EARLY and gives 0,
    // while 0x45 is above 0x44 and gives both AC and ID.
    cpu_flag_mask = cpu_kind > 0x44 ? FLAGS_AC_ID : (cpu_kind < CPUKIND_486_EARLY ? 0 : 0x40000);
    cpu_active_core = COREPREFETCH_Run;
    // A queue filled under another size, or before the core was last left, is
    // not carried into the new setting.
    COREPREFETCH_Invalidate();
}

void UpdateCaption()
{
    // The same caption argument carries a percentage in max mode and a cycle count otherwise.
    GFX_UpdateWindowCaption(cpu_max_mode ? cpu_max_percent : cpu_cycles_per_tick, -1, false);
}

int32_t ClampToInt(double value)
{
    // The clamp has to come before the cast, since converting a double outside the int32_t range
    // is undefined behaviour in C++.
    return static_cast<int32_t>(
        std::clamp(std::trunc(value), double(INT32_MIN), double(INT32_MAX)));
}

} // namespace

CPU::CPU(Section* section)
    : Module_base(section)
{
}

CPU::~CPU() = default;

bool CPU::ApplySection(Section* section)
{
    const auto& props = *static_cast<Section_prop*>(section);
    // Cleared first because ApplyCycles and ApplyCore only OR their bits in; a bit left from the
    // previous settings would otherwise survive.
    cpu_auto_switch = 0;
    // Cores count this down, so zero leaves the running slice no cycles under the old settings.
    cpu_slice_cycles = 0;
    cpu_auto_paused = false;

    ApplyCycles(props);
    cpu_cycle_up_step = props.ReadInt("cycleup");
    cpu_cycle_down_step = props.ReadInt("cycledown");
    std::string core;
    ApplyCore(props, core);
    ApplyCpuType(props, core);

    // Catches the 0 that "max" and an empty "fixed" leave behind, as well as negative numbers such
    // as "fixed -5".
    if (cpu_cycles_per_tick < 1)
        cpu_cycles_per_tick = DEFAULT_CYCLES;
    if (cpu_cycle_up_step < 1)
        cpu_cycle_up_step = DEFAULT_CYCLE_UP_STEP;
    if (cpu_cycle_down_step < 1)
        cpu_cycle_down_step = DEFAULT_CYCLE_DOWN_STEP;
    UpdateCaption();
    return true;
}

void CPU_ResetState()
{
    for (auto& reg : guest_registers.gpr)
        reg.dword = 0;
    reg_eip = 0;
    for (int i = 0; i < 6; ++i) {
        segment_values[i] = 0;
        segment_bases[i] = 0;
    }
    reg_flags = 0;
    // Dropped rather than materialized: flag results of instructions run before the reset must not
    // reach the cleared register.
    LAZYFLAGS_Discard();
    // Interrupts start enabled here, and bit 1 of EFLAGS is the reserved bit that reads as one.
    // CPU_ResetProcessor merges again to turn IF off.
    CPU_MergeFlags(FLAGBIT_IF | 0x2, FLAGMASK_ALL);
    cpu_state.direction = 1;
    // Store CR0 from a value that differs in every bit, so the store takes
    // full effect: real mode, paging off, ET set.
    cpu_state.cr0 = 0xffffffff;
    CPU_StoreControlRegister(0, 0);
    cpu_state.code_big = false;
    CPU_SetStackSize(false);
    cpu_state.trap_skip = false;
    cpu_state.idt_base = 0;
    cpu_state.idt_limit = 1023; // the real-mode interrupt vector table
    // Covers indexes 0 to 6 only; DR6 and DR7 get their own reset values below.
    for (int i = 0; i < 7; ++i) {
        cpu_state.debug_registers[i] = 0;
        cpu_state.test_registers[i] = 0;
    }
    // DR6 reserved bits read as ones; bit 12 reads as one before the Pentium
    // (Intel SDM vol. 3, 17.2.3). DR7 bit 10 is reserved and set.
    cpu_state.debug_registers[6] = cpu_kind == CPUKIND_PENTIUM_SLOW ? 0xffff0ff0 : 0xffff1ff0;
    cpu_state.debug_registers[7] = 0x400;
}

void CPU_ResetAfterShutdown()
{
    if (!shutdown_logged) {
        shutdown_logged = true;
        CONSOLE_PrintLine("CPU: shutdown (a fault while delivering a double fault); "
                          "the processor is reset");
    }
    CPU_ResetProcessor();
}

void CPU_ResetProcessor()
{
    CPU_ResetState();
    // Takes back the IF that CPU_ResetState turned on, so the processor restarts with interrupts
    // off.
    CPU_MergeFlags(0x2, FLAGMASK_ALL);
    CPU_SetCpl(0);
    cpu_state.gdt_base = 0;
    cpu_state.gdt_limit = 0xFFFF;
    cpu_state.ldt_base = cpu_state.ldt_limit = cpu_state.ldt_selector = 0;
    cpu_task_register = TaskRegister {};
    CPU_LoadRealModeCodeSegment(0xF000);
    // Set after the code segment. With F000 as the segment, the first instruction is fetched at
    // 0xF0000 + 0xFFF0 = 0xFFFF0.
    reg_eip = 0xFFF0;
    FPU_Reset();
}

void CPU_Startup(Section* section)
{
    auto module = std::make_unique<CPU>(section);
    if (cpu_initialised) {
        // On later runs only the settings change; registers, descriptor tables and hot keys stay
        // as they are, so the guest carries on.
        module->ApplySection(section);
    } else {
        cpu_initialised = true;
        // The reset and the core initialisation come before ApplySection, which selects one of
        // these cores and may set up the recompiler's cache.
        CPU_ResetState();
        CORENORMAL_Init();
        CORESIMPLE_Init();
        COREFULL_Init();
        DYNREC_Init();
        MAPPER_RegisterHotkey(CPU_SlowDownHandler, HK_F11, MAPPER_MOD1, "cycledown", "Dec Cycles");
        MAPPER_RegisterHotkey(CPU_SpeedUpHandler, HK_F12, MAPPER_MOD1, "cycleup", "Inc Cycles");
        module->ApplySection(section);
        CPU_JumpFar(false, 0, 0, reg_eip);
    }
    // Assigning the owner deletes any previous module, so cpu_module must be refreshed right after
    // it.
    cpu_module_owner = std::move(module);
    cpu_module = cpu_module_owner.get();
    section->RegisterShutdown(CPU_DestroyModule, true);
}

// Releases the recompiler's cache and the module object but leaves guest state alone, so a
// following CPU_Startup can continue the same machine.
void CPU_DestroyModule(Section* /*section*/)
{
    DYNREC_CacheClose();
    cpu_module_owner.reset();
    cpu_module = nullptr;
}

void CPU_SpeedUpHandler(bool pressed)
{
    if (!pressed)
        return;
    if (cpu_max_mode) {
        cpu_max_percent = std::min(cpu_max_percent + 5, MAX_PERCENT);
        CONSOLE_PrintLine("CPU speed: max %d percent.", cpu_max_percent);
        GFX_UpdateWindowCaption(cpu_max_percent, -1, false);
        return;
    }
    const int32_t old_cycles = cpu_cycles_per_tick;
    const int32_t step = cpu_cycle_up_step;
    int32_t cycles;
    // A step of 100 or more is a number of cycles, a smaller one a percentage. From 3000, a step
    // of 500 gives 3500 and a step of 50 gives 3000 * 1.5 = 4500.
    if (step >= 100)
        cycles = ClampToInt(double(old_cycles) + step);
    else
        cycles = ClampToInt(
            old_cycles * (1.0 + static_cast<double>(static_cast<float>(step)) / 100.0));
    // Truncation can swallow a small percentage: 3 cycles with a step of 20 give 3.6, cut back to
    // 3. The extra cycle keeps the key effective, except at INT32_MAX, where it would overflow.
    if (cycles == old_cycles && cycles < INT32_MAX)
        ++cycles;
    cpu_cycles_per_tick = cycles;
    // Drops what is left of the old budget, both the part not yet handed out and the running
    // slice, so that the old count is not run to its end.
    cpu_tick_cycles_left = 0;
    cpu_slice_cycles = 0;
    if (cycles < 15001)
        CONSOLE_PrintLine("CPU speed: fixed %d cycles.", cycles);
    else
        CONSOLE_PrintLine("CPU speed: fixed %d cycles. If you need more than 20000, try "
                          "core=dynamic in Quarvo's options.",
            cycles);
    GFX_UpdateWindowCaption(cycles, -1, false);
}

void CPU_SlowDownHandler(bool pressed)
{
    if (!pressed)
        return;
    if (cpu_max_mode) {
        cpu_max_percent = std::max(cpu_max_percent - 5, 1);
        if (cpu_max_percent > 70)
            CONSOLE_PrintLine("CPU speed: max %d percent.", cpu_max_percent);
        else
            CONSOLE_PrintLine("CPU speed: max %d percent. If the game runs too fast, try a fixed "
                              "cycles amount in Quarvo's options.",
                cpu_max_percent);
        GFX_UpdateWindowCaption(cpu_max_percent, -1, false);
        return;
    }
    const int32_t step = cpu_cycle_down_step;
    int32_t cycles;
    // Steps are read as in CPU_SpeedUpHandler, but a percentage divides, so equal steps undo each
    // other: 4500 / 1.5 = 3000. The default step of 20 takes 3000 down to 2500.
    if (step >= 100)
        cycles = ClampToInt(double(cpu_cycles_per_tick) - step);
    else
        cycles = ClampToInt(
            cpu_cycles_per_tick / (1.0 + static_cast<double>(static_cast<float>(step)) / 100.0));
    // A fixed step can pass zero (300 - 500 = -200) and a percentage can truncate to it (1 / 1.2);
    // the count must stay at least 1.
    if (cycles <= 0)
        cycles = 1;
    cpu_cycles_per_tick = cycles;
    cpu_tick_cycles_left = 0;
    cpu_slice_cycles = 0;
    CONSOLE_PrintLine("CPU speed: fixed %d cycles.", cycles);
    GFX_UpdateWindowCaption(cycles, -1, false);
}

void CPU_PauseAutoCycles()
{
    // Only max mode gives up speed: 3000 becomes 1500, while 300 stops at the floor of 200. A
    // fixed count is the user's choice and stays.
    if (cpu_max_mode)
        cpu_cycles_per_tick = std::max(cpu_cycles_per_tick / 2, 200);
    cpu_auto_paused = true;
}

void CPU_ResumeAutoCycles()
{
    // Only the flag is cleared; the count halved by CPU_PauseAutoCycles is not restored here.
    cpu_auto_paused = false;
}

void CPU_ClearAutoCyclesCounters()
{
    // The three counters describe the same stretch of running time and must be cleared together,
    // or old host time would be weighed against new ticks.
    cpu_io_delay_cycles = 0;
    machine_ticks_granted = 0;
    machine_host_ms_spent = 0;
}
