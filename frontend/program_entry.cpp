// Program entry and start-up, in the order the program has always used: the
// switches that end the program, the log, SDL and the launcher, the
// configuration files and environment, every section, the machine's run, and
// one orderly shut-down for every way the run ends.
#include "frontend/program_entry.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <SDL.h>

#include "config/arguments.h"
#include "config/fatal_error.h"
#include "config/host_paths.h"
#include "config/section.h"
#include "config/termination.h"
#include "frontend/console.h"
#include "frontend/event_pump.h"
#include "frontend/gfx_state.h"
#include "frontend/host_joystick.h"
#include "frontend/launcher.h"
#include "frontend/mapper.h"
#include "frontend/sdl_section.h"
#include "frontend/warning_screen.h"
#include "machine/host_clock.h"
#include "machine/machine_startup.h"

namespace {

StartFunction start_override = nullptr;

constexpr uint32_t WAIT_ON_ERROR_MS = 5000;

// Whether the file opens for reading; without waiting, should the name be a
// FIFO nobody writes to.
bool CanOpen(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

std::string UserConfigPath(bool create_folder)
{
    std::string path;
    if (create_folder)
        HOST_CreateConfigDir(path);
    else
        HOST_GetConfigDir(path);
    std::string name;
    HOST_GetConfigFileName(name);
    return path + name;
}

// The per-user file, written with the defaults when it cannot be opened.
std::string EnsureUserConfig(ConfigRegistry& registry, const char* failure_format)
{
    const std::string path = UserConfigPath(true);
    if (!CanOpen(path) && !registry.WriteConfigFile(path)) {
        std::printf(failure_format, path.c_str());
        std::fflush(stdout);
        std::exit(1);
    }
    return path;
}

[[noreturn]] void EditConfig(ConfigRegistry& registry, ArgumentList& arguments)
{
    const std::string path = EnsureUserConfig(registry, "tried creating %s. but failed.\n");
    std::string editor;
    while (arguments.GetStringAfter("-editconf", editor, true)) {
        std::fflush(nullptr);
        execlp(editor.c_str(), editor.c_str(), path.c_str(), static_cast<char*>(nullptr));
    }
    std::printf("can't find editor(s) specified at the command line.\n");
    std::fflush(stdout);
    std::exit(1);
}

[[noreturn]] void OpenCaptures(ConfigRegistry& registry, const std::string& program)
{
    Section* main_section = registry.FindSection("quarvo");
    const std::string captures
        = main_section ? main_section->ValueText("captures") : std::string("PROP_NOT_EXIST");
    if (captures == "PROP_NOT_EXIST") {
        std::printf("Config system messed up.\n");
        std::fflush(stdout);
        std::exit(1);
    }
    std::string folder;
    HOST_CreateConfigDir(folder);
    folder += captures;
    HOST_MakeDir(folder);
    struct stat info { };
    if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fflush(nullptr);
        execlp(program.c_str(), program.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        std::printf("can't find filemanager %s\n", program.c_str());
    } else {
        std::printf("%s doesn't exists or isn't a directory.\n", folder.c_str());
    }
    std::fflush(stdout);
    std::exit(1);
}

void WarnAboutLocalConfig(const char* warning)
{
    if (CanOpen("quarvo.conf"))
        GFX_ShowWarningScreen(warning);
}

// The log goes to "stdout.txt" and "stderr.txt" in the current folder. There
// is no console window to make on this host otherwise: the log stays on the
// standard output the program was given.
void SetUpLogConsole(ArgumentList& arguments)
{
    if (!arguments.HasSwitch("-noconsole"))
        return;
    if (!std::freopen("stdout.txt", "w", stdout))
        gfx_state.console_output_lost = true;
    std::freopen("stderr.txt", "w", stderr);
    if (!gfx_state.console_output_lost)
        std::setvbuf(stdout, nullptr, _IOLBF, 512);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void PrintVersionBanner()
{
    std::printf("Quarvo version SVN, copyright 2026 the Quarvo developers.\n"
                "Written by the Quarvo developers.\n\n"
                "This program is free software: you may redistribute it and/or modify it\n"
                "under the terms of the GNU General Public License, version 2 or later.\n");
    std::fflush(stdout);
}

bool EnvironmentSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// Without a display SDL 1.2 falls back to a text-art driver on the terminal
// (aalib, libcaca) and takes it over; the user is better told what to set. An
// empty SDL_VIDEODRIVER counts as unset, and is taken away so that SDL does
// not look for a driver of that name.
void RequireDisplay()
{
    if (!EnvironmentSet("SDL_VIDEODRIVER"))
        unsetenv("SDL_VIDEODRIVER");
    if (EnvironmentSet("SDL_VIDEODRIVER") || EnvironmentSet("DISPLAY")
        || EnvironmentSet("WAYLAND_DISPLAY"))
        return;
    std::fprintf(
        stderr, "no display: set DISPLAY, or SDL_VIDEODRIVER=dummy to run without a window\n");
    std::fflush(nullptr);
    std::exit(1);
}

void StartSdl()
{
    RequireDisplay();
    setenv("SDL_DISABLE_LOCK_KEYS", "1", 1);
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_CDROM
            | SDL_INIT_NOPARACHUTE)
        < 0)
        UTIL_FatalError("Can't init SDL %s", SDL_GetError());
    gfx_state.sdl_started = true;
    TALU_EnsureInitialised();
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) < 0)
        CONSOLE_PrintLine("Failed to init joystick support");
    // Whatever driver SDL picked (or SDL_VIDEODRIVER names) is kept: this host
    // has no "directx"/"windib" pair to choose between.
    gfx_state.windib_driver = false;
    gfx_state.left_alt_state = SDL_KEYUP;
    gfx_state.right_alt_state = SDL_KEYUP;
    gfx_state.joystick_count = HOST_Joysticks().Count();
}

void GenerateDefaultConfig(ConfigRegistry& registry, bool& read_any, bool report_failure)
{
    const std::string path = UserConfigPath(true);
    if (registry.WriteConfigFile(path)) {
        CONSOLE_PrintLine(
            "CONFIG: Generating default configuration.\nWriting it to %s", path.c_str());
        if (registry.ReadConfigFile(path))
            read_any = true;
    } else if (report_failure) {
        CONSOLE_PrintLine("CONFIG: Using default settings. Create a configfile to change them");
    }
}

// -userconf, each -conf, then "quarvo.conf" here, then the per-user file,
// which is written with the defaults when nothing was found anywhere.
void ReadConfigFiles(ConfigRegistry& registry, ArgumentList& arguments)
{
    std::string config_dir;
    HOST_GetConfigDir(config_dir);
    const std::string user_file = UserConfigPath(false);
    bool read_any = false;
    if (arguments.HasSwitch("-userconf", true)) {
        read_any = registry.ReadConfigFile(user_file);
        if (!read_any)
            GenerateDefaultConfig(registry, read_any, false);
    }
    std::string conf;
    while (arguments.GetStringAfter("-conf", conf, true)) {
        HOST_QuitOnTermination();
        if (registry.ReadConfigFile(conf) || registry.ReadConfigFile(config_dir + conf))
            read_any = true;
    }
    if (!read_any)
        read_any = registry.ReadConfigFile("quarvo.conf");
    if (!read_any)
        read_any = registry.ReadConfigFile(user_file);
    if (!read_any)
        GenerateDefaultConfig(registry, read_any, true);
}

void DeclareSectionsAndEndingSwitches(ConfigRegistry& registry, ArgumentList& arguments)
{
    // The sections, "sdl" first so that it starts first and goes last.
    GUI_AddSdlSection();
    MACHINE_RegisterSections();
    if (start_override)
        registry.SetStartFunction(start_override);

    // The switches that end the program at once, the first one present winning.
    if (arguments.HasSwitch("-editconf"))
        EditConfig(registry, arguments);
    std::string file_manager;
    if (arguments.GetStringAfter("-opencaptures", file_manager, true))
        OpenCaptures(registry, file_manager);
    if (arguments.HasSwitch("-eraseconf") || arguments.HasSwitch("-resetconf")) {
        HOST_EraseConfigFile();
        std::exit(0);
    }
    if (arguments.HasSwitch("-erasemapper") || arguments.HasSwitch("-resetmapper")) {
        HOST_EraseMapperFile();
        std::exit(0);
    }
}

} // namespace

void FRONTEND_SetStartFunction(StartFunction function)
{
    start_override = function;
}

void HOST_EraseConfigFile()
{
    WarnAboutLocalConfig("Warning: quarvo.conf exists in current working directory.\n"
                         "This will override the configuration file at runtime.\n");
    // Ended while the warning showed: nothing is erased.
    if (HOST_TakeTermination())
        return;
    const std::string path = UserConfigPath(false);
    if (CanOpen(path))
        unlink(path.c_str());
}

void HOST_EraseMapperFile()
{
    WarnAboutLocalConfig("Warning: quarvo.conf exists in current working directory.\n"
                         "Keymapping might not be properly reset.\n"
                         "Please reset configuration as well and delete the quarvo.conf.\n");
    if (HOST_TakeTermination())
        return;
    std::string path;
    HOST_GetConfigDir(path);
    path += "mapper-SVN.map";
    if (CanOpen(path))
        unlink(path.c_str());
}

int FRONTEND_Main(int argc, char** argv)
{
    std::vector<std::string> original_argv(argv, argv + argc);
    GFX_SetStartupArguments(original_argv);

    // From here on SIGTERM, SIGHUP and SIGINT end the run in order, whatever
    // phase it is in.
    HOST_InstallTerminationHandlers();
    CONSOLE_EndOnUncaughtException(1);
    ArgumentList arguments = ArgumentList::FromArgv(argc, argv);
    // Asked now: the shell's start-up takes the switch off the list.
    const bool ends_by_itself = arguments.HasSwitch("-exit");
    ConfigRegistry registry(&arguments);
    config_registry = &registry;

    std::string fatal_text;
    bool failed = false;
    bool returned_early = false;
    try {
        DeclareSectionsAndEndingSwitches(registry, arguments);

        // The log, then the switches that only print.
        SetUpLogConsole(arguments);
        if (arguments.HasSwitch("-version") || arguments.HasSwitch("--version")) {
            PrintVersionBanner();
            returned_early = true;
        } else {
            if (arguments.HasSwitch("-printconf")) {
                const std::string path
                    = EnsureUserConfig(registry, "tried creating %s. but failed");
                std::printf("%s\n", path.c_str());
                std::fflush(stdout);
                std::exit(0);
            }

            // The log's first lines, SDL, the launcher, the joysticks.
            CONSOLE_PrintLine("Quarvo version %s", "SVN");
            CONSOLE_PrintLine("Copyright 2026 the Quarvo developers, published under GNU GPL.");
            CONSOLE_PrintLine("---");
            StartSdl();

            // Configuration files, environment overrides, every section.
            HOST_QuitOnTermination();
            ReadConfigFiles(registry, arguments);
            registry.ApplyEnvironment(environ);
            registry.InitAll();

            // Full screen, the mapper, the machine.
            auto* sdl = static_cast<Section_prop*>(registry.FindSection("sdl"));
            const bool want_fullscreen
                = arguments.HasSwitch("-fullscreen") || (sdl && sdl->ReadBool("fullscreen"));
            if (want_fullscreen && !gfx_state.fullscreen)
                GFX_ToggleFullscreen();
            MAPPER_PrepareBindings();
            if (arguments.HasSwitch("-startmapper"))
                MAPPER_RunEditor();
            HOST_QuitOnTermination();
            registry.RunStartFunction();
        }
    } catch (const FatalError& error) {
        fatal_text = error.Text();
        failed = true;
    } catch (const QuitRequest&) {
        // The value of a quit request is not looked at: the same orderly end.
    } catch (...) {
        // Anything else that unwound this far ends the run the same way.
    }

    // Taken apart outside the handlers, so no shut-down function runs while an
    // exception is in flight (each section logs a shut-down's fatal error and
    // goes on).
    registry.Destroy();
    config_registry = nullptr;

    if (failed) {
        GFX_GuardStickyKeys(true);
        CONSOLE_PrintLine("Exit to error: %s", fatal_text.c_str());
        std::fflush(nullptr);
        // "waitonerror" was read by the "sdl" section's start-up; an error
        // before that ends without the wait. The wait keeps the message on the
        // screen, so a run with no window to show it in, or one that was told
        // to end by itself (-exit), does not wait.
        const bool shown = talu_state.window_open && !ends_by_itself;
        if (gfx_state.wait_on_error && shown && !HOST_SleepUnlessTerminated(WAIT_ON_ERROR_MS))
            HOST_TakeTermination();
    }
    if (!returned_early) {
        GFX_GuardStickyKeys(true);
        // Taken apart here rather than by static destructors, which run in
        // no fixed order across files, and while SDL still runs, so the
        // groups' joysticks close through it.
        MAPPER_ReleaseBindings();
        if (gfx_state.sdl_started) {
            SDL_WM_GrabInput(SDL_GRAB_OFF);
            SDL_ShowCursor(SDL_ENABLE);
            TALU_Shutdown();
            SDL_Quit();
        }
    }
    HOST_LogTerminationDone();
    std::fflush(nullptr);
    return failed ? 1 : 0;
}
