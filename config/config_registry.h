// config/config_registry.h -- the whole configuration of one run: the ordered
// sections, the start function, the configuration file reader and writer and
// the "QUARVO_" environment overrides.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/section.h"

class ArgumentList;
class ConfigRegistry;

// Starts the emulated machine once every section is initialised.
using StartFunction = void (*)(ConfigRegistry* registry);

class ConfigRegistry {
public:
    // Keeps (does not own) the host arguments; the restart arguments receive the
    // program name and every argument, quoted where they hold a blank.
    explicit ConfigRegistry(ArgumentList* arguments);
    ~ConfigRegistry();
    ConfigRegistry(const ConfigRegistry&) = delete;
    ConfigRegistry& operator=(const ConfigRegistry&) = delete;

    Section_prop* AddPropertySection(
        const std::string& name, SectionFunction init, bool changeable = false);
    Section_line* AddLineSection(const std::string& name, SectionFunction init);

    Section* SectionAt(size_t index) const;
    size_t SectionCount() const { return m_sections.size(); }
    // Section names compare ignoring case.
    Section* FindSection(const std::string& name) const;
    // The first property section that has the property (ignoring case), or null.
    Section* FindSectionOfProperty(const std::string& property_name) const;

    // Every section, in declaration order, runs all its init functions.
    void InitAll();
    void SetStartFunction(StartFunction function) { m_start_function = function; }
    void RunStartFunction();
    bool IsStarted() const { return m_started; }

    bool IsSecureMode() const { return m_secure_mode; }
    void EnterSecureMode() { m_secure_mode = true; }

    // True when the file could be read: one that cannot be opened, is no
    // regular file or is larger than HOST_TEXT_FILE_LIMIT gives false (the
    // reader logs a refusal). A fatal error while one line is handled drops
    // that line only.
    bool ReadConfigFile(const std::string& path);
    // env: "NAME=value" entries ending with a null entry.
    void ApplyEnvironment(const char* const* env);
    // Writes every section with its help texts; false when the file cannot be
    // created (a name that is no regular file is not written to).
    bool WriteConfigFile(const std::string& path) const;

    // Deletes the sections from the last declared to the first; each runs its
    // remaining shut-down functions newest first. Safe to call more than once.
    void Destroy();

    ArgumentList* Arguments() const { return m_arguments; }
    const std::vector<std::string>& RestartArguments() const { return m_restart_arguments; }
    // Every configuration file opened, in reading order; the first is the primary one.
    const std::vector<std::string>& ConfigFiles() const { return m_config_files; }

private:
    ArgumentList* m_arguments;
    std::vector<std::unique_ptr<Section>> m_sections;
    StartFunction m_start_function = nullptr;
    bool m_secure_mode = false;
    bool m_started = false;
    std::vector<std::string> m_restart_arguments;
    std::vector<std::string> m_config_files;
};

// The one registry of the run; main sets it before the first section is declared.
extern ConfigRegistry* config_registry;

// The folder of the configuration file being read (up to its last '/'), empty
// outside reading; relative path properties resolve against it.
extern std::string config_file_dir;
