// The AUTOEXEC builder: the lines of AUTOEXEC.BAT in the order their
// contributors add them, and the file drive Z: serves from memory.
#include "shell/autoexec.h"

#include <cstring>
#include <list>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "config/arguments.h"
#include "config/config_registry.h"
#include "config/fatal_error.h"
#include "config/section.h"
#include "config/string_util.h"
#include "dos/drives/virtual_drive.h"
#include "shell/shell.h"

namespace {

constexpr size_t IMAGE_SIZE = 4096;
constexpr size_t ARGUMENT_LIMIT = 512;
constexpr int COMMAND_LINES = 11; // -c commands kept
constexpr const char* FILE_NAME = "AUTOEXEC.BAT";
constexpr const char* SECURE_LINE = "z:\\config.com -securemode";

std::list<std::string> autoexec_lines;
char autoexec_image[IMAGE_SIZE];

bool IsSetLine(const std::string& text)
{
    return text.size() > 4 && UTIL_StartsWithIgnoreCase(text, "set ");
}

enum class HostKind { Missing, File, Folder };

HostKind HostKindOf(const std::string& path)
{
    struct stat info { };
    if (stat(path.c_str(), &info) != 0)
        return HostKind::Missing;
    return S_ISDIR(info.st_mode) ? HostKind::Folder : HostKind::File;
}

std::string CurrentFolder()
{
    char folder[ARGUMENT_LIMIT + 1] = {};
    if (!getcwd(folder, sizeof(folder)))
        return "";
    return folder;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

} // namespace

void AUTOEXEC_Rebuild()
{
    if (first_shell)
        VDRIVE_UnregisterFile(FILE_NAME);
    size_t length = 0;
    autoexec_image[0] = '\0';
    for (const std::string& line : autoexec_lines) {
        if (length + line.size() + 3 > IMAGE_SIZE)
            UTIL_FatalError("SYSTEM:Autoexec.bat file overflow");
        std::memcpy(autoexec_image + length, line.data(), line.size());
        length += line.size();
        autoexec_image[length++] = '\r';
        autoexec_image[length++] = '\n';
        autoexec_image[length] = '\0';
    }
    if (first_shell)
        VDRIVE_RegisterFile(
            FILE_NAME, reinterpret_cast<const uint8_t*>(autoexec_image), uint32_t(length));
}

const char* AUTOEXEC_Image()
{
    return autoexec_image;
}

void AutoexecLine::Append(const std::string& text)
{
    if (m_installed)
        UTIL_FatalError("autoexec: already created %s", m_text.c_str());
    m_installed = true;
    m_text = text;
    autoexec_lines.push_back(text);
    AUTOEXEC_Rebuild();
    if (first_shell && IsSetLine(text)) {
        const std::string assignment = text.substr(4);
        const size_t equals = assignment.find('=');
        if (equals == std::string::npos)
            first_shell->SetEnvironmentValue(assignment.c_str(), "");
        else
            first_shell->SetEnvironmentValue(
                assignment.substr(0, equals).c_str(), assignment.substr(equals + 1).c_str());
    }
}

void AutoexecLine::Prepend(const std::string& text)
{
    if (m_installed)
        UTIL_FatalError("autoexec: already created %s", m_text.c_str());
    m_installed = true;
    m_text = text;
    autoexec_lines.push_front(text);
    AUTOEXEC_Rebuild();
}

void AutoexecLine::Remove()
{
    if (m_installed) {
        for (auto it = autoexec_lines.begin(); it != autoexec_lines.end();) {
            if (*it != m_text) {
                ++it;
                continue;
            }
            if (first_shell && IsSetLine(*it)) {
                const size_t equals = it->find('=');
                if (equals != std::string::npos)
                    first_shell->SetEnvironmentValue(it->substr(4, equals - 4).c_str(), "");
            }
            it = autoexec_lines.erase(it);
        }
        AUTOEXEC_Rebuild();
        m_installed = false;
    }
    m_text.clear();
}

namespace {

// The module of the "autoexec" section: the lines of the section and of the
// host command line.
class AUTOEXEC final : public Module_base {
public:
    explicit AUTOEXEC(Section* section);
    ~AUTOEXEC() override
    {
        for (int i = LINE_COUNT - 1; i >= 0; --i)
            m_lines[i].Remove();
    }

private:
    void AddFileOrFolder(ArgumentList& arguments, bool secure, bool exit);

    static constexpr int LINE_COUNT = 18;
    AutoexecLine m_lines[LINE_COUNT];
};

AUTOEXEC::AUTOEXEC(Section* section)
    : Module_base(section)
{
    static ArgumentList no_arguments;
    ArgumentList& arguments = config_registry && config_registry->Arguments()
        ? *config_registry->Arguments()
        : no_arguments;
    const bool secure = arguments.HasSwitch("-securemode", true);
    const auto* lines = dynamic_cast<Section_line*>(section);
    if (!secure && !arguments.HasSwitch("-noautoexec", true) && lines) {
        const std::string& text = lines->Text();
        if (UTIL_StartsWithIgnoreCase(text, "echo off")
            || UTIL_StartsWithIgnoreCase(text, "@echo off"))
            m_lines[17].Prepend("@echo off");
        m_lines[0].Append(text);
    }
    for (int i = 1;; ++i) {
        std::string command;
        if (!arguments.GetStringAfter("-c", command, true))
            break;
        if (i > COMMAND_LINES)
            break; // a twelfth -c is taken out and dropped; later ones stay
        for (char& c : command) {
            if (c == '\'')
                c = '"';
        }
        m_lines[i].Append(command);
    }
    const bool exit = arguments.HasSwitch("-exit", true);
    AddFileOrFolder(arguments, secure, exit);
    VDRIVE_RegisterFile(FILE_NAME, reinterpret_cast<const uint8_t*>(autoexec_image),
        uint32_t(std::strlen(autoexec_image)));
}

void AUTOEXEC::AddFileOrFolder(ArgumentList& arguments, bool secure, bool exit)
{
    std::string argument;
    for (size_t n = 1; arguments.GetArgument(n, argument); ++n) {
        if (argument.size() > ARGUMENT_LIMIT)
            continue;
        std::string path = argument;
        HostKind kind = HostKindOf(path);
        if (kind == HostKind::Missing) {
            path = CurrentFolder() + "/" + argument;
            if (path.size() > ARGUMENT_LIMIT)
                continue;
            kind = HostKindOf(path);
            if (kind == HostKind::Missing)
                continue;
        }
        if (kind == HostKind::Folder) {
            m_lines[12].Append("MOUNT C " + Quoted(path));
            m_lines[13].Append("C:");
            if (secure)
                m_lines[14].Append(SECURE_LINE);
            // Without a program to start, -exit still ends the run after the
            // commands before it.
            if (exit)
                m_lines[16].Append("exit");
            return;
        }
        if (path.find('/') == std::string::npos)
            path = CurrentFolder() + "/" + path;
        const size_t slash = path.rfind('/');
        const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
        if (HostKindOf(folder) != HostKind::Folder)
            continue;
        m_lines[12].Append("MOUNT C " + Quoted(folder));
        m_lines[13].Append("C:");
        const std::string name = path.substr(slash + 1);
        std::string upper = name;
        UTIL_UpperString(upper);
        if (upper.find(".BAT") != std::string::npos) {
            if (secure)
                m_lines[14].Append(SECURE_LINE);
            m_lines[15].Append("CALL " + upper);
            if (exit)
                m_lines[16].Append("exit");
        } else if (upper.find(".IMG") != std::string::npos
            || upper.find(".IMA") != std::string::npos) {
            m_lines[15].Append("BOOT " + name);
        } else if (upper.find(".ISO") != std::string::npos
            || upper.find(".CUE") != std::string::npos) {
            m_lines[14].Append("IMGMOUNT D " + Quoted(name) + " -t iso");
            if (secure)
                m_lines[15].Append(SECURE_LINE);
        } else {
            if (secure)
                m_lines[14].Append(SECURE_LINE);
            m_lines[15].Append(upper);
            if (exit)
                m_lines[16].Append("exit");
        }
        return;
    }
    if (secure)
        m_lines[12].Append(SECURE_LINE);
    if (exit)
        m_lines[16].Append("exit");
}

std::unique_ptr<AUTOEXEC> autoexec_module;

} // namespace

void AUTOEXEC_Startup(Section* section)
{
    // A new machine in the same process replaces the lines of the last one.
    autoexec_module.reset();
    autoexec_module = std::make_unique<AUTOEXEC>(section);
}
