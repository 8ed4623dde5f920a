// What a command line names: a built-in command, a drive change, a program or
// batch file found on disk, or a configuration property. Programs start
// through the guest's own int 21h AX=4B00h, so they run as DOS runs them.
#include <algorithm>
#include <cstring>
#include <string>

#include "config/config_registry.h"
#include "config/messages.h"
#include "config/string_util.h"
#include "dos/dos_files.h"
#include "dos/exec_block.h"
#include "dos/fcb_parse.h"
#include "machine/callbacks.h"
#include "machine/cpu/descriptors.h"
#include "machine/cpu/registers.h"
#include "machine/memory.h"
#include "shell/autoexec.h"
#include "shell/batch_file.h"
#include "shell/shell.h"

namespace {

// Decides what a typed line means and carries it out. DispatchCommand cuts off the first word and
// tries it as a built-in command, then through RunProgram, then through SetPropertyCommand, and
// prints an error when all three decline. RunProgram and SetPropertyCommand return true once they
// have dealt with the word, even if that meant printing a message of their own. RunProgram finds
// files with SearchPath, turns a batch file into the current batch_file, and starts a program by
// building the DOS EXEC parameters on the guest stack.
constexpr size_t PATH_BUFFER = 80;
// One less than PATH_BUFFER, leaving room for the closing NUL.
constexpr size_t PATH_LIMIT = 79;
constexpr uint16_t SCRATCH = 0x200;     // guest stack bytes the program start uses
constexpr uint16_t SCRATCH_PATH = 0x20; // offsets in it
constexpr uint16_t SCRATCH_TAIL = 0x100;
constexpr size_t TAIL_TEXT = 126;
constexpr uint16_t PSP_FCB1 = 0x5C;
constexpr uint16_t PSP_FCB2 = 0x6C;
constexpr size_t FCB_WORK = 256;

const char* const EXTENSIONS[] = {".COM", ".EXE", ".BAT"};

// A '/' or '=' ends the word without a blank, so "DIR/W" and "PATH=C:\" split after the name. The
// colon does not, which lets "C:" reach RunProgram whole.
bool WordEnd(char c)
{
    return c == '\0' || c == '\t' || c == ' ' || c == '/' || c == '=';
}

const SHELL_CommandEntry* FindCommand(const char* word)
{
    for (const SHELL_CommandEntry* entry = shell_command_table; entry->name; ++entry) {
        if (UTIL_EqualsIgnoreCase(entry->name, word))
            return entry;
    }
    return nullptr;
}

// The command-line FCBs of the PSP (MS-DOS fills them from the first two
// words of the tail): separators become NUL, a '/' stands alone with its
// switch letter, then each word is parsed as a file name.
void FillCommandLineFcbs(uint16_t psp, const std::string& arguments)
{
    char work[FCB_WORK + 1] = {};
    std::strncpy(work, arguments.c_str(), FCB_WORK - 1);
    for (size_t i = 0; i < FCB_WORK; ++i) {
        // strchr also finds the NUL that closes its list, hence the second test.
        if (std::strchr("\t ,;=", work[i]) && work[i])
            work[i] = '\0';
    }
    for (size_t i = 0; i < 250; ++i) {
        if (work[i] != '/')
            continue;
        work[i] = '\0';
        size_t letter = i + 1;
        while (letter < FCB_WORK && work[letter] == '\0')
            ++letter;
        if (letter + 1 >= FCB_WORK)
            break;
        // Moves the text behind the switch letter up by one place to make room for a NUL: "/Ab"
        // becomes NUL, 'A', NUL, 'b'. The count keeps the move within the first 256 bytes.
        std::memmove(work + letter + 2, work + letter + 1, FCB_WORK - letter - 2);
        work[letter + 1] = '\0';
        // Continues behind the inserted NUL, so the second switch of "/A/B" is handled as well.
        i = letter + 1;
    }
    // The moves above may have pushed a character into index 255, so the end is closed again
    // before parsing.
    for (size_t i = 255; i <= FCB_WORK; ++i)
        work[i] = '\0';
    size_t at = 0;
    // With no word left, this stops at FCB_WORK, where the extra byte of the array is still a NUL,
    // and the parser gets an empty string.
    while (at < FCB_WORK && work[at] == '\0')
        ++at;
    uint32_t consumed = 0;
    DOS_ParseFcbName(psp, PSP_FCB1, FCB_PARSE_SKIP_SEPARATOR, work + at, consumed);
    at += consumed;
    // The parser may stop inside a word, so its remainder is passed over before the second word is
    // looked for.
    while (at < FCB_WORK && work[at] != '\0')
        ++at;
    while (at < FCB_WORK && work[at] == '\0')
        ++at;
    DOS_ParseFcbName(psp, PSP_FCB2, FCB_PARSE_SKIP_SEPARATOR, work + at, consumed);
}

} // namespace

void DOS_Shell::DispatchCommand(char* text)
{
    char* line = UTIL_TrimSpace(text);
    char word[SHELL_LINE_SIZE];
    size_t length = 0;
    while (!WordEnd(line[length])) {
        // At a dot or backslash the letters so far are tried as a command, so "CD..", "CD\GAMES"
        // and "ECHO." work without a blank. The handler gets the text from that character on. If
        // nothing matches, the character joins the word, as in "FOO.BAT".
        if (line[length] == '.' || line[length] == '\\') {
            word[length] = '\0';
            if (const SHELL_CommandEntry* entry = FindCommand(word)) {
                (this->*entry->handler)(line + length);
                return;
            }
        }
        word[length] = line[length];
        ++length;
    }
    word[length] = '\0';
    // An empty line ends here, and so does one that begins with '/' or '='.
    if (length == 0)
        return;
    char* rest = line + length;
    if (const SHELL_CommandEntry* entry = FindCommand(word)) {
        (this->*entry->handler)(rest);
        return;
    }
    if (RunProgram(word, rest))
        return;
    if (SetPropertyCommand(word, rest))
        return;
    Print(MESSAGES_Lookup("SHELL_EXECUTE_ILLEGAL_COMMAND"), word);
}

bool DOS_Shell::SetPropertyCommand(const char* word, const char* rest)
{
    if (!config_registry)
        return false;
    Section* section = config_registry->FindSectionOfProperty(word);
    if (!section)
        return false;
    // The rest still begins with its separator, so "name=5" passes on "name" followed by "=5" with
    // nothing lost. DispatchCommand then runs the new line like a typed one, which needs a
    // writable buffer.
    if (*rest) {
        // Any length: CONFIG reads the whole line the shell keeps for it.
        std::string command = "z:\\config -set " + section->Name() + " " + word + rest;
        DispatchCommand(command.data());
        return true;
    }
    const std::string value = section->ValueText(word);
    // The marker text prints nothing, but the word still counts as handled.
    if (value != "PROP_NOT_EXIST")
        Print("%s\n", value.c_str());
    return true;
}

// Tries the name as given, then with each extension, and after that does the same in every usable
// PATH directory. The result lies in a static buffer that the next successful call overwrites, so
// a caller must copy it before searching again. Returns null when nothing is found.
const char* DOS_Shell::SearchPath(const char* name)
{
    static char found[PATH_BUFFER];
    const size_t length = std::strlen(name);
    if (length >= PATH_BUFFER)
        return nullptr;
    if (DOS_TestFileExists(name)) {
        std::strcpy(found, name);
        return found;
    }
    for (const char* extension : EXTENSIONS) {
        const std::string candidate = std::string(name) + extension;
        if (candidate.size() < PATH_BUFFER && DOS_TestFileExists(candidate.c_str())) {
            std::strcpy(found, candidate.c_str());
            return found;
        }
    }
    std::string entry;
    if (!GetEnvironmentValue("PATH", entry))
        return nullptr;
    const size_t equals = entry.find('=');
    if (equals == std::string::npos)
        return nullptr;
    size_t at = equals + 1;
    while (at < entry.size()) {
        if (entry[at] == ';') {
            ++at;
            continue;
        }
        size_t end = entry.find(';', at);
        if (end == std::string::npos)
            end = entry.size();
        std::string directory = entry.substr(at, std::min(end - at, PATH_LIMIT));
        // Moved on before the checks below, so that a skipped directory cannot hold the loop in
        // place.
        at = end;
        if (directory.empty() || directory.size() > 77)
            continue;
        if (directory.back() != '\\')
            directory.push_back('\\');
        // Keeps directory and name within PATH_LIMIT: 70 characters with the backslash and a name
        // of 8 come to 79 with the one added and pass, while a name of 9 is skipped. Extensions
        // are measured again for each candidate.
        if (directory.size() + length + 1 > PATH_LIMIT)
            continue;
        const std::string base = directory + name;
        for (const char* extension : {"", ".COM", ".EXE", ".BAT"}) {
            const std::string candidate = base + extension;
            if (candidate.size() < PATH_BUFFER && DOS_TestFileExists(candidate.c_str())) {
                std::strcpy(found, candidate.c_str());
                return found;
            }
        }
    }
    return nullptr;
}

bool DOS_Shell::RunProgram(const char* word, const char* rest)
{
    std::string arguments;
    if (*rest) {
        // A tail starts with a blank, so "PROG/A" passes " /A". The blank counts toward the length
        // limit below.
        if (rest[0] != ' ')
            arguments.push_back(' ');
        arguments.append(rest, std::min(std::strlen(rest), SHELL_LINE_SIZE - 1 - arguments.size()));
    }
    const size_t word_length = std::strlen(word);
    // Both "C:" and "C:\" select a drive. A failed change also returns true, because its own
    // message has been printed and the caller must not add another.
    if ((word_length == 2 && word[1] == ':')
        || (word_length == 3 && word[1] == ':' && word[2] == '\\')) {
        const char letter = UTIL_UpperChar(word[0]);
        if (letter >= 'A' && letter <= 'Z' && DOS_SelectDefaultDrive(uint8_t(letter - 'A')))
            return true;
        Print(MESSAGES_Lookup("SHELL_EXECUTE_DRIVE_NOT_FOUND"), letter);
        return true;
    }
    const char* found = SearchPath(word);
    if (!found)
        return false;
    std::string path = found;
    const size_t dot = path.rfind('.');
    std::string extension;
    // A dot with a backslash after it belongs to a directory, as in "C:\A.B\FOO", so such a file
    // counts as having no extension. It cannot be started itself, and the name is searched again
    // with .COM, .EXE and .BAT in that order.
    if (dot == std::string::npos || path.find('\\', dot) != std::string::npos) {
        if (path.size() > PATH_LIMIT)
            return false;
        bool any = false;
        for (const char* candidate_extension : EXTENSIONS) {
            if (const char* again = SearchPath((path + candidate_extension).c_str())) {
                path = again;
                any = true;
                break;
            }
        }
        if (!any)
            return false;
    }
    extension = path.substr(path.rfind('.'));
    if (UTIL_EqualsIgnoreCase(extension, ".bat")) {
        if (!BatchFile::CanOpen(path.c_str())) {
            Print(MESSAGES_Lookup("SHELL_CMD_FILE_NOT_FOUND"), path.c_str());
            return true;
        }
        // Put back after the switch, so the new batch file begins with the echo state in force
        // before it.
        const bool saved_echo = echo;
        // Without CALL the new batch file replaces the running one (DOS
        // semantics), except for a -c command's, which AUTOEXEC.BAT outlives.
        if (batch_file && !in_call && !AUTOEXEC_IsCommandLineAt(*batch_file))
            delete batch_file;
        batch_file = new BatchFile(this, path.c_str(), word, arguments.c_str());
        echo = saved_echo;
        return true;
    }
    if (!UTIL_EqualsIgnoreCase(extension, ".com") && !UTIL_EqualsIgnoreCase(extension, ".exe"))
        return false;

    // The guest's own EXEC, with a parameter block, the path and the tail in
    // scratch space below the shell's stack.
    reg_sp = uint16_t(reg_sp - SCRATCH);
    // The lowered stack pointer is the base of the scratch area: the parameter block at 0, the
    // path at 0x20 and the tail at 0x100. A path of 79 characters and its NUL ends before 0x70,
    // and the 128 tail bytes end at 0x180, so the pieces do not overlap within the 0x200 reserved.
    const uint16_t ss = segment_values[SEG_SS];
    const uint16_t sp = reg_sp;
    GuestExecBlock block(DOS_Linear(ss, sp));
    block.Reset();
    MEM_WriteFromHost(DOS_Linear(ss, uint16_t(sp + SCRATCH_PATH)), path.c_str(), path.size() + 1);
    // Keeps the arguments in full, as the tail below is cut to 126 characters.
    shell_full_command_line = arguments;
    const size_t tail_length = std::min(arguments.size(), TAIL_TEXT);
    uint8_t tail[128] = {};
    // The length byte leaves out the closing carriage return: " /A" is stored as 3, the three
    // characters, then the return. One byte, 126 characters and the return fill the 128 bytes
    // exactly.
    tail[0] = uint8_t(tail_length);
    std::memcpy(tail + 1, arguments.data(), tail_length);
    tail[tail_length + 1] = '\r';
    MEM_WriteFromHost(DOS_Linear(ss, uint16_t(sp + SCRATCH_TAIL)), tail, sizeof(tail));
    FillCommandLineFcbs(m_psp.Segment(), arguments);
    // Zero tells EXEC to give the program a copy of the caller's environment.
    block.data.environment = 0;
    block.data.command_tail = FarPtr16Make(ss, uint16_t(sp + SCRATCH_TAIL));
    block.data.fcb1 = FarPtr16Make(m_psp.Segment(), PSP_FCB1);
    block.data.fcb2 = FarPtr16Make(m_psp.Segment(), PSP_FCB2);
    // The fields above were set in the host's copy, so this has to come before the interrupt for
    // DOS to see them.
    block.StoreToGuest();
    // EXEC expects the path in DS:DX and the parameter block in ES:BX; both lie in the stack
    // segment here.
    reg_ax = 0x4B00;
    CPU_SetSegGeneral(SEG_DS, ss);
    reg_dx = uint16_t(sp + SCRATCH_PATH);
    CPU_SetSegGeneral(SEG_ES, ss);
    reg_bx = sp;
    reg_flags &= ~uint32_t(FLAGBIT_IF);
    CALLBACK_CallInterrupt(0x21);
    // Gives back exactly the bytes taken above; a return added between the two changes would leave
    // the shell's stack pointer too low.
    reg_sp = uint16_t(reg_sp + SCRATCH);
    return true;
}
