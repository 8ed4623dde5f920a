// The shell's command loop, its prompt and the redirection of standard input
// and output around one command.
#include "shell/shell.h"

#include <cstring>

#include "config/messages.h"
#include "config/string_util.h"
#include "config/termination.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_file.h"
#include "frontend/console.h"
#include "shell/batch_file.h"

DOS_Shell* first_shell = nullptr;
std::string shell_full_command_line;

namespace {

constexpr uint16_t REDIRECT_ATTRIBUTES = 0x20; // archive
constexpr uint8_t CREATE_OR_REPLACE
    = 0x12; // AH=6Ch: replace an existing file, create a missing one

bool HandleOpen(const GuestPsp& psp, uint16_t handle)
{
    return psp.TranslateHandle(handle) != PSP_FREE_HANDLE;
}

void OpenConsole()
{
    uint16_t handle = 0;
    DOS_OpenHandle("con", DOS_OPEN_READWRITE, handle);
}

// The name after '<' or '>': white space skipped, then up to a NUL, a blank
// or one of the stop characters; a ':' at its end is dropped ("con:").
std::string TakeName(char*& at, const char* stops)
{
    while (*at == ' ' || *at == '\t')
        ++at;
    std::string name;
    while (*at && *at != ' ' && !std::strchr(stops, *at))
        name.push_back(*at++);
    if (!name.empty() && name.back() == ':')
        name.pop_back();
    return name;
}

} // namespace

DOS_Shell::DOS_Shell() = default;

DOS_Shell::~DOS_Shell()
{
    // A shell that ends by EXIT from a batch file leaves that file (and the
    // ones that called it) behind; each hands back the one below it.
    while (batch_file)
        delete batch_file;
    history.clear();
    completion_list.clear();
}

void PROGRAMS_NewShell(Program** out)
{
    *out = new DOS_Shell;
}

void DOS_Shell::Run()
{
    char line[SHELL_LINE_SIZE] = {};
    std::string text;
    if (m_command_line->GetRestAfterPrefix("/C", text)) {
        std::strncpy(line, text.c_str(), SHELL_LINE_SIZE - 1);
        line[strcspn(line, "\r\n")] = 0;
        DOS_Shell temporary;
        temporary.echo = echo;
        temporary.ExecuteLine(line);
        temporary.RunBatchOnly();
        return;
    }
    if (m_command_line->GetStringAfter("/INIT", text, true)) {
        std::strncpy(line, text.c_str(), SHELL_LINE_SIZE - 1);
        ExecuteLine(line);
    } else {
        Print(MESSAGES_Lookup("SHELL_STARTUP_SUB"), "SVN");
    }
    do {
        if (batch_file) {
            RunNextBatchLine(line);
        } else {
            if (echo)
                PrintPrompt();
            ReadInputLine(line);
            ExecuteLine(line);
            if (echo && !batch_file)
                PrintRaw("\n");
        }
    } while (!exit);
}

void DOS_Shell::RunBatchOnly()
{
    char line[SHELL_LINE_SIZE] = {};
    while (batch_file)
        RunNextBatchLine(line);
}

void DOS_Shell::RunNextBatchLine(char* line)
{
    // Built-in commands run no guest code, so a batch file of them (a GOTO
    // loop) would never reach the event pump that takes a termination request.
    HOST_QuitOnTermination();
    if (!batch_file->NextLine(line))
        return;
    if (echo && line[0] != '@') {
        PrintPrompt();
        PrintRaw(line);
        PrintRaw("\n");
    }
    ExecuteLine(line);
    if (echo)
        PrintRaw("\n");
}

void DOS_Shell::PrintPrompt()
{
    char directory[DOS_RESOLVED_LENGTH] = {};
    DOS_QueryCurrentDirectory(0, directory);
    Print("%c:\\%s>", 'A' + DOS_QueryDefaultDrive(), directory);
}

void DOS_Shell::ReportSyntaxError()
{
    PrintRaw(MESSAGES_Lookup("SHELL_SYNTAXERROR"));
}

uint32_t DOS_Shell::SplitRedirection(char* line, std::string& input, std::string& output,
    bool& has_input, bool& has_output, bool& append)
{
    uint32_t pipes = 0;
    bool quoted = false;
    char* write = line;
    char* at = line;
    while (*at) {
        const char c = *at;
        if (quoted || c == '"') {
            if (c == '"')
                quoted = !quoted;
            *write++ = *at++;
            continue;
        }
        if (c == '<') {
            ++at;
            input = TakeName(at, ">|");
            has_input = true;
        } else if (c == '>') {
            ++at;
            append = *at == '>';
            if (append)
                ++at;
            output = TakeName(at, "<|");
            has_output = true;
        } else if (c == '|') {
            ++pipes;
            *write++ = '\0';
            ++at;
        } else {
            *write++ = *at++;
        }
    }
    *write = '\0';
    return pipes;
}

namespace {

// Takes a standard handle's entry out of the table with its open file kept
// (no other handle holds it meanwhile, so programs the line starts see the
// handles they would see in DOS); false when the handle names no open file.
bool SetAside(const GuestPsp& psp, uint16_t handle, uint8_t& entry)
{
    entry = psp.TranslateHandle(handle);
    if (entry >= DOS_OPEN_FILES || !dos_open_files[entry])
        return false;
    psp.StoreHandle(handle, PSP_FREE_HANDLE);
    return true;
}

} // namespace

void DOS_Shell::ExecuteLine(char* text)
{
    if (text[0] == '@')
        text[0] = ' ';
    char* line = UTIL_TrimSpace(text);
    std::string input, output;
    bool has_input = false, has_output = false, append = false;
    if (SplitRedirection(line, input, output, has_input, has_output, append) > 0)
        CONSOLE_PrintLine("SHELL: Multiple command on 1 line not supported");
    if (!has_input && !has_output) {
        DispatchCommand(line);
        return;
    }

    const GuestPsp& psp = m_psp;
    const bool input_was_open = HandleOpen(psp, 0);
    const bool output_was_open = HandleOpen(psp, 1);
    uint16_t handle = 0;
    // The files behind the handles the line replaces are kept and put back
    // after it, so a redirection inside a batch file whose own output goes to a
    // file (COMMAND /C X.BAT > OUT.TXT) leaves the later lines writing there.
    uint8_t saved_input = PSP_FREE_HANDLE;
    uint8_t saved_output = PSP_FREE_HANDLE;
    bool keep_input = false;
    bool keep_output = false;
    if (has_input && DOS_OpenHandle(input.c_str(), DOS_OPEN_READ, handle)) {
        DOS_CloseHandle(handle);
        CONSOLE_PrintLine("SHELL: Redirect input from %s", input.c_str());
        keep_input = input_was_open && SetAside(psp, 0, saved_input);
        if (input_was_open && !keep_input)
            DOS_CloseHandle(0);
        DOS_OpenHandle(input.c_str(), DOS_OPEN_READ, handle);
    }
    if (has_output) {
        CONSOLE_PrintLine("SHELL: Redirect output to %s", output.c_str());
        // Handle 0 is filled first, so that the file becomes handle 1.
        const bool fill_input = !input_was_open && !has_input;
        if (fill_input)
            OpenConsole();
        keep_output = output_was_open && SetAside(psp, 1, saved_output);
        if (output_was_open && !keep_output)
            DOS_CloseHandle(1);
        bool opened = false;
        if (append) {
            opened = DOS_OpenHandle(output.c_str(), DOS_OPEN_READWRITE, handle);
            if (opened) {
                uint32_t end = 0;
                DOS_SeekHandle(1, end, DOS_SEEK_END);
            } else {
                opened = DOS_CreateHandle(output.c_str(), REDIRECT_ATTRIBUTES, handle);
            }
        } else {
            uint16_t result = 0;
            opened = DOS_OpenOrCreate(output.c_str(), DOS_OPEN_READWRITE, REDIRECT_ATTRIBUTES,
                CREATE_OR_REPLACE, handle, result);
        }
        if (!opened && output_was_open)
            OpenConsole();
        if (fill_input)
            DOS_CloseHandle(0);
    }

    DispatchCommand(line);

    if (has_input)
        DOS_CloseHandle(0);
    if (has_output)
        DOS_CloseHandle(1);
    if (keep_input) {
        psp.StoreHandle(0, saved_input);
    } else if (has_input && input_was_open) {
        OpenConsole();
    }
    if (keep_output) {
        psp.StoreHandle(1, saved_output);
    } else if (has_output && output_was_open) {
        if (!HandleOpen(psp, 0)) {
            OpenConsole();
            OpenConsole();
            DOS_CloseHandle(0);
        } else {
            OpenConsole();
        }
    }
}
