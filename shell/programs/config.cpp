// CONFIG.COM: the guest's window into the host configuration. It writes the
// configuration and language files, lists the configuration files read,
// explains sections and properties, reads and changes settings while the
// machine runs, edits the "autoexec" lines, enters secure mode and restarts
// the program with new arguments.
#include <string>
#include <vector>

#include "config/config_registry.h"
#include "config/fatal_error.h"
#include "config/host_paths.h"
#include "config/messages.h"
#include "config/property.h"
#include "config/section.h"
#include "config/string_util.h"
#include "frontend/event_pump.h"
#include "shell/programs/program.h"
#include "shell/shell.h"

namespace {

// Matched ignoring case against whole arguments; the index is the option.
const char* const CONFIG_OPTIONS[]
    = {"-r", "-wcp", "-wcd", "-wc", "-writeconf", "-l", "-rmconf", "-h", "-help", "-?", "-axclear",
        "-axadd", "-axtype", "-get", "-set", "-writelang", "-wl", "-securemode", ""};

// The values run parallel to CONFIG_OPTIONS: Run turns TakeOption's result into an index of that
// array and compares it with these names. "-wc" stands at index 3, so OPTION_WRITE must be 3. An
// option added, moved or removed in one list needs the same change in the other.
enum ConfigOption {
    OPTION_RESTART,
    OPTION_WRITE_CURRENT_FOLDER,
    OPTION_WRITE_DEFAULT,
    OPTION_WRITE,
    OPTION_WRITECONF,
    OPTION_LIST,
    OPTION_RMCONF,
    OPTION_HELP,
    OPTION_HELP_LONG,
    OPTION_HELP_MARK,
    OPTION_AUTOEXEC_CLEAR,
    OPTION_AUTOEXEC_ADD,
    OPTION_AUTOEXEC_TYPE,
    OPTION_GET,
    OPTION_SET,
    OPTION_WRITELANG,
    OPTION_WRITE_LANGUAGE,
    OPTION_SECURE_MODE,
};

// After an option: handle the next one of the command line, or stop.
enum class Then { Next, End };

const char* const NO_SUCH_PROPERTY = "PROP_NOT_EXIST";

// A name the guest gives for a file in the configuration folder: one plain
// component, never a path that could lead elsewhere on the host.
bool IsPlainFileName(const std::string& name)
{
    // Both kinds of slash are refused whatever the host is. "." and ".." hold no slash and so are
    // tested by name; "my.conf" passes, "../my.conf" fails on its slash.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\\') == std::string::npos;
}

// Cuts `text` at position `at`, the character there dropped, with the rest in
// `rest`; false (nothing cut) for npos.
bool SplitAt(std::string& text, size_t at, std::string& rest)
{
    if (at == std::string::npos)
        return false;
    // The tail is copied before erase removes it. A separator at the very end leaves `rest` empty
    // and still counts as a cut: "gus=" becomes "gus" and "".
    rest = text.substr(at + 1);
    text.erase(at);
    return true;
}

// The first '=' when it comes before every blank, else the first blank.
size_t AssignmentOrBlank(const std::string& text)
{
    const size_t equals = text.find('=');
    const size_t blank = text.find(' ');
    // In "cycles=max 50" the '=' at 6 comes before the blank at 10, so 6 is returned and the blank
    // stays in the value. In "cpu cycles=max" the blank at 3 comes first and parts the section
    // from the rest. With neither character the result is npos, which SplitAt takes as no cut.
    if (equals != std::string::npos && (blank == std::string::npos || equals < blank))
        return equals;
    return blank;
}

// Null when no section has such a property, which is how the callers tell a property name from
// other words. Run has checked config_registry by then, so it is used without a test.
Section* SectionOfProperty(const std::string& name)
{
    return config_registry->FindSectionOfProperty(name);
}

// Run takes the options in order and passes each with its parameters to a method. Methods that
// return Then say whether the next option is handled; after Get and Set the run ends. The settings
// live in config_registry, so a change outlasts this object. ShowHelp, Get and Set take the
// parameters by value because they insert names and split words in their own copy.
class CONFIG final : public Program {
public:
    void Run() override;

private:
    bool RefusedInSecureMode();
    Then Restart(const std::vector<std::string>& parameters);
    Then WriteConfig(int option, const std::vector<std::string>& parameters);
    void WriteConfigTo(const std::string& path);
    void ListFiles();
    Then ShowHelp(std::vector<std::string> parameters);
    void ShowPropertyHelp(Section_prop* section, const Property& property);
    Then ChangeAutoexec(int option, const std::vector<std::string>& parameters);
    void Get(std::vector<std::string> parameters);
    void ShowFoundValue(const std::string& value);
    void Set(std::vector<std::string> parameters);
    Then WriteLanguage(const std::vector<std::string>& parameters);
};

void CONFIG::Run()
{
    // The methods below use the registry without a test, and Restart reads the program's name from
    // Arguments(); if either is absent the command does nothing and prints nothing.
    if (!config_registry || !config_registry->Arguments())
        return;
    // A value or autoexec line may be longer than the DOS command tail.
    UseLongCommandLine();
    std::vector<std::string> parameters;
    for (bool first = true;; first = false) {
        const int taken = m_command_line->TakeOption(CONFIG_OPTIONS, parameters);
        if (taken == 1) {
            // The options are used up; an empty command line asks for the usage.
            if (first)
                PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_USAGE"));
            return;
        }
        if (taken == 0) {
            PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_USAGE"));
            return;
        }
        // Results from 2 up carry the option: "-r" at index 0 comes back as 2, "-get" at index 13
        // as 15.
        const int option = taken - 2;
        // End is the default, so a case that does not assign `then`, such as -get, -set or
        // -securemode, is the last one handled on its command line.
        Then then = Then::End;
        switch (option) {
        case OPTION_RESTART:
            then = Restart(parameters);
            break;
        case OPTION_WRITE_CURRENT_FOLDER:
        case OPTION_WRITE_DEFAULT:
        case OPTION_WRITE:
        case OPTION_WRITECONF:
            then = WriteConfig(option, parameters);
            break;
        case OPTION_LIST:
            ListFiles();
            then = Then::Next;
            break;
        case OPTION_RMCONF:
            // No action of its own: the usage says what CONFIG offers.
            PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_USAGE"));
            break;
        case OPTION_HELP:
        case OPTION_HELP_LONG:
        case OPTION_HELP_MARK:
            then = ShowHelp(parameters);
            break;
        case OPTION_AUTOEXEC_CLEAR:
        case OPTION_AUTOEXEC_ADD:
        case OPTION_AUTOEXEC_TYPE:
            then = ChangeAutoexec(option, parameters);
            break;
        case OPTION_GET:
            Get(parameters);
            break;
        case OPTION_SET:
            Set(parameters);
            break;
        case OPTION_WRITELANG:
        case OPTION_WRITE_LANGUAGE:
            then = WriteLanguage(parameters);
            break;
        case OPTION_SECURE_MODE:
            config_registry->EnterSecureMode();
            PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_SECURE_ON"));
            break;
        default:
            break;
        }
        if (then == Then::End)
            return;
    }
}

bool CONFIG::RefusedInSecureMode()
{
    if (!config_registry->IsSecureMode())
        return false;
    PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_SECURE_DISALLOW"));
    return true;
}

// Without parameters the program restarts with the registry's RestartArguments; otherwise a new
// list is built. No return follows either call, so both depend on GFX_RestartProgram not coming
// back: if it did, control would run from the first restart into the second.
Then CONFIG::Restart(const std::vector<std::string>& parameters)
{
    if (RefusedInSecureMode())
        return Then::End;
    if (parameters.empty())
        GFX_RestartProgram(config_registry->RestartArguments());
    // The program's name, the parameters, then what is left of CONFIG's
    // command line; CollectAll wraps every one that holds a blank in quotes.
    std::vector<std::string> arguments = {config_registry->Arguments()->ProgramName()};
    arguments.insert(arguments.end(), parameters.begin(), parameters.end());
    m_command_line->CollectAll(arguments);
    GFX_RestartProgram(arguments);
}

// The option and the number of names pick the target: a given name goes to the configuration
// folder, -wcd to the default file there, -wcp to quarvo.conf, -wc and -writeconf to the primary
// file. A failed write is reported by WriteConfigTo and does not stop the options that follow.
Then CONFIG::WriteConfig(int option, const std::vector<std::string>& parameters)
{
    if (RefusedInSecureMode())
        return Then::End;
    // -wcd has a fixed target and takes no name; the others take one at most. Too many names end
    // the run without a message.
    const size_t allowed = option == OPTION_WRITE_DEFAULT ? 0 : 1;
    if (parameters.size() > allowed)
        return Then::End;
    std::string folder;
    if (!parameters.empty()) {
        // Only plain names, written into the configuration folder: the guest
        // never chooses where on the host a file goes.
        if (!IsPlainFileName(parameters[0])) {
            Print(MESSAGES_Lookup("PROGRAM_CONFIG_FILE_ERROR"), parameters[0].c_str());
            return Then::End;
        }
        // Fills `folder`, empty until now. The name is appended with nothing between, so the path
        // has to end in a separator.
        HOST_CreateConfigDir(folder);
        WriteConfigTo(folder + parameters[0]);
        return Then::Next;
    }
    if (option == OPTION_WRITE_DEFAULT) {
        std::string name;
        HOST_CreateConfigDir(folder);
        HOST_GetConfigFileName(name);
        WriteConfigTo(folder + name);
        return Then::Next;
    }
    // With no configuration file read, -wcp is turned down as well, although its target does not
    // come from this list. "quarvo.conf" is a relative path, so the host resolves it against the
    // current directory of the process.
    const std::vector<std::string>& files = config_registry->ConfigFiles();
    if (files.empty())
        PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_NOCONFIGFILE"));
    else
        WriteConfigTo(option == OPTION_WRITE_CURRENT_FOLDER ? "quarvo.conf" : files.front());
    return Then::Next;
}

void CONFIG::WriteConfigTo(const std::string& path)
{
    // This text has no newline at its end, but the error text starts with one, so a failure shows
    // on the line below.
    Print(MESSAGES_Lookup("PROGRAM_CONFIG_FILE_WHICH"), path.c_str());
    if (!config_registry->WriteConfigFile(path))
        Print(MESSAGES_Lookup("PROGRAM_CONFIG_FILE_ERROR"), path.c_str());
}

void CONFIG::ListFiles()
{
    std::string folder;
    HOST_GetConfigDir(folder);
    Print(MESSAGES_Lookup("PROGRAM_CONFIG_CONFDIR"), "SVN", folder.c_str());
    const std::vector<std::string>& files = config_registry->ConfigFiles();
    if (files.empty()) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_NOCONFIGFILE"));
    } else {
        Print(MESSAGES_Lookup("PROGRAM_CONFIG_PRIMARY_CONF"), files.front().c_str());
        if (files.size() > 1) {
            PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_ADDITIONAL_CONF"));
            for (size_t i = 1; i < files.size(); ++i)
                Print("%s\n", files[i].c_str());
        }
    }
    const std::vector<std::string>& startup = config_registry->RestartArguments();
    if (startup.empty())
        return;
    std::string line;
    for (const std::string& argument : startup)
        line += argument + " ";
    Print(MESSAGES_Lookup("PROGRAM_CONFIG_PRINT_STARTUP"), line.c_str());
}

// Brings the parameters into the form {section} or {section, property} and then explains one or
// the other. A lone word is tried as "sections", then as a section and last as a property, so a
// name that is both, like gus, shows the section.
Then CONFIG::ShowHelp(std::vector<std::string> parameters)
{
    if (parameters.size() == 1 && UTIL_EqualsIgnoreCase(parameters[0], "sections")) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_HLP_SECTLIST"));
        for (size_t i = 0; i < config_registry->SectionCount(); ++i)
            Print("%s\n", config_registry->SectionAt(i)->Name().c_str());
        return Then::End;
    }
    if (parameters.size() == 1 && !config_registry->FindSection(parameters[0])) {
        const Section* owner = SectionOfProperty(parameters[0]);
        if (!owner) {
            PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_PROPERTY_ERROR"));
            return Then::End;
        }
        // With the owner's name in front, a lone property is handled like a full pair from here
        // on.
        parameters.insert(parameters.begin(), owner->Name());
    } else if (parameters.size() == 2) {
        const Section* owner = SectionOfProperty(parameters[1]);
        if (!owner || !UTIL_EqualsIgnoreCase(owner->Name(), parameters[0]))
            PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_PROPERTY_ERROR"));
    } else if (parameters.size() != 1) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_USAGE"));
        return Then::End;
    }
    Section* section = config_registry->FindSection(parameters[0]);
    if (!section) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_PROPERTY_ERROR"));
        return Then::End;
    }
    if (auto* lines = dynamic_cast<Section_line*>(section)) {
        Print(MESSAGES_Lookup("PROGRAM_CONFIG_HLP_LINEHLP"), lines->Name().c_str(),
            MESSAGES_Lookup("AUTOEXEC_CONFIGFILE_HELP"), lines->Text().c_str());
        return Then::End;
    }
    auto* properties = dynamic_cast<Section_prop*>(section);
    if (!properties)
        throw FatalError("Section dynamic cast failed.");
    if (parameters.size() == 1) {
        Print(MESSAGES_Lookup("PROGRAM_CONFIG_HLP_SECTHLP"), properties->Name().c_str());
        for (size_t i = 0; i < properties->PropertyCount(); ++i)
            Print("%s\n", properties->PropertyAt(i)->Name().c_str());
        return Then::End;
    }
    const Property* property = properties->FindProperty(parameters[1]);
    if (!property)
        return Then::Next;
    ShowPropertyHelp(properties, *property);
    return Then::End;
}

// Collects the possible values by type. An int property whose limits are equal is taken to have no
// range and none is shown; limits of 0 and 100 give "0..100".
void CONFIG::ShowPropertyHelp(Section_prop* section, const Property& property)
{
    std::string values;
    if (property.DefaultValue().Kind() == VALUE_BOOL) {
        values = "true, false";
    } else if (property.DefaultValue().Kind() == VALUE_INT) {
        const auto* number = dynamic_cast<const Prop_int*>(&property);
        if (!number)
            throw FatalError("Int property dynamic cast failed.");
        if (number->MinValue().ToString() != number->MaxValue().ToString())
            values = number->MinValue().ToString() + ".." + number->MaxValue().ToString();
    }
    const std::vector<Value>& suggested = property.SuggestedValues();
    for (size_t i = 0; i < suggested.size(); ++i) {
        if (i > 0)
            values += ", ";
        const std::string text = suggested[i].ToString();
        // A suggested "%u" is replaced by words: {"auto", "%u"} is shown as "auto, positive
        // integer".
        values += text == "%u" ? MESSAGES_Lookup("PROGRAM_CONFIG_HLP_POSINT") : text;
    }
    // Six strings fill the text by position: property, section, purpose, possible values, default,
    // current value.
    Print(MESSAGES_Lookup("PROGRAM_CONFIG_HLP_PROPHLP"), property.Name().c_str(),
        section->Name().c_str(), property.GetHelpText(), values.c_str(),
        property.DefaultValue().ToString().c_str(), property.GetValue().ToString().c_str());
    if (property.Policy() == CHANGE_ONLY_AT_START)
        PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_HLP_NOCHANGE"));
}

// Changes the stored lines of the section without executing them. It returns Next when done, so
// "config -axclear -axadd c:" can replace the whole text in one command.
Then CONFIG::ChangeAutoexec(int option, const std::vector<std::string>& parameters)
{
    auto* autoexec = dynamic_cast<Section_line*>(config_registry->FindSection("autoexec"));
    if (!autoexec)
        return Then::End;
    if (option == OPTION_AUTOEXEC_CLEAR) {
        autoexec->ClearText();
    } else if (option == OPTION_AUTOEXEC_ADD) {
        if (parameters.empty()) {
            PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_MISSINGPARAM"));
            return Then::End;
        }
        // Each parameter becomes a line of its own, so a command with blanks has to arrive as one
        // parameter.
        for (const std::string& line : parameters)
            autoexec->HandleLine(line);
    } else {
        // The text is an argument and not the format, since autoexec lines such as "set
        // path=%path%" hold percent signs.
        Print("\n%s", autoexec->Text().c_str());
    }
    return Then::Next;
}

// Prints a whole section or one value. Only a single value goes through ShowFoundValue and so
// reaches %CONFIG%; a section listing leaves the variable as it was.
void CONFIG::Get(std::vector<std::string> parameters)
{
    if (parameters.empty()) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_GET_SYNTAX"));
        return;
    }
    // "section property" given in one pair of double quotes.
    std::string rest;
    if (SplitAt(parameters[0], parameters[0].find(' '), rest))
        parameters.insert(parameters.begin() + 1, rest);
    if (parameters.size() == 1) {
        Section* section = config_registry->FindSection(parameters[0]);
        // dynamic_cast on null gives null, so a word that is no section falls through both casts
        // to the property lookup. A section wins over a property of the same name.
        if (auto* lines = dynamic_cast<Section_line*>(section)) {
            Print("%s", lines->Text().c_str());
        } else if (auto* properties = dynamic_cast<Section_prop*>(section)) {
            for (size_t i = 0; i < properties->PropertyCount(); ++i) {
                const Property* property = properties->PropertyAt(i);
                Print("%s=%s\n", property->Name().c_str(), property->GetValue().ToString().c_str());
            }
        } else if (const Section* owner = SectionOfProperty(parameters[0])) {
            ShowFoundValue(owner->ValueText(parameters[0]));
        } else {
            PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_PROPERTY_ERROR"));
        }
        return;
    }
    if (parameters.size() > 2) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_GET_SYNTAX"));
        return;
    }
    const Section* section = config_registry->FindSection(parameters[0]);
    if (!section) {
        Print(MESSAGES_Lookup("PROGRAM_CONFIG_SECTION_ERROR"), parameters[0].c_str());
        return;
    }
    const std::string value = section->ValueText(parameters[1]);
    if (value == NO_SUCH_PROPERTY) {
        Print(MESSAGES_Lookup("PROGRAM_CONFIG_NO_PROPERTY"), parameters[1].c_str(),
            parameters[0].c_str());
        return;
    }
    ShowFoundValue(value);
}

// One value printed and kept as %CONFIG% of the first shell, for batch files.
void CONFIG::ShowFoundValue(const std::string& value)
{
    Print("%s", value.c_str());
    if (first_shell)
        first_shell->SetEnvironmentValue("CONFIG", value.c_str());
}

// Brings the different spellings into {section, property, value...} and then applies the value. If
// cpu is a section and cycles its property, "cpu cycles=max", "cycles=max" and "cycles max" all
// end as {"cpu", "cycles", "max"}.
void CONFIG::Set(std::vector<std::string> parameters)
{
    if (parameters.empty()) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_SET_SYNTAX"));
        return;
    }
    std::string left;
    // What TakeOption left on the command line is joined into one more parameter, so it counts as
    // part of this setting and not as a further option.
    if (m_command_line->JoinAll(left))
        parameters.push_back(left);
    std::string rest;
    const size_t cut = AssignmentOrBlank(parameters[0]);
    // Recorded before SplitAt, which drops the '=' and with it the sign of which form was used.
    const bool assignment = cut != std::string::npos && parameters[0][cut] == '=';
    if (SplitAt(parameters[0], cut, rest))
        parameters.insert(parameters.begin() + 1, rest);
    if (assignment) {
        // property=value: the property names its section.
        const Section* owner = SectionOfProperty(parameters[0]);
        if (!owner) {
            PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_PROPERTY_ERROR"));
            return;
        }
        parameters.insert(parameters.begin(), owner->Name());
    } else if (config_registry->FindSection(parameters[0])) {
        if (parameters.size() < 2) {
            PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_SET_SYNTAX"));
            return;
        }
        // {"cpu", "cycles=max"} is cut at 6 and becomes {"cpu", "cycles", "max"}; given as three
        // words it has nothing to cut. {"gus", "true"} is not cut either, and the doubled name
        // then makes it {"gus", "gus", "true"}.
        if (SplitAt(parameters[1], AssignmentOrBlank(parameters[1]), rest))
            parameters.insert(parameters.begin() + 2, rest);
        // "gus true": a name that is a section and a property of it as well.
        if (!SectionOfProperty(parameters[1]) && SectionOfProperty(parameters[0]))
            parameters.insert(parameters.begin(), parameters[0]);
    } else if (const Section* owner = SectionOfProperty(parameters[0])) {
        parameters.insert(parameters.begin(), owner->Name());
    } else {
        PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_PROPERTY_ERROR"));
        return;
    }
    // Two entries mean that no value was given: "cycles" alone has become {"cpu", "cycles"}.
    // "cycles=" does get through, because the cut adds an empty third entry.
    if (parameters.size() < 3) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_SET_SYNTAX"));
        return;
    }
    if (!SectionOfProperty(parameters[1])) {
        Print(MESSAGES_Lookup("PROGRAM_CONFIG_NO_PROPERTY"), parameters[1].c_str(),
            parameters[0].c_str());
        return;
    }
    std::string value = parameters[2];
    // Words given apart are joined again with single blanks: {"cpu", "cycles", "max", "50"} sets
    // "max 50".
    for (size_t i = 3; i < parameters.size(); ++i)
        value += " " + parameters[i];
    Section* section = config_registry->FindSection(parameters[0]);
    if (!section)
        return;
    // The modules of the section let go of the old value and take the new one.
    // A refused value would leave the property's default in its place: the old
    // value goes back, so a refusal changes nothing.
    const std::string before = section->ValueText(parameters[1]);
    section->RunShutdowns(false);
    if (!section->HandleLine(parameters[1] + "=" + value)) {
        Print(MESSAGES_Lookup("PROGRAM_CONFIG_VALUE_ERROR"), value.c_str(), parameters[1].c_str());
        // The property check above looks through all sections, so the property may be absent from
        // this one; the marker text must not be stored as if it were an old value.
        if (before != NO_SUCH_PROPERTY)
            section->HandleLine(parameters[1] + "=" + before);
    }
    // Runs after a refusal too: the modules were shut down above and have to start again, then
    // with the old value. Returning early from the refusal would leave them down.
    section->RunInits(false);
}

// Uses the first parameter alone. A name that is not plain and a file that can't be saved lead to
// the same error text, and both end the run, unlike a failed write in WriteConfig.
Then CONFIG::WriteLanguage(const std::vector<std::string>& parameters)
{
    if (RefusedInSecureMode())
        return Then::End;
    if (parameters.empty()) {
        PrintRaw(MESSAGES_Lookup("PROGRAM_CONFIG_MISSINGPARAM"));
        return Then::End;
    }
    std::string folder;
    if (IsPlainFileName(parameters[0])) {
        HOST_CreateConfigDir(folder);
        if (MESSAGES_SaveFile(folder + parameters[0]))
            return Then::Next;
    }
    Print(MESSAGES_Lookup("PROGRAM_CONFIG_FILE_ERROR"), parameters[0].c_str());
    return Then::End;
}

// The factory given to PROGRAMS_MakeFile. Nothing here deletes the object, so it passes to the
// caller with the pointer.
void NewConfig(Program** out)
{
    *out = new CONFIG;
}

struct ConfigMessage {
    const char* key;
    const char* text;
};

// The keys must match those in the MESSAGES_Lookup calls above letter for letter, which the
// compiler does not check. Texts used with Print are filled by position:
// PROGRAM_CONFIG_VALUE_ERROR takes the value first and then the property. The texts used with
// PrintRaw hold no conversions, and adding one there would need a change to Print.
const ConfigMessage CONFIG_MESSAGES[] = {
    {"PROGRAM_CONFIG_NOCONFIGFILE", "No config file loaded!\n"},
    {"PROGRAM_CONFIG_PRIMARY_CONF", "Primary config file: \n%s\n"},
    {"PROGRAM_CONFIG_ADDITIONAL_CONF", "Additional config files:\n"},
    {"PROGRAM_CONFIG_CONFDIR", "Quarvo %s configuration directory: \n%s\n\n"},
    {"PROGRAM_CONFIG_FILE_ERROR", "\nCan't open file %s\n"},
    {"PROGRAM_CONFIG_FILE_WHICH", "Writing config file %s"},
    {"PROGRAM_CONFIG_USAGE",
        "Config tool:\n"
        "-writeconf or -wc with a file name: writes the current settings to that\n"
        "  file in the configuration folder; without one, to the primary\n"
        "  configuration file.\n"
        "-writelang or -wl with a file name: writes the current language strings\n"
        "  to that file in the configuration folder.\n"
        "-r [arguments]: restarts the program, with the given arguments if any.\n"
        "-wcp [file]: writes the configuration file to the program's folder\n"
        "  (quarvo.conf), or to the named file in the configuration folder.\n"
        "-wcd: writes the default configuration file in the configuration folder.\n"
        "-l: lists the configuration files and the start-up parameters.\n"
        "-h, -help, -? sections / section / property: help on sections and\n"
        "  properties.\n"
        "-axclear: clears the autoexec section.\n"
        "-axadd [line]: adds a line to the autoexec section.\n"
        "-axtype: prints the content of the autoexec section.\n"
        "-securemode: switches to secure mode.\n"
        "-get \"section property\": shows the value of the property and stores it\n"
        "  in the environment variable CONFIG.\n"
        "-set \"section property=value\": changes the value of the property.\n"},
    {"PROGRAM_CONFIG_HLP_PROPHLP",
        "Purpose of property \"%s\" (contained in section \"%s\"):\n%s\n\n"
        "Possible Values: %s\nDefault value: %s\nCurrent value: %s\n"},
    {"PROGRAM_CONFIG_HLP_LINEHLP", "Purpose of section \"%s\":\n%s\nCurrent value:\n%s\n"},
    {"PROGRAM_CONFIG_HLP_NOCHANGE", "This property cannot be changed at runtime.\n"},
    {"PROGRAM_CONFIG_HLP_POSINT", "positive integer"},
    {"PROGRAM_CONFIG_HLP_SECTHLP", "Section %s contains the following properties:\n"},
    {"PROGRAM_CONFIG_HLP_SECTLIST", "Quarvo configuration contains the following sections:\n\n"},
    {"PROGRAM_CONFIG_SECURE_ON", "Switched to secure mode.\n"},
    {"PROGRAM_CONFIG_SECURE_DISALLOW", "This operation is not permitted in secure mode.\n"},
    {"PROGRAM_CONFIG_SECTION_ERROR", "Section %s doesn't exist.\n"},
    {"PROGRAM_CONFIG_VALUE_ERROR", "\"%s\" is not a valid value for property %s.\n"},
    {"PROGRAM_CONFIG_PROPERTY_ERROR", "No such section or property.\n"},
    {"PROGRAM_CONFIG_NO_PROPERTY", "There is no property %s in section %s.\n"},
    {"PROGRAM_CONFIG_SET_SYNTAX", "Correct syntax: config -set \"section property\".\n"},
    {"PROGRAM_CONFIG_GET_SYNTAX", "Correct syntax: config -get \"section property\".\n"},
    {"PROGRAM_CONFIG_PRINT_STARTUP",
        "\nQuarvo was started with the following command line parameters:\n%s"},
    {"PROGRAM_CONFIG_MISSINGPARAM", "Missing parameter."},
};

} // namespace

// The file is made before its texts are defined, which works because CONFIG looks them up while it
// runs and not when it is registered; both steps have to be finished before the guest starts it.
void PROGRAMS_RegisterConfig()
{
    PROGRAMS_MakeFile("CONFIG.COM", NewConfig);
    for (const ConfigMessage& message : CONFIG_MESSAGES)
        MESSAGES_Define(message.key, message.text);
}
