// shell/shell.h -- the command shell COMMAND.COM: a built-in program that
// reads command lines (from the keyboard or a batch file), runs its own
// commands, and starts programs through the guest's DOS EXEC call.
//
// The first shell runs inside the start function SHELL_Startup, with
// "/INIT AUTOEXEC.BAT"; when it ends, the emulation ends. Further shells are
// program starts of Z:\COMMAND.COM and end with EXIT.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "dos/sda.h"
#include "shell/programs/program.h"

class BatchFile;
class ConfigRegistry;

constexpr uint32_t SHELL_LINE_SIZE = 4096; // line buffers, terminator included

class DOS_Shell : public Program {
public:
    DOS_Shell();
    ~DOS_Shell() override;

    void Run() override;
    // Runs the current batch file chain to its end (COMMAND /C and int 2Eh).
    void RunBatchOnly();
    // The batch file's next line into `line`, echoed with the prompt unless
    // echo is off or it starts with '@', and run.
    void RunNextBatchLine(char* line);
    // One command line (at most 4095 characters); changed in place.
    void ExecuteLine(char* line);
    // Takes '<', '>' and '>>' redirections out of the line; answers the number
    // of '|'. The line ends at the first '|'.
    uint32_t SplitRedirection(char* line, std::string& input, std::string& output, bool& has_input,
        bool& has_output, bool& append);
    void DispatchCommand(char* line);
    bool SetPropertyCommand(const char* word, const char* rest);
    // A program file for the name: as given, with .COM, .EXE, .BAT, then along
    // PATH; null when none. The result lives until the next call.
    const char* SearchPath(const char* name);
    bool RunProgram(const char* word, const char* rest);
    void PrintPrompt();
    void ReportSyntaxError();
    // One line typed at the prompt (line editing).
    void ReadInputLine(char* line);

    // Built-in commands (the handlers of the command table).
    void Echo(char* arguments);
    void Exit(char* arguments);
    void Remark(char* arguments);
    void ShowAttributeHelp(char* arguments);
    void ClearScreen(char* arguments);
    void Pause(char* arguments);
    void CallBatch(char* arguments);
    void JumpToLabel(char* arguments);
    void ShiftParameters(char* arguments);
    void EvaluateIf(char* arguments);
    void SetVariable(char* arguments);
    void ShowOrSetPath(char* arguments);
    void ShowVersion(char* arguments);
    void LoadHigh(char* arguments);
    void TypeFile(char* arguments);
    void MakeDirectory(char* arguments);
    void RemoveDirectory(char* arguments);
    void ChangeDirectory(char* arguments);
    void DeleteFiles(char* arguments);
    void RenameFile(char* arguments);
    void SubstituteDrive(char* arguments);
    void ListDirectory(char* arguments);
    void CopyFiles(char* arguments);
    void AskChoice(char* arguments);
    void ShowDate(char* arguments);
    void ShowTime(char* arguments);
    void ListCommands(char* arguments);

    static char* SkipBlanks(char* cursor);
    static char* SkipBlanksAndEquals(char* cursor);
    // SET's value with %NAME% and %% replaced.
    std::string ExpandSetValue(const char* text) const;
    // "." is every file, ".EXT" every file with that extension.
    static std::string ExpandDotPattern(const char* text);
    // 1234567 as "1,234,567".
    static std::string FormatThousands(uint64_t value);

    // The help convention of the built-in commands: "/?" anywhere prints the
    // command's description and its long help; true when it did.
    bool ShowHelpIfAsked(char* arguments, const char* help_key, const char* name);

    std::list<std::string> history;         // newest first
    std::list<std::string> completion_list; // candidates of a Tab completion
    uint16_t completion_start = 0;
    uint16_t input_handle = 0;
    BatchFile* batch_file = nullptr;
    bool echo = true;
    bool exit = false;
    bool in_call = false;
};

// The search attribute of the commands that walk a directory: every entry
// but the volume label.
constexpr uint8_t SHELL_SEARCH_ANY = 0xF7;

// The commands that search a directory do it in the kernel's FCB search
// buffer, so the DTA of the program that called the shell keeps its
// contents; the swap holds for the life of the object.
class SearchDtaSwap {
public:
    SearchDtaSwap();
    ~SearchDtaSwap();
    SearchDtaSwap(const SearchDtaSwap&) = delete;
    SearchDtaSwap& operator=(const SearchDtaSwap&) = delete;

private:
    GuestSda m_sda;
    FarPtr16 m_saved;
};

// One row of the command table.
struct SHELL_CommandEntry {
    const char* name; // upper case; null ends the table
    bool hidden;      // listed by HELP /ALL only
    void (DOS_Shell::*handler)(char* arguments);
    const char* help_key;
};
extern const SHELL_CommandEntry shell_command_table[];

// The first shell while it runs, else null.
extern DOS_Shell* first_shell;
// The whole argument text of the last program the shell started (the command
// tail holds 126 characters of it).
extern std::string shell_full_command_line;

void SHELL_Startup(ConfigRegistry* registry);
void PROGRAMS_NewShell(Program** out);
// The shell's messages (SHELL_Startup defines them).
void SHELL_DefineMessages();
