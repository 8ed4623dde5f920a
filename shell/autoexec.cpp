// The AUTOEXEC builder: the lines of AUTOEXEC.BAT in the order their
// contributors add them, and the file drive Z: serves from memory.
#include "shell/autoexec.h"

#include <algorithm>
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
#include "frontend/console.h"
#include "shell/batch_file.h"
#include "shell/programs/mount.h"
#include "shell/shell.h"

namespace {

// One segment's worth: a batch file is read through a file handle, so the
// size is a choice. The section's text may fill all but the last part, which
// stays for the command line's and the devices' lines.
constexpr size_t IMAGE_SIZE = 65536;
constexpr size_t SECTION_LIMIT = IMAGE_SIZE - 8192;
constexpr size_t ARGUMENT_LIMIT = 512;
constexpr int COMMAND_LINES = 11; // -c commands kept
constexpr const char* FILE_NAME = "AUTOEXEC.BAT";
constexpr const char* SECURE_LINE = "z:\\config.com -securemode";

std::list<std::string> autoexec_lines;
char autoexec_image[IMAGE_SIZE];
size_t autoexec_length = 0; // of the image, without its terminating zero

// A line in the image takes its text and CR LF.
uint32_t StoredLength(const std::string& line)
{
    return uint32_t(line.size() + 2);
}

// Whether the batch file runs the image (from Z:, or the letter MOUNT -z
// gave the internal drive).
bool RunsTheImage(const BatchFile& batch)
{
    const std::string name
        = std::string(1, char('A' + mount_virtual_drive_index)) + ":\\" + FILE_NAME;
    return UTIL_EqualsIgnoreCase(batch.FileName(), name);
}

// The first shell may be running AUTOEXEC.BAT (and batch files it CALLed)
// while a device re-created by CONFIG changes it: each of them goes on with
// the line it would have run next.
void FollowEdit(uint32_t at, uint32_t removed, uint32_t inserted)
{
    if (!first_shell)
        return;
    for (BatchFile* batch = first_shell->batch_file; batch; batch = batch->Previous()) {
        if (RunsTheImage(*batch))
            batch->FollowEdit(at, removed, inserted);
    }
}

// Whether the line still fits the image; a line that does not is left out
// with a log line instead of ending the program.
bool Fits(const std::string& text)
{
    if (autoexec_length + StoredLength(text) < IMAGE_SIZE)
        return true;
    CONSOLE_PrintLine("AUTOEXEC: AUTOEXEC.BAT is full (%zu bytes); line left out: %.60s",
        IMAGE_SIZE, text.c_str());
    return false;
}

// The section's text, cut after the last whole line that fits SECTION_LIMIT.
std::string SectionTextThatFits(const std::string& text)
{
    if (text.size() <= SECTION_LIMIT)
        return text;
    const size_t cut = text.rfind('\n', SECTION_LIMIT - 1);
    const size_t kept = cut == std::string::npos ? 0 : cut + 1;
    size_t dropped_lines = 0;
    for (size_t i = kept; i < text.size(); ++i)
        dropped_lines += text[i] == '\n';
    if (text.back() != '\n')
        ++dropped_lines;
    const size_t first_dropped
        = size_t(std::count(text.begin(), text.begin() + long(kept), '\n')) + 1;
    CONSOLE_PrintLine("AUTOEXEC: the [autoexec] section does not fit in AUTOEXEC.BAT: its lines "
                      "from line %zu on (%zu lines, %zu bytes) are left out",
        first_dropped, dropped_lines, text.size() - kept);
    return text.substr(0, kept);
}

// A -c command whose program is a batch file is CALLed, so that the lines
// after it (the "exit" of -exit) still run when it ends.
std::string WithCallForBatch(const std::string& command)
{
    const size_t start = command.find_first_not_of(" \t@");
    if (start == std::string::npos)
        return command;
    const size_t end = command.find_first_of(" \t/", start);
    const std::string word = command.substr(start, end == std::string::npos ? end : end - start);
    if (word.size() > 4 && UTIL_EqualsIgnoreCase(word.substr(word.size() - 4), ".bat"))
        return "CALL " + command;
    return command;
}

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
    // Append and Prepend keep out what does not fit.
    for (const std::string& line : autoexec_lines) {
        std::memcpy(autoexec_image + length, line.data(), line.size());
        length += line.size();
        autoexec_image[length++] = '\r';
        autoexec_image[length++] = '\n';
        autoexec_image[length] = '\0';
    }
    autoexec_length = length;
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
    if (!Fits(text))
        return;
    FollowEdit(uint32_t(autoexec_length), 0, StoredLength(text));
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
    if (!Fits(text))
        return;
    FollowEdit(0, 0, StoredLength(text));
    autoexec_lines.push_front(text);
    AUTOEXEC_Rebuild();
}

void AutoexecLine::Remove()
{
    if (m_installed) {
        uint32_t at = 0;
        for (auto it = autoexec_lines.begin(); it != autoexec_lines.end();) {
            if (*it != m_text) {
                at += StoredLength(*it);
                ++it;
                continue;
            }
            FollowEdit(at, StoredLength(*it), 0);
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

    bool IsCommandLine(const std::string& text) const
    {
        for (int i = 1; i <= COMMAND_LINES; ++i) {
            if (!m_lines[i].Text().empty() && m_lines[i].Text() == text)
                return true;
        }
        return false;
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
        m_lines[0].Append(SectionTextThatFits(text));
    }
    for (int i = 1;; ++i) {
        std::string command;
        if (!arguments.GetStringAfter("-c", command, true))
            break;
        if (i > COMMAND_LINES) {
            CONSOLE_PrintLine(
                "AUTOEXEC: more than %d -c commands; left out: %s", COMMAND_LINES, command.c_str());
            continue;
        }
        for (char& c : command) {
            if (c == '\'')
                c = '"';
        }
        m_lines[i].Append(WithCallForBatch(command));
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

bool AUTOEXEC_IsCommandLineAt(const BatchFile& batch)
{
    if (!autoexec_module || !RunsTheImage(batch))
        return false;
    uint32_t at = 0;
    for (const std::string& line : autoexec_lines) {
        if (at == batch.LineStart())
            return autoexec_module->IsCommandLine(line);
        at += StoredLength(line);
    }
    return false;
}

void AUTOEXEC_Startup(Section* section)
{
    // A new machine in the same process replaces the lines of the last one.
    autoexec_module.reset();
    autoexec_module = std::make_unique<AUTOEXEC>(section);
}
