// The shell's own commands that steer a batch file and the shell itself:
// ECHO, REM, ATTRIB, CLS, PAUSE, CALL, GOTO, SHIFT and IF.
#include <cctype>
#include <cstring>
#include <string>

#include "config/messages.h"
#include "config/string_util.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "machine/callbacks.h"
#include "machine/cpu/registers.h"
#include "shell/batch_file.h"
#include "shell/shell.h"

namespace {

// Changes how the shell runs the lines that follow: the echo flag, the in_call mark, and the place
// and parameters of the current batch file. Handlers get the text after the command word in a
// writable buffer, and some cut it into words by writing terminators there, so it cannot be parsed
// a second time. CALL sends its text through ExecuteLine again, while IF hands the rest to
// DispatchCommand, because ExecuteLine took the redirections off before the condition was tested.
// GOTO and SHIFT work on batch_file and do nothing without one.
constexpr size_t ECHO_TEST_LENGTH = 511;
constexpr uint16_t STDIN_HANDLE = 0;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsBlankOrEquals(char c)
{
    return IsBlank(c) || c == '=';
}

} // namespace

char* DOS_Shell::SkipBlanks(char* cursor)
{
    while (*cursor && IsBlank(*cursor))
        ++cursor;
    return cursor;
}

// Returns a pointer into the same buffer, at the terminator if nothing else is left. IF uses it so
// that "ERRORLEVEL=1" and "ERRORLEVEL 1" read alike.
char* DOS_Shell::SkipBlanksAndEquals(char* cursor)
{
    while (*cursor && IsBlankOrEquals(*cursor))
        ++cursor;
    return cursor;
}

void DOS_Shell::Echo(char* arguments)
{
    if (*arguments == '\0') {
        PrintRaw(MESSAGES_Lookup(echo ? "SHELL_CMD_ECHO_ON" : "SHELL_CMD_ECHO_OFF"));
        return;
    }
    // This copy is for the comparisons only; the text printed comes from arguments, so the cut
    // never shortens it.
    std::string test(SkipBlanks(arguments));
    if (test.size() > ECHO_TEST_LENGTH)
        test.resize(ECHO_TEST_LENGTH);
    // The whole text must match: "ECHO OFF" switches, but "ECHO.OFF" is compared as ".OFF" and
    // prints OFF.
    if (UTIL_EqualsIgnoreCase(test, "OFF")) {
        echo = false;
        return;
    }
    if (UTIL_EqualsIgnoreCase(test, "ON")) {
        echo = true;
        return;
    }
    // Help is asked for only when "/?" stands alone, so a message that merely contains it is still
    // printed.
    if (test == "/?" && ShowHelpIfAsked(arguments, "SHELL_CMD_ECHO_HELP", "ECHO"))
        return;
    // The first character ended the command word: a blank, or the '.' of "ECHO.".
    Print("%s\r\n", arguments + 1);
}

void DOS_Shell::Remark(char* arguments)
{
    ShowHelpIfAsked(arguments, "SHELL_CMD_REM_HELP", "REM");
}

void DOS_Shell::ShowAttributeHelp(char* arguments)
{
    ShowHelpIfAsked(arguments, "SHELL_CMD_ATTRIB_HELP", "ATTRIB");
}

void DOS_Shell::ClearScreen(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_CLS_HELP", "CLS"))
        return;
    reg_ax = 0x0003; // setting text mode 3 clears the screen
    CALLBACK_CallInterrupt(0x10);
}

void DOS_Shell::Pause(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_PAUSE_HELP", "PAUSE"))
        return;
    PrintRaw(MESSAGES_Lookup("SHELL_CMD_PAUSE"));
    uint8_t key = 0;
    // Goes in as the bytes wanted and comes back as the bytes read, so it is set again before the
    // second read.
    uint16_t count = 1;
    // At the end of redirected input nothing is read and PAUSE just ends.
    DOS_ReadHandle(STDIN_HANDLE, &key, count);
    if (count == 1 && key == 0) {
        count = 1;
        DOS_ReadHandle(STDIN_HANDLE, &key, count); // the second byte of an extended key
    }
}

void DOS_Shell::CallBatch(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_CALL_HELP", "CALL"))
        return;
    // Raised only while the line runs; it must be down again before the next command, which is not
    // a CALL.
    in_call = true;
    ExecuteLine(arguments);
    in_call = false;
}

void DOS_Shell::JumpToLabel(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_GOTO_HELP", "GOTO"))
        return;
    // "GOTO :END now" and "GOTO END" both look for "END": one colon is dropped and the label stops
    // at the first blank.
    char* label = SkipBlanks(arguments);
    if (!batch_file)
        return;
    if (*label == ':')
        ++label;
    char* end = label;
    while (*end && !IsBlank(*end))
        ++end;
    *end = '\0';
    if (*label == '\0') {
        PrintRaw(MESSAGES_Lookup("SHELL_CMD_GOTO_MISSING_LABEL"));
        return;
    }
    // A missing label ends the batch file (it deletes itself).
    if (!batch_file->JumpToLabel(label))
        Print(MESSAGES_Lookup("SHELL_CMD_GOTO_LABEL_NOT_FOUND"), label);
}

void DOS_Shell::ShiftParameters(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_SHIFT_HELP", "SHIFT"))
        return;
    if (batch_file)
        batch_file->ShiftParameters();
}

void DOS_Shell::EvaluateIf(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_IF_HELP", "IF"))
        return;
    bool expected = true;
    char* cursor = arguments;
    for (;;) {
        // Each NOT flips the wanted result, so two cancel out. The separator test keeps a word
        // such as "NOTE" from being taken for NOT.
        cursor = SkipBlanksAndEquals(cursor);
        if (UTIL_StartsWithIgnoreCase(cursor, "NOT") && IsBlankOrEquals(cursor[3])) {
            expected = !expected;
            cursor += 3;
            continue;
        }
        break;
    }

    if (UTIL_StartsWithIgnoreCase(cursor, "ERRORLEVEL")) {
        cursor = SkipBlanksAndEquals(cursor + 10);
        char* word = UTIL_TakeWord(cursor);
        if (!std::isdigit(static_cast<unsigned char>(*word))) {
            PrintRaw(MESSAGES_Lookup("SHELL_CMD_IF_ERRORLEVEL_MISSING_NUMBER"));
            return;
        }
        // Eight bits wrap at each digit: "300" gives 3, 30, then 300 - 256 = 44.
        uint8_t level = 0;
        while (std::isdigit(static_cast<unsigned char>(*word)))
            level = uint8_t(level * 10 + (*word++ - '0')); // modulo 256, as DOS reads it
        if (*word && !IsBlank(*word)) {
            PrintRaw(MESSAGES_Lookup("SHELL_CMD_IF_ERRORLEVEL_INVALID_NUMBER"));
            return;
        }
        // True for the level or anything above it. With return code 2, "ERRORLEVEL 1" and "NOT
        // ERRORLEVEL 3" both run the command.
        if ((dos_state.return_code >= level) == expected)
            DispatchCommand(cursor);
        return;
    }

    if (UTIL_StartsWithIgnoreCase(cursor, "EXIST ")) {
        cursor = SkipBlanks(cursor + 6);
        char* name = UTIL_TakeWord(cursor);
        if (*name == '\0') {
            PrintRaw(MESSAGES_Lookup("SHELL_CMD_IF_EXIST_MISSING_FILENAME"));
            return;
        }
        bool found = false;
        {
            // The inner block ends the swap before the command is dispatched, so that command
            // finds the caller's DTA in place again.
            const SearchDtaSwap swap;
            found = DOS_SearchFirst(name, SHELL_SEARCH_ANY);
        }
        if (found == expected)
            DispatchCommand(cursor);
        return;
    }

    // string1==string2 command
    char* first = cursor;
    while (*cursor && !IsBlankOrEquals(*cursor))
        ++cursor;
    if (*cursor == '\0') {
        ReportSyntaxError();
        return;
    }
    char* first_end = cursor;
    // The search must come before the terminator is written at first_end: that spot may be the
    // first '=' itself, or a blank in front of it that would stop strchr.
    cursor = std::strchr(cursor, '=');
    if (!cursor || cursor[1] != '=') {
        ReportSyntaxError();
        return;
    }
    *first_end = '\0';
    cursor = SkipBlanksAndEquals(cursor + 2);
    char* second = cursor;
    while (*cursor && !IsBlankOrEquals(*cursor))
        ++cursor;
    if (*cursor == '\0')
        return; // no command after string2
    *cursor = '\0';
    char* command = SkipBlanksAndEquals(cursor + 1);
    // Case counts here, unlike in the keywords: "a==A" is false, so only IF NOT would run its
    // command.
    if ((std::strcmp(first, second) == 0) == expected)
        DispatchCommand(command);
}
