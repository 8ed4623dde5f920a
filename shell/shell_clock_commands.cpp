// The shell's commands that talk to the user and the clock: CHOICE, DATE,
// TIME and HELP. DATE and TIME go through the guest's int 21h clock services,
// so they read and set the same clock DOS programs use.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "bios/bios_data_area.h"
#include "config/messages.h"
#include "config/string_util.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "machine/callbacks.h"
#include "machine/cpu/registers.h"
#include "machine/host_clock.h"
#include "shell/shell.h"

namespace {

// Asks the user for a key, shows or sets the guest's date and time, and lists the command table.
// The handlers take their switches out of the argument text first and then interpret what is left.
// CHOICE leaves its answer in dos_state.return_code, where IF ERRORLEVEL reads it. The clock
// commands pass values in the guest's registers around an int 21h call, so the registers must be
// loaded just before the call and read after it. HELP borrows Pause to stop between pages.
constexpr uint16_t STDIN_HANDLE = 0;
constexpr uint16_t STDOUT_HANDLE = 1;
// The highest return code there is, so every IF ERRORLEVEL test holds for it.
constexpr uint8_t CHOICE_AT_END_OF_INPUT = 255;
constexpr double TICKS_PER_SECOND = 18.206481481; // 1193182 Hz / 65536
constexpr size_t DATE_FORMAT_LENGTH = 5;
constexpr uint32_t HELP_PAGE_LINES = 22;

// int 21h AH=2Bh; false when DOS refuses the date (AL = FFh).
bool SetDosDate(unsigned year, unsigned month, unsigned day)
{
    reg_ah = 0x2B;
    reg_cx = uint16_t(year);
    reg_dh = uint8_t(month);
    reg_dl = uint8_t(day);
    CALLBACK_CallInterrupt(0x21);
    return reg_al != 0xFF;
}

} // namespace

void DOS_Shell::AskChoice(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_CHOICE_HELP", "CHOICE"))
        return;
    const bool no_list = UTIL_TakeSwitch(arguments, "N");
    const bool case_sensitive = UTIL_TakeSwitch(arguments, "S");
    UTIL_TakeSwitch(arguments, "T"); // a bare /T has no effect
    char* text = SkipBlanks(arguments);
    std::string choices;
    char* prompt = text;
    // Measured before UTIL_FindSwitch puts a terminator into the text; afterwards strlen would
    // stop at the switch word.
    const size_t text_length = std::strlen(text);
    if (char* option = UTIL_FindSwitch(text)) {
        if (std::tolower(static_cast<unsigned char>(option[1])) != 'c') {
            Print(MESSAGES_Lookup("SHELL_ILLEGAL_SWITCH"), option);
            return;
        }
        const char* list = option + 2;
        if (*list == ':')
            ++list;
        choices = list;
        if (option == text) {
            // The prompt follows the switch word (UTIL_FindSwitch cut it there).
            const size_t word = std::strlen(option);
            // For "/C:abc Go on?" the length is 13 and the switch word 6, so the prompt starts at
            // offset 7. With "/C:abc" alone nothing follows, and null means no prompt.
            prompt = word < text_length ? text + word + 1 : nullptr;
        }
    }
    if (choices.empty())
        choices = "yn";
    // The list and the typed key are both folded to upper case, or neither is; folding one alone
    // would make letters miss. With /S the default list stays "yn" and takes lower case only.
    if (!case_sensitive)
        UTIL_UpperString(choices);
    if (prompt) {
        std::string shown = SkipBlanks(prompt);
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (shown.size() > 1 && shown.front() == '"' && shown.back() == '"')
            shown = shown.substr(1, shown.size() - 2);
        PrintRaw(shown.c_str());
        if (!no_list && !shown.empty())
            PrintRaw(" ");
    }
    if (!no_list) {
        PrintRaw("[");
        // All but the last choice get a comma, as in "[Y,N]?". The list cannot be empty here, so
        // back() is valid.
        for (size_t i = 0; i + 1 < choices.size(); ++i)
            Print("%c,", choices[i]);
        Print("%c]?", choices.back());
    }
    for (;;) {
        uint8_t key = 0;
        uint16_t count = 1;
        if (!DOS_ReadHandle(STDIN_HANDLE, &key, count) || count == 0) {
            // No key can come at the end of redirected input.
            dos_state.return_code = CHOICE_AT_END_OF_INPUT;
            return;
        }
        if (key == 0)
            continue;
        const char typed = case_sensitive ? char(key) : UTIL_UpperChar(char(key));
        // The place in the list is the answer: with "ABC", C is found at 2 and returns 3. Keys
        // outside the list are ignored without an echo.
        const size_t position = choices.find(typed);
        if (position == std::string::npos)
            continue;
        uint8_t shown = uint8_t(typed);
        count = 1;
        DOS_WriteHandle(STDOUT_HANDLE, &shown, count);
        dos_state.return_code = uint8_t(position + 1);
        return;
    }
}

void DOS_Shell::ShowDate(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_DATE_HELP", "DATE"))
        return;
    if (UTIL_TakeSwitch(arguments, "H")) {
        const HostLocalTime now = HOST_Clock().LocalTime();
        SetDosDate(unsigned(now.year), unsigned(now.month), unsigned(now.day));
        return;
    }
    unsigned month = 0, day = 0, year = 0;
    // The order typed is month-day-year, as in 12-31-1999. Fewer than three numbers set nothing,
    // and the current date is shown instead.
    if (std::sscanf(arguments, "%u-%u-%u", &month, &day, &year) == 3) {
        if (!SetDosDate(year, month, day))
            PrintRaw(MESSAGES_Lookup("SHELL_CMD_DATE_ERROR"));
        return;
    }
    reg_ah = 0x2A;
    CALLBACK_CallInterrupt(0x21);
    const unsigned weekday = reg_al;
    const unsigned now_year = reg_cx, now_month = reg_dh, now_day = reg_dl;

    // The names: a width n, then seven names of n characters.
    const std::string days = MESSAGES_Lookup("SHELL_CMD_DATE_DAYS");
    unsigned width = 0;
    std::string day_name;
    // With "3SunMonTueWedThuFriSat" the width is 3 and the size 7 * 3 + 1 = 22; weekday 2 starts
    // at 1 + 3 * 2 = 7, "Tue" (DOS counts from Sunday as 0). A text that fails the checks leaves
    // the name empty.
    if (std::sscanf(days.c_str(), "%u", &width) == 1 && width > 0 && width < 5
        && days.size() == 7 * width + 1 && weekday < 7)
        day_name = days.substr(1 + width * weekday, width);

    const bool simple = UTIL_TakeSwitch(arguments, "T");
    if (!simple)
        PrintRaw(MESSAGES_Lookup("SHELL_CMD_DATE_NOW"));
    const std::string format = MESSAGES_Lookup("SHELL_CMD_DATE_FORMAT");
    if (format.size() != DATE_FORMAT_LENGTH)
        return;
    std::string date;
    char part[8];
    // Places 1 and 3 are separators copied as they are; the others choose a field. "M/D/Y" gives
    // "12/31/1999", and a letter other than M, D or Y adds nothing.
    for (size_t i = 0; i < DATE_FORMAT_LENGTH; ++i) {
        if (i == 1 || i == 3) {
            date.push_back(format[i]);
            continue;
        }
        part[0] = '\0';
        if (format[i] == 'M')
            std::snprintf(part, sizeof(part), "%02u", now_month);
        else if (format[i] == 'D')
            std::snprintf(part, sizeof(part), "%02u", now_day);
        else if (format[i] == 'Y')
            std::snprintf(part, sizeof(part), "%04u", now_year);
        date += part;
    }
    Print("%s %s\n", day_name.c_str(), date.c_str());
    if (!simple)
        PrintRaw(MESSAGES_Lookup("SHELL_CMD_DATE_SETHLP"));
}

void DOS_Shell::ShowTime(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_TIME_HELP", "TIME"))
        return;
    if (UTIL_TakeSwitch(arguments, "H")) {
        const HostLocalTime now = HOST_Clock().LocalTime();
        const unsigned seconds = unsigned(now.hour * 3600 + now.minute * 60 + now.second);
        // Writes the BIOS count of ticks since midnight directly, without int 21h. At 01:00:00,
        // 3600 seconds give 65543.3, stored as 65543.
        BiosData().Set(BDA_FIELD(timer_ticks), uint32_t(seconds * TICKS_PER_SECOND));
        return;
    }
    const bool simple = UTIL_TakeSwitch(arguments, "T");
    reg_ah = 0x2C;
    CALLBACK_CallInterrupt(0x21);
    if (simple) {
        // CH holds the hour and CL the minutes; DH and DL, used in the long form, hold seconds and
        // hundredths.
        Print("%2u:%02u\n", unsigned(reg_ch), unsigned(reg_cl));
        return;
    }
    PrintRaw(MESSAGES_Lookup("SHELL_CMD_TIME_NOW"));
    Print("%2u:%02u:%02u,%02u\n", unsigned(reg_ch), unsigned(reg_cl), unsigned(reg_dh),
        unsigned(reg_dl));
}

void DOS_Shell::ListCommands(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_HELP_HELP", "HELP"))
        return;
    const bool all = UTIL_TakeSwitch(arguments, "ALL");
    if (!all)
        PrintRaw(MESSAGES_Lookup("SHELL_CMD_HELP"));
    uint32_t lines = 0;
    for (const SHELL_CommandEntry* entry = shell_command_table; entry->name; ++entry) {
        // Skipped before the line is counted, so hidden commands do not shorten a page.
        if (!all && entry->hidden)
            continue;
        Print("<\033[34;1m%-8s\033[0m> %s", entry->name, MESSAGES_Lookup(entry->help_key));
        if (++lines % HELP_PAGE_LINES == 0) {
            // Pause looks through its argument for "/?", so it needs a terminated string, here an
            // empty one.
            char nothing[1] = {};
            Pause(nothing);
        }
    }
}
