// The shell's own commands: the command table, the "/?" help every command
// offers, and EXIT.
#include <cstring>
#include <string>

#include "config/messages.h"
#include "config/string_util.h"
#include "shell/shell.h"

// Ties command names to the DOS_Shell members that carry them out and gives those members a shared
// answer to "/?". DispatchCommand searches the table from the top, ignoring case, and passes the
// chosen handler the rest of the line as writable text. The search stops at the entry whose name
// is null, so that entry has to stay last. Several names may share one handler and one help key,
// as DEL, DELETE and ERASE do. A handler offers its arguments to ShowHelpIfAsked before doing any
// work and returns at once when that reports true.
const SHELL_CommandEntry shell_command_table[] = {
    {"DIR", false, &DOS_Shell::ListDirectory, "SHELL_CMD_DIR_HELP"},
    {"CHDIR", true, &DOS_Shell::ChangeDirectory, "SHELL_CMD_CHDIR_HELP"},
    {"ATTRIB", true, &DOS_Shell::ShowAttributeHelp, "SHELL_CMD_ATTRIB_HELP"},
    {"CALL", true, &DOS_Shell::CallBatch, "SHELL_CMD_CALL_HELP"},
    {"CD", false, &DOS_Shell::ChangeDirectory, "SHELL_CMD_CHDIR_HELP"},
    {"CHOICE", true, &DOS_Shell::AskChoice, "SHELL_CMD_CHOICE_HELP"},
    {"CLS", false, &DOS_Shell::ClearScreen, "SHELL_CMD_CLS_HELP"},
    {"COPY", false, &DOS_Shell::CopyFiles, "SHELL_CMD_COPY_HELP"},
    {"DATE", false, &DOS_Shell::ShowDate, "SHELL_CMD_DATE_HELP"},
    {"DEL", false, &DOS_Shell::DeleteFiles, "SHELL_CMD_DELETE_HELP"},
    {"DELETE", true, &DOS_Shell::DeleteFiles, "SHELL_CMD_DELETE_HELP"},
    {"ERASE", true, &DOS_Shell::DeleteFiles, "SHELL_CMD_DELETE_HELP"},
    {"ECHO", true, &DOS_Shell::Echo, "SHELL_CMD_ECHO_HELP"},
    {"EXIT", false, &DOS_Shell::Exit, "SHELL_CMD_EXIT_HELP"},
    {"GOTO", true, &DOS_Shell::JumpToLabel, "SHELL_CMD_GOTO_HELP"},
    {"HELP", true, &DOS_Shell::ListCommands, "SHELL_CMD_HELP_HELP"},
    {"IF", true, &DOS_Shell::EvaluateIf, "SHELL_CMD_IF_HELP"},
    {"LOADHIGH", true, &DOS_Shell::LoadHigh, "SHELL_CMD_LOADHIGH_HELP"},
    {"LH", true, &DOS_Shell::LoadHigh, "SHELL_CMD_LOADHIGH_HELP"},
    {"MKDIR", true, &DOS_Shell::MakeDirectory, "SHELL_CMD_MKDIR_HELP"},
    {"MD", false, &DOS_Shell::MakeDirectory, "SHELL_CMD_MKDIR_HELP"},
    {"PATH", true, &DOS_Shell::ShowOrSetPath, "SHELL_CMD_PATH_HELP"},
    {"PAUSE", true, &DOS_Shell::Pause, "SHELL_CMD_PAUSE_HELP"},
    {"RMDIR", true, &DOS_Shell::RemoveDirectory, "SHELL_CMD_RMDIR_HELP"},
    {"RD", false, &DOS_Shell::RemoveDirectory, "SHELL_CMD_RMDIR_HELP"},
    {"REM", true, &DOS_Shell::Remark, "SHELL_CMD_REM_HELP"},
    {"RENAME", true, &DOS_Shell::RenameFile, "SHELL_CMD_RENAME_HELP"},
    {"REN", false, &DOS_Shell::RenameFile, "SHELL_CMD_RENAME_HELP"},
    {"SET", true, &DOS_Shell::SetVariable, "SHELL_CMD_SET_HELP"},
    {"SHIFT", true, &DOS_Shell::ShiftParameters, "SHELL_CMD_SHIFT_HELP"},
    {"SUBST", true, &DOS_Shell::SubstituteDrive, "SHELL_CMD_SUBST_HELP"},
    {"TIME", false, &DOS_Shell::ShowTime, "SHELL_CMD_TIME_HELP"},
    {"TYPE", false, &DOS_Shell::TypeFile, "SHELL_CMD_TYPE_HELP"},
    {"VER", false, &DOS_Shell::ShowVersion, "SHELL_CMD_VER_HELP"},
    {nullptr, false, nullptr, nullptr},
};

// Returns true when the help was printed, which tells the caller to leave without acting; on false
// nothing has been printed and the command goes on with the same buffer.
bool DOS_Shell::ShowHelpIfAsked(char* arguments, const char* help_key, const char* name)
{
    if (!UTIL_TakeSwitch(arguments, "?"))
        return false;
    PrintRaw(MESSAGES_Lookup(help_key));
    PrintRaw("\n");
    // The long text is stored under the short text's key with "_LONG" added, so EXIT looks up
    // SHELL_CMD_EXIT_HELP_LONG.
    const char* long_help = MESSAGES_Lookup(std::string(help_key) + "_LONG");
    // The compared text has 19 characters, so a count of 20 takes in the closing NUL and a help
    // text that merely begins with these words does not match. Without a long text the bare
    // command name is printed instead.
    if (std::strncmp(long_help, "Message not Found!\n", 20) == 0)
        Print("%s\n", name);
    else
        PrintRaw(long_help);
    return true;
}

void DOS_Shell::Exit(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_EXIT_HELP", "EXIT"))
        return;
    // This just sets the flag; the method then returns to its caller like any other command.
    exit = true;
}
