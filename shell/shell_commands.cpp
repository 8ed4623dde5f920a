// The shell's own commands: the command table, the "/?" help every command
// offers, and EXIT.
#include <cstring>
#include <string>

#include "config/messages.h"
#include "config/string_util.h"
#include "shell/shell.h"

const SHELL_CommandEntry shell_command_table[] = {
    {"EXIT", false, &DOS_Shell::Exit, "SHELL_CMD_EXIT_HELP"},
    {nullptr, false, nullptr, nullptr},
};

bool DOS_Shell::ShowHelpIfAsked(char* arguments, const char* help_key, const char* name)
{
    if (!UTIL_TakeSwitch(arguments, "?"))
        return false;
    PrintRaw(MESSAGES_Lookup(help_key));
    PrintRaw("\n");
    const char* long_help = MESSAGES_Lookup(std::string(help_key) + "_LONG");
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
    exit = true;
}
