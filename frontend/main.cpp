// Program entry: builds the command line and the configuration, declares the
// sections, reads the configuration files and the environment, assembles the
// machine and runs it, then takes it apart in reverse order.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "config/arguments.h"
#include "config/config_registry.h"
#include "config/fatal_error.h"
#include "config/host_paths.h"
#include "config/section.h"
#include "frontend/console.h"
#include "machine/machine_startup.h"

namespace {
// Writes the defaults to the per-user file and reads them back.
bool GenerateDefaultConfig(ConfigRegistry& registry)
{
    std::string path;
    HOST_CreateConfigDir(path);
    std::string file_name;
    HOST_GetConfigFileName(file_name);
    path += file_name;
    if (!registry.WriteConfigFile(path))
        return false;
    CONSOLE_PrintLine("CONFIG: Generating default configuration.\nWriting it to %s", path.c_str());
    registry.ReadConfigFile(path);
    return true;
}

// -userconf, each -conf, then "quarvo.conf" here, then the per-user file,
// which is written with the defaults when no file was found anywhere.
void ReadConfigFiles(ConfigRegistry& registry, ArgumentList& arguments)
{
    std::string config_dir;
    HOST_GetConfigDir(config_dir);
    std::string user_file;
    HOST_GetConfigFileName(user_file);
    user_file = config_dir + user_file;

    bool read_any = false;
    if (arguments.HasSwitch("-userconf", true)) {
        read_any = registry.ReadConfigFile(user_file);
        if (!read_any)
            read_any = GenerateDefaultConfig(registry);
    }
    std::string conf;
    while (arguments.GetStringAfter("-conf", conf, true)) {
        if (registry.ReadConfigFile(conf) || registry.ReadConfigFile(config_dir + conf))
            read_any = true;
    }
    if (!read_any)
        read_any = registry.ReadConfigFile("quarvo.conf");
    if (!read_any)
        read_any = registry.ReadConfigFile(user_file);
    if (!read_any && !GenerateDefaultConfig(registry))
        CONSOLE_PrintLine("CONFIG: Using default settings. Create a configfile to change them");
}
} // namespace

int main(int argc, char** argv)
{
    ArgumentList arguments = ArgumentList::FromArgv(argc, argv);
    ConfigRegistry registry(&arguments);
    config_registry = &registry;

    std::string fatal_text;
    bool failed = false;
    try {
        CONSOLE_PrintLine("Quarvo version %s", "SVN");
        CONSOLE_PrintLine("---");
        MACHINE_RegisterSections();
        ReadConfigFiles(registry, arguments);
        registry.ApplyEnvironment(environ);
        registry.InitAll();
        registry.RunStartFunction();
    } catch (const FatalError& error) {
        fatal_text = error.Text();
        failed = true;
    } catch (...) {
        // A quit request, or anything else that unwound this far: the same
        // orderly end, without a message.
    }

    // Taken apart outside the handler: no shut-down function runs while an
    // exception is in flight.
    bool wait_on_error = false;
    if (failed) {
        if (auto* sdl = dynamic_cast<Section_prop*>(registry.FindSection("sdl")))
            wait_on_error = sdl->FindProperty("waitonerror") && sdl->ReadBool("waitonerror");
    }
    registry.Destroy();
    config_registry = nullptr;
    if (failed) {
        CONSOLE_PrintLine("Exit to error: %s", fatal_text.c_str());
        fflush(nullptr);
        if (wait_on_error)
            sleep(5);
    }
    return 0;
}
