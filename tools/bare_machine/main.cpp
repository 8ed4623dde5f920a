// bare-machine: assembles the machine from the real section declarations, with
// a start function of its own that boots a raw image instead of the shell.
//
// Standard output carries only what the guest writes to port E9h; the log of
// the machine goes to standard error.
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/arguments.h"
#include "config/config_registry.h"
#include "config/fatal_error.h"
#include "config/section.h"
#include "config/string_util.h"
#include "config/termination.h"
#include "cores/full/corefull.h"
#include "frontend/console.h"
#include "frontend/mapper_events.h"
#include "machine/cpu/cpu_globals.h"
#include "machine/host_clock.h"
#include "machine/machine_startup.h"
#include "machine/main_loop.h"
#include "recompiler/dynrec_stats.h"
#include "sound/host_audio.h"
#include "tools/bare_machine/bare_machine.h"

namespace {

// Emulated time runs as fast as the host allows: a wait for the host clock
// costs nothing, so runs end as soon as the guest is done and results do not
// depend on how busy the host is.
class FreeRunningClock final : public HostClock {
public:
    explicit FreeRunningClock(HostClock& host)
        : m_host(host)
    {
    }
    uint32_t Ticks() override { return m_host.Ticks() + m_skipped_ms; }
    void Sleep(uint32_t ms) override { m_skipped_ms += ms; }
    HostLocalTime LocalTime() override { return m_host.LocalTime(); }

private:
    HostClock& m_host;
    uint32_t m_skipped_ms = 0;
};

BareMachineOptions options;
BareImage image;
int guest_output_fd = -1;

// "section.property=value" through the section's own line handler, exactly as
// a line of a configuration file. A value the property refuses has been
// logged with the property's own reason just before; on the command line it
// ends the run.
void ApplySetting(ConfigRegistry& registry, const std::string& setting)
{
    const size_t dot = setting.find('.');
    const std::string section_name = setting.substr(0, dot);
    const std::string line = setting.substr(dot + 1);
    Section* section = registry.FindSection(section_name);
    if (!section)
        throw BareMachineUsageError {"no section '" + section_name + "' (in '" + setting + "')"};
    std::string property_name = line.substr(0, line.find('='));
    UTIL_TrimString(property_name);
    auto* properties = dynamic_cast<Section_prop*>(section);
    if (properties && !properties->FindProperty(property_name))
        throw BareMachineUsageError {
            "section '" + section_name + "' has no property '" + property_name + "'"};
    if (!section->HandleLine(line))
        throw BareMachineUsageError {
            "'" + setting + "' is refused, for the reason logged above", false};
}

// Presses and releases a hot key, as its key would in the window.
void PressHotkey(const std::string& name)
{
    const std::string event_name = "hand_" + name;
    for (CHandlerEvent* event : MAPPER_HandlerEvents()) {
        if (event_name == event->Name()) {
            event->Engage(true);
            event->Disengage(true);
            return;
        }
    }
    throw BareMachineUsageError {"no hot key named '" + name + "'"};
}

void BareMachineStart(ConfigRegistry* /*registry*/)
{
    // The configuration offers no setting for the full core; the runner
    // installs it directly so guest images can be run on it too.
    if (options.core == "full")
        cpu_active_core = COREFULL_Run;
    const std::string path = options.image_path;
    BARE_Boot(options, std::move(image), guest_output_fd);
    for (const std::string& hotkey : options.hotkeys)
        PressHotkey(hotkey);
    CONSOLE_PrintLine("BARE: running %s image %s", options.kind == BootKind::Rom ? "ROM" : "floppy",
        path.c_str());
    const int64_t result = MACHINE_RunLoop();
    UTIL_FatalError("BARE: The run loop ended with %lld", static_cast<long long>(result));
}

int RunMachine(int argc, char** argv)
{
    ArgumentList arguments = ArgumentList::FromArgv(1, argv);
    ConfigRegistry registry(&arguments);
    config_registry = &registry;
    FreeRunningClock free_clock(HOST_Clock());
    if (!options.realtime)
        HOST_SetClock(&free_clock);

    int status = 0;
    try {
        MACHINE_RegisterSections();
        registry.SetStartFunction(BareMachineStart);
        // The free-running clock outpaces any audio device: no sound unless
        // asked for. Files, the environment and --set may still turn it on.
        ApplySetting(registry, "mixer.nosound=true");
        // The booted program finds the machine as BOOT leaves it: no XMS, EMS
        // or upper memory of the DOS kernel's has claimed extended memory, so
        // int 15h AH=88h answers what the CMOS setup holds.
        for (const char* setting : {"dos.xms=false", "dos.ems=false", "dos.umb=false"})
            ApplySetting(registry, setting);
        for (const std::string& conf : options.conf_files) {
            if (!registry.ReadConfigFile(conf))
                throw BareMachineUsageError {"cannot read configuration file '" + conf + "'"};
        }
        // As for quarvo: the environment overrides the files; the command line
        // comes last.
        registry.ApplyEnvironment(environ);
        // The prefetch core is the normal core under a prefetch CPU type: the
        // 80386's queue unless --set chooses the other one.
        const bool prefetch = options.core == "prefetch";
        if (prefetch)
            ApplySetting(registry, "cpu.cputype=386_prefetch");
        for (const std::string& setting : options.settings)
            ApplySetting(registry, setting);
        if (!options.cycles.empty())
            ApplySetting(registry, "cpu.cycles=" + options.cycles);
        // The full core is installed over the normal core's setting: under
        // "auto" the first protected-mode entry would switch to the dynamic
        // core.
        if (prefetch || options.core == "full")
            ApplySetting(registry, "cpu.core=normal");
        else if (!options.core.empty())
            ApplySetting(registry, "cpu.core=" + options.core);
        if (!options.midi_record_path.empty() && !BARE_RecordMidi(options.midi_record_path))
            throw BareMachineUsageError {
                "cannot create the MIDI record '" + options.midi_record_path + "'", false};
        registry.InitAll();
        registry.RunStartFunction();
    } catch (const BareMachineExit& exit) {
        status = exit.status;
    } catch (const QuitRequest&) {
        // A termination signal, turned into the quit request: an orderly end.
        status = 0;
    } catch (const BareMachineUsageError& error) {
        std::fprintf(stderr, "bare-machine: %s\n%s", error.message.c_str(),
            error.show_usage ? BARE_UsageText() : "");
        status = BARE_EXIT_USAGE;
    } catch (const FatalError& error) {
        CONSOLE_PrintLine("Exit to error: %s", error.Text().c_str());
        status = BARE_EXIT_MACHINE_ERROR;
    }

    if (!options.screenshot_path.empty()) {
        const std::string problem = BARE_WriteScreenshot(options.screenshot_path);
        if (!problem.empty()) {
            std::fprintf(stderr, "bare-machine: no screenshot: %s\n", problem.c_str());
            if (status == 0)
                status = BARE_EXIT_MACHINE_ERROR;
        }
    }

    if (options.dynrec_stats)
        DYNREC_PrintStats();

    // Taken apart outside the unwinding: the harness first, since it holds
    // ports and a callback slot of the machine.
    try {
        BARE_Shutdown();
        registry.Destroy();
    } catch (const FatalError& error) {
        CONSOLE_PrintLine("Exit to error: %s", error.Text().c_str());
        if (status == 0)
            status = BARE_EXIT_MACHINE_ERROR;
    }
    // The mixer outlives the machine; its device goes last (the disk driver's
    // file is complete then).
    MIXER_CloseHostAudio();
    config_registry = nullptr;
    HOST_SetClock(nullptr);
    HOST_LogTerminationDone();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    HOST_InstallTerminationHandlers();
    CONSOLE_EndOnUncaughtException(BARE_EXIT_MACHINE_ERROR);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    for (const std::string& arg : arguments) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(BARE_UsageText(), stdout);
            return 0;
        }
    }
    try {
        options = BARE_ParseOptions(arguments);
        image = BARE_OpenImage(options);
    } catch (const BareMachineUsageError& error) {
        std::fprintf(stderr, "bare-machine: %s\n%s", error.message.c_str(), BARE_UsageText());
        return BARE_EXIT_USAGE;
    }

    // Standard output is the guest's; everything the machine logs goes to
    // standard error.
    std::fflush(stdout);
    guest_output_fd = dup(STDOUT_FILENO);
    if (guest_output_fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("bare-machine: standard output");
        return BARE_EXIT_MACHINE_ERROR;
    }
    const int status = RunMachine(argc, argv);
    close(guest_output_fd);
    image = BareImage();
    return status;
}
