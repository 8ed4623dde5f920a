// The shell's texts, by key, in the order a language file lists them. The
// first definition wins, so a language file read earlier replaces them.
#include "config/messages.h"
#include "shell/shell.h"

namespace {

// Supplies the built-in wording of what the shell prints and puts it into the program's message
// store. The data is one constant table of key and text pairs, and a single function walks it from
// top to bottom, handing over one pair at a time. Command code never touches the table: it asks
// MESSAGES_Lookup for a key and passes the result to Print with arguments, or to PrintRaw without
// them. SHELL_Startup registers the texts before it creates the first shell, so they are in place
// when the first command runs.
struct ShellMessage {
    // The name command code looks the text up by, spelled out again as a literal at the place of
    // use. The compiler cannot compare the two spellings, so renaming a key here means changing
    // its callers as well, such as "SHELL_CMD_DEL_ERROR" in DeleteFiles. A language file that
    // replaces the text has to use the same key too.
    const char* key;
    // Often a printf-style format whose conversions must agree in number, order and type with what
    // the caller passes. "SHELL_CMD_CHDIR_HINT" has %c because ChangeDirectory gives it a drive
    // letter, while "SHELL_CMD_CHDIR_HINT_2" has %s for the suggested name; swapping them would
    // make Print misread its arguments. A text without conversions can go through PrintRaw, as
    // "SHELL_ILLEGAL_PATH" does. The line end belongs to the text, since neither call is given one
    // separately. A forgotten comma after the key would join key and text into one literal and
    // leave this pointer null.
    const char* text;
};

// The welcome box (code page 437 double-line frame, 70 columns, bright white
// on blue). It is kept for language files; the shell does not print it.
#define BOX_TOP                                                                                    \
    "\033[44;"                                                                                     \
    "1m\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"   \
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" \
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" \
    "\xCD\xBB\n"
// Closes the frame with a left corner, 68 horizontal bars and a right corner, which makes the 70
// columns of the top edge: three rows of 23 characters here and the corner on the fourth. Unlike
// the top edge it sets no colour, because the blue background is still on at that point;
// "SHELL_STARTUP_END" adds the reset sequence after it. Being a string literal, it joins its
// neighbours at compile time.
#define BOX_BOTTOM                                                                                 \
    "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" \
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" \
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD" \
    "\xBC\n"

// The startup pieces only make a closed box in this order: BEGIN brings the top edge, the CGA,
// HERC and DEBUG rows can follow, and END brings the bottom edge. In BEGIN, %-8s pads its argument
// to eight columns; a longer one pushes the right border outwards. A hex escape takes in every hex
// digit after it, so \xBA needs a blank or another non-hex character next: "\xBACGA" would be read
// as the single value BACh, too big for a character. Ending the literal and opening a new one also
// stops the escape.
constexpr ShellMessage SHELL_MESSAGES[] = {
    {"SHELL_ILLEGAL_PATH", "Illegal Path.\n"},
    {"SHELL_CMD_HELP",
        "If you want a list of all supported commands type \033[33;1mhelp /all\033[0m .\nA short "
        "list of the most often used commands:\n"},
    {"SHELL_CMD_ECHO_ON", "ECHO is on.\n"},
    {"SHELL_CMD_ECHO_OFF", "ECHO is off.\n"},
    {"SHELL_ILLEGAL_SWITCH", "Illegal switch: %s.\n"},
    {"SHELL_MISSING_PARAMETER", "Required parameter missing.\n"},
    {"SHELL_CMD_CHDIR_ERROR", "Unable to change to: %s.\n"},
    {"SHELL_CMD_CHDIR_HINT", "Hint: To change to different drive type \033[31m%c:\033[0m\n"},
    {"SHELL_CMD_CHDIR_HINT_2",
        "directoryname is longer than 8 characters and/or contains spaces.\nTry \033[31mcd "
        "%s\033[0m\n"},
    {"SHELL_CMD_CHDIR_HINT_3",
        "You are still on drive Z:, change to a mounted drive with \033[31mC:\033[0m.\n"},
    {"SHELL_CMD_DATE_HELP", "Displays or changes the internal date.\n"},
    {"SHELL_CMD_DATE_ERROR", "The specified date is not correct.\n"},
    {"SHELL_CMD_DATE_DAYS", "3SunMonTueWedThuFriSat"},
    {"SHELL_CMD_DATE_NOW", "Current date: "},
    {"SHELL_CMD_DATE_SETHLP", "Type 'date MM-DD-YYYY' to change.\n"},
    {"SHELL_CMD_DATE_FORMAT", "M/D/Y"},
    {"SHELL_CMD_DATE_HELP_LONG",
        "DATE [[/T] [/H] [/S] | MM-DD-YYYY]\n"
        "  MM-DD-YYYY: new date to set\n"
        "  /S:         Permanently use host time and date as DOS time\n"
        "  /F:         Switch back to Quarvo internal time (opposite of /S)\n"
        "  /T:         Only display date\n"
        "  /H:         Synchronize with host\n"},
    {"SHELL_CMD_TIME_HELP", "Displays the internal time.\n"},
    {"SHELL_CMD_TIME_NOW", "Current time: "},
    {"SHELL_CMD_TIME_HELP_LONG",
        "TIME [/T] [/H]\n"
        "  /T:         Display simple time\n"
        "  /H:         Synchronize with host\n"},
    {"SHELL_CMD_MKDIR_ERROR", "Unable to make: %s.\n"},
    {"SHELL_CMD_RMDIR_ERROR", "Unable to remove: %s.\n"},
    {"SHELL_CMD_DEL_ERROR", "Unable to delete: %s.\n"},
    {"SHELL_SYNTAXERROR", "The syntax of the command is incorrect.\n"},
    {"SHELL_CMD_SET_NOT_SET", "Environment variable %s not defined.\n"},
    {"SHELL_CMD_SET_OUT_OF_SPACE", "Not enough environment space left.\n"},
    {"SHELL_CMD_IF_EXIST_MISSING_FILENAME", "IF EXIST: Missing filename.\n"},
    {"SHELL_CMD_IF_ERRORLEVEL_MISSING_NUMBER", "IF ERRORLEVEL: Missing number.\n"},
    {"SHELL_CMD_IF_ERRORLEVEL_INVALID_NUMBER", "IF ERRORLEVEL: Invalid number.\n"},
    {"SHELL_CMD_GOTO_MISSING_LABEL", "No label supplied to GOTO command.\n"},
    {"SHELL_CMD_GOTO_LABEL_NOT_FOUND", "GOTO: Label %s not found.\n"},
    {"SHELL_CMD_FILE_NOT_FOUND", "File %s not found.\n"},
    {"SHELL_CMD_FILE_EXISTS", "File %s already exists.\n"},
    {"SHELL_CMD_DIR_INTRO", "Directory of %s.\n"},
    {"SHELL_CMD_DIR_BYTES_USED", "%5d File(s) %17s Bytes.\n"},
    {"SHELL_CMD_DIR_BYTES_FREE", "%5d Dir(s)  %17s Bytes free.\n"},
    {"SHELL_EXECUTE_DRIVE_NOT_FOUND",
        "Drive %c does not exist!\nYou must \033[31mmount\033[0m it first. Type "
        "\033[1;33mintro\033[0m or \033[1;33mintro mount\033[0m for more information.\n"},
    {"SHELL_EXECUTE_ILLEGAL_COMMAND", "Illegal command: %s.\n"},
    {"SHELL_CMD_PAUSE", "Press any key to continue.\n"},
    {"SHELL_CMD_PAUSE_HELP", "Waits for 1 keystroke to continue.\n"},
    {"SHELL_CMD_COPY_FAILURE", "Copy failure : %s.\n"},
    {"SHELL_CMD_COPY_SUCCESS", "   %d File(s) copied.\n"},
    {"SHELL_CMD_COPY_DISK_FULL", "Insufficient disk space\n"},
    {"SHELL_CMD_SUBST_NO_REMOVE", "Unable to remove, drive not in use.\n"},
    {"SHELL_CMD_SUBST_FAILURE",
        "SUBST failed. You either made an error in your commandline or the target drive is "
        "already used.\nIt's only possible to use SUBST on Local drives"},
    {"SHELL_STARTUP_BEGIN",
        BOX_TOP
        "\xBA \033[32mWelcome to Quarvo \033[31m%-8s\033[37m                                    "
        "       \xBA\n"
        "\xBA                                                                    \xBA\n"
        "\xBA For a short introduction for new users type: \033[33mINTRO\033[37m                "
        "\xBA\n"
        "\xBA For supported shell commands type: \033[33mHELP\033[37m                           "
        "   \xBA\n"
        "\xBA                                                                    \xBA\n"
        "\xBA To adjust the emulated CPU speed, use \033[31mctrl-F11\033[37m and "
        "\033[31mctrl-F12\033[37m.       \xBA\n"
        "\xBA To activate the keymapper \033[31mctrl-F1\033[37m.                            "
        "     \xBA\n"
        "\xBA For more information read the \033[36mREADME\033[37m file in the Quarvo "
        "directory.  \xBA\n"
        "\xBA                                                                    \xBA\n"},
    {"SHELL_STARTUP_CGA",
        "\xBA Composite CGA mode is supported. Use \033[31mF12\033[37m to set composite output ON, "
        "OFF, or AUTO. \xBA\n"
        "\xBA \033[31m(Alt-)F11\033[37m changes hue; \033[31mctrl-alt-F11\033[37m selects "
        "early/late "
        "CGA model.     \xBA\n"
        "\xBA                                                                    \xBA\n"},
    {"SHELL_STARTUP_HERC",
        "\xBA Use \033[31mF11\033[37m to cycle through white, amber, and green monochrome "
        "color.    \xBA\n"
        "\xBA                                                                    \xBA\n"},
    {"SHELL_STARTUP_DEBUG",
        "\xBA Press \033[31malt-Pause\033[37m to enter the debugger or start the exe with "
        "\033[33mDEBUG\033[37m. \xBA\n"
        "\xBA                                                                    \xBA\n"},
    {"SHELL_STARTUP_END",
        "\xBA \033[32mHAVE FUN!\033[37m                                                          "
        "\xBA\n" BOX_BOTTOM "\033[0m\n"},
    {"SHELL_STARTUP_SUB", "\n\n\033[32;1mQuarvo %s Command Shell\033[0m\n\n"},
    {"SHELL_CMD_CHDIR_HELP", "Displays/changes the current directory.\n"},
    {"SHELL_CMD_CHDIR_HELP_LONG",
        "CHDIR [drive:][path]\nCHDIR [..]\nCD [drive:][path]\nCD [..]\n\n"
        "  ..   Specifies that you want to change to the parent directory.\n\n"
        "Type CD drive: to display the current directory in the specified drive.\n"
        "Type CD without parameters to display the current drive and directory.\n"},
    {"SHELL_CMD_CLS_HELP", "Clear screen.\n"},
    {"SHELL_CMD_DIR_HELP", "Directory View.\n"},
    {"SHELL_CMD_ECHO_HELP", "Display messages and enable/disable command echoing.\n"},
    {"SHELL_CMD_EXIT_HELP", "Exit from the shell.\n"},
    {"SHELL_CMD_HELP_HELP", "Show help.\n"},
    {"SHELL_CMD_MKDIR_HELP", "Make Directory.\n"},
    {"SHELL_CMD_MKDIR_HELP_LONG", "MKDIR [drive:][path]\nMD [drive:][path]\n"},
    {"SHELL_CMD_RMDIR_HELP", "Remove Directory.\n"},
    {"SHELL_CMD_RMDIR_HELP_LONG", "RMDIR [drive:][path]\nRD [drive:][path]\n"},
    {"SHELL_CMD_SET_HELP", "Change environment variables.\n"},
    {"SHELL_CMD_IF_HELP", "Performs conditional processing in batch programs.\n"},
    {"SHELL_CMD_GOTO_HELP", "Jump to a labeled line in a batch script.\n"},
    {"SHELL_CMD_SHIFT_HELP", "Leftshift commandline parameters in a batch script.\n"},
    {"SHELL_CMD_TYPE_HELP", "Display the contents of a text-file.\n"},
    {"SHELL_CMD_TYPE_HELP_LONG", "TYPE [drive:][path][filename]\n"},
    {"SHELL_CMD_REM_HELP", "Add comments in a batch file.\n"},
    {"SHELL_CMD_REM_HELP_LONG", "REM [comment]\n"},
    {"SHELL_CMD_NO_WILD", "This is a simple version of the command, no wildcards allowed!\n"},
    {"SHELL_CMD_RENAME_HELP", "Renames one or more files.\n"},
    {"SHELL_CMD_RENAME_HELP_LONG",
        "RENAME [drive:][path]filename1 filename2.\n"
        "REN [drive:][path]filename1 filename2.\n\n"
        "Note that you can not specify a new drive or path for your destination file.\n"},
    {"SHELL_CMD_DELETE_HELP", "Removes one or more files.\n"},
    {"SHELL_CMD_COPY_HELP", "Copy files.\n"},
    {"SHELL_CMD_CALL_HELP", "Start a batch file from within another batch file.\n"},
    {"SHELL_CMD_SUBST_HELP", "Assign an internal directory to a drive.\n"},
    {"SHELL_CMD_LOADHIGH_HELP",
        "Loads a program into upper memory (requires xms=true,umb=true).\n"},
    {"SHELL_CMD_CHOICE_HELP", "Waits for a keypress and sets ERRORLEVEL.\n"},
    {"SHELL_CMD_CHOICE_HELP_LONG",
        "CHOICE [/C:choices] [/N] [/S] text\n"
        "  /C[:]choices  -  Specifies allowable keys.  Default is: yn.\n"
        "  /N  -  Do not display the choices at end of prompt.\n"
        "  /S  -  Enables case-sensitive choices to be selected.\n"
        "  text  -  The text to display as a prompt.\n"},
    {"SHELL_CMD_ATTRIB_HELP", "Does nothing. Provided for compatibility.\n"},
    {"SHELL_CMD_PATH_HELP", "Provided for compatibility.\n"},
    {"SHELL_CMD_VER_HELP", "View and set the reported DOS version.\n"},
    {"SHELL_CMD_VER_VER", "Quarvo version %s. Reported DOS version %d.%02d.\n"},
};
// Divides the size of the table by the size of one row, so a row added or dropped without changing
// this number stops the build. It counts rows and nothing more: a misspelled key, a key listed
// twice or a row whose text is null still passes. Change the number only together with the table.
static_assert(sizeof(SHELL_MESSAGES) / sizeof(SHELL_MESSAGES[0]) == 84);

} // namespace

// The only name here that other source files can link to, as the table sits in an unnamed
// namespace. It has to run before the first lookup of a shell text, and after the reading of any
// language file that is meant to replace one, because a later definition of a key does not count.
void SHELL_DefineMessages()
{
    // Table order is kept, so the store receives the keys in the sequence written above. Both
    // pointers refer to string literals, which live as long as the program, so they stay valid
    // however long they are held.
    for (const ShellMessage& message : SHELL_MESSAGES)
        MESSAGES_Define(message.key, message.text);
}
