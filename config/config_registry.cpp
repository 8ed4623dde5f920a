/*
 * Owns the configuration sections from registration to shutdown. Sections are initialised in the
 * order they were added and destroyed in reverse. Config files and environment variables both end
 * in a section's HandleLine, found by name without regard to case, and need to be applied before
 * InitAll if the init functions are to see them. WriteConfigFile puts the sections out again with
 * their help as comment lines, in the layout that ReadConfigFile parses.
 */
#include "config/config_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/arguments.h"
#include "config/fatal_error.h"
#include "config/host_file.h"
#include "config/messages.h"
#include "config/string_util.h"
#include "config/termination.h"
#include "frontend/console.h"

ConfigRegistry* config_registry = nullptr;
// Holds a folder only while ReadConfigFile handles lines, and stays empty for a path without a
// slash.
std::string config_file_dir;

ConfigRegistry::ConfigRegistry(ArgumentList* arguments)
    : m_arguments(arguments)
{
    if (m_arguments) {
        // Copied at construction, because later lookups may remove words from the list. The
        // program name goes in first, so CollectAll quotes it as well when it holds a blank.
        m_restart_arguments.push_back(m_arguments->ProgramName());
        m_arguments->CollectAll(m_restart_arguments);
    }
}

ConfigRegistry::~ConfigRegistry()
{
    Destroy();
}

// The last section added goes first, so earlier ones still exist while it shuts down. A second
// call, such as the destructor's, finds the list empty.
void ConfigRegistry::Destroy()
{
    while (!m_sections.empty()) {
        // Taken off the list first, so that a shut-down function looking up
        // sections never reaches one that is half destroyed.
        std::unique_ptr<Section> last = std::move(m_sections.back());
        m_sections.pop_back();
        last.reset();
    }
}

Section_prop* ConfigRegistry::AddPropertySection(
    const std::string& name, SectionFunction init, bool changeable)
{
    auto section = std::make_unique<Section_prop>(name);
    section->RegisterInit(init, changeable);
    // The registry owns the section. The returned pointer stays good when the vector grows, since
    // only the unique_ptr moves, and it ends with Destroy.
    Section_prop* raw = section.get();
    m_sections.push_back(std::move(section));
    return raw;
}

Section_line* ConfigRegistry::AddLineSection(const std::string& name, SectionFunction init)
{
    auto section = std::make_unique<Section_line>(name);
    section->RegisterInit(init, false);
    Section_line* raw = section.get();
    m_sections.push_back(std::move(section));
    return raw;
}

Section* ConfigRegistry::SectionAt(size_t index) const
{
    return index < m_sections.size() ? m_sections[index].get() : nullptr;
}

Section* ConfigRegistry::FindSection(const std::string& name) const
{
    for (const auto& section : m_sections) {
        if (UTIL_EqualsIgnoreCase(section->Name(), name))
            return section.get();
    }
    return nullptr;
}

// A section reports a property it does not have by the text PROP_NOT_EXIST. When several sections
// have the same property, the first one added is returned.
Section* ConfigRegistry::FindSectionOfProperty(const std::string& property_name) const
{
    for (const auto& section : m_sections) {
        if (section->ValueText(property_name) != "PROP_NOT_EXIST")
            return section.get();
    }
    return nullptr;
}

void ConfigRegistry::InitAll()
{
    // The size is read again on each round, so a section added by an init function gets its turn
    // too.
    for (size_t i = 0; i < m_sections.size(); ++i) {
        HOST_QuitOnTermination();
        m_sections[i]->RunInits(true);
    }
}

void ConfigRegistry::RunStartFunction()
{
    // Set before the call, so that the start function already finds the registry marked as
    // started.
    m_started = true;
    if (m_start_function)
        m_start_function(this);
}

namespace {
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The file's intro is a message, so a language file may change it; only its one
// "%s" (the version label) and "%%" are expanded, whatever else the text holds.
std::string ExpandVersion(const char* text, const char* version)
{
    std::string out;
    bool version_used = false;
    // The %% test comes first, so "%%s" becomes "%s" and does not use up the version. A second
    // "%s" is copied as it stands.
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else if (p[0] == '%' && p[1] == 's' && !version_used) {
            out += version;
            version_used = true;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}
} // namespace

bool ConfigRegistry::ReadConfigFile(const std::string& path)
{
    // A file that is refused (not a regular file, too large) counts as one that
    // cannot be opened.
    std::string contents;
    if (HOST_ReadWholeFile(path, HOST_TEXT_FILE_LIMIT, "config file", contents)
        != HostFileRead::Read)
        return false;

    // Printed before the path is recorded, since the empty list is what marks the first file as
    // primary.
    CONSOLE_PrintLine("CONFIG:Loading %s settings from config file %s",
        m_config_files.empty() ? "primary" : "additional", path.c_str());
    m_config_files.push_back(path);
    config_file_dir = FolderOf(path);
    // Emptied however the reading ends, a quit request included.
    struct FolderReset {
        ~FolderReset() { config_file_dir.clear(); }
    } folder_reset;

    Section* selected = nullptr;
    size_t start = 0;
    // The limit is inclusive, which costs one extra empty line after a final newline. A last line
    // without one sets start to size + 1 and ends the loop.
    while (start <= contents.size()) {
        HOST_QuitOnTermination();
        size_t end = contents.find('\n', start);
        if (end == std::string::npos)
            end = contents.size();
        std::string line = contents.substr(start, end - start);
        start = end + 1;
        UTIL_TrimString(line);
        if (line.empty() || line[0] == '#' || line[0] == '%' || line[0] == '\0')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos)
                continue;
            // For "[cpu]" the bracket is at 4, so the three characters from 1 are looked up.
            // Anything after the bracket is ignored.
            Section* named = FindSection(line.substr(1, close - 1));
            if (named)
                selected = named;
            continue;
        }
        // Settings ahead of the first known section header have no owner and are dropped.
        if (!selected)
            continue;
        try {
            selected->HandleLine(line);
        } catch (const FatalError&) {
            // The line is dropped; the rest of the file still counts.
        }
    }
    return true;
}

// Splits each variable at the last underscore of its name. For CPU_CYCLES=max after the prefix,
// that underscore is at 3, so section CPU receives the line CYCLES=max. Section names may
// therefore contain underscores, but property names set this way may not.
void ConfigRegistry::ApplyEnvironment(const char* const* env)
{
    static const char PREFIX[] = "QUARVO_";
    constexpr size_t PREFIX_LENGTH = sizeof(PREFIX) - 1;
    for (; env && *env; ++env) {
        // At most 1023 characters of a variable are used; the rest is cut off.
        std::string entry(*env, strnlen(*env, 1023));
        if (entry.size() <= PREFIX_LENGTH || !UTIL_StartsWithIgnoreCase(entry, PREFIX))
            continue;
        // The name ends at the equals sign, so underscores in the value do not affect the split.
        const std::string name = entry.substr(0, entry.find('='));
        if (name.size() <= PREFIX_LENGTH)
            continue;
        const std::string after_prefix = name.substr(PREFIX_LENGTH);
        const size_t underscore = after_prefix.rfind('_');
        if (underscore == std::string::npos)
            continue;
        Section* section = FindSection(after_prefix.substr(0, underscore));
        if (!section)
            continue;
        // A FatalError from the section is not caught here and reaches the caller, whereas
        // ReadConfigFile drops the line.
        section->HandleLine(entry.substr(PREFIX_LENGTH + underscore + 1));
    }
}

bool ConfigRegistry::WriteConfigFile(const std::string& path) const
{
    FILE* file = HOST_CreateTextFile(path);
    if (!file)
        return false;
    // The expanded text goes out through fputs, so percent signs left in it are not taken as
    // formats.
    fputs(ExpandVersion(MESSAGES_Lookup("CONFIGFILE_INTRO"), "SVN").c_str(), file);
    fputs("\n", file);

    for (const auto& section : m_sections) {
        std::string lower_name = section->Name();
        UTIL_LowerString(lower_name);
        fprintf(file, "[%s]\n", lower_name.c_str());

        if (const auto* props = dynamic_cast<const Section_prop*>(section.get())) {
            // The longest property name sets the column to which all names of the section are
            // right-aligned.
            int width = 0;
            for (size_t i = 0; i < props->PropertyCount(); ++i)
                width = std::max(width, static_cast<int>(props->PropertyAt(i)->Name().size()));
            char prefix[80];
            // Starts each further help line under the first: "# ", the width in blanks and two
            // more in place of ": ". At width 6 the text begins after 10 characters on both kinds
            // of line. The buffer holds widths up to 74, and a longer prefix is cut.
            snprintf(prefix, sizeof(prefix), "\n# %*s  ", width, "");

            for (size_t i = 0; i < props->PropertyCount(); ++i) {
                const Property* property = props->PropertyAt(i);
                std::string help = property->GetHelpText();
                std::string shown;
                for (char c : help) {
                    if (c == '\n')
                        shown += prefix;
                    else
                        shown += c;
                }
                fprintf(file, "# %*s: %s", width, property->Name().c_str(), shown.c_str());

                const std::vector<Value>& suggested = property->SuggestedValues();
                if (!suggested.empty()) {
                    fprintf(file, "%s%s:", prefix, MESSAGES_Lookup("CONFIG_SUGGESTED_VALUES"));
                    for (size_t k = 0; k < suggested.size(); ++k) {
                        const std::string text = suggested[k].ToString();
                        // This entry is a format placeholder, not a value to suggest, so it is
                        // left out of the list.
                        if (text == "%u")
                            continue;
                        if (k > 0)
                            fputs(",", file);
                        fprintf(file, " %s", text.c_str());
                    }
                    fputs(".", file);
                }
                fputs("\n", file);
            }
        } else {
            // A section without properties has a single help message instead, looked up by its
            // name in capitals followed by _CONFIGFILE_HELP.
            std::string key = section->Name() + "_CONFIGFILE_HELP";
            UTIL_UpperString(key);
            const std::string help = MESSAGES_Lookup(key);
            size_t begin = 0;
            // A line is written when its newline is found, so the message must end with one for
            // its last line to appear.
            for (size_t lf = help.find('\n'); lf != std::string::npos;
                 lf = help.find('\n', begin)) {
                fprintf(file, "# %s", help.substr(begin, lf - begin + 1).c_str());
                begin = lf + 1;
            }
        }
        fputs("\n", file);
        section->WriteData(file);
        fputs("\n", file);
    }
    fclose(file);
    return true;
}
