// The shell's commands on the environment and the kernel's settings: SET,
// PATH, VER and LOADHIGH.
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/messages.h"
#include "config/string_util.h"
#include "dos/dos.h"
#include "dos/dos_memory.h"
#include "dos/list_of_lists.h"
#include "shell/shell.h"

namespace {

constexpr uint16_t UMB_CHAIN_PRESENT = 0x9FFF; // the link block that reaches upper memory

} // namespace

// The value of SET: "%%" is one '%', %NAME% the value of that variable
// (nothing when it is not set), a '%' that is never closed is dropped.
std::string DOS_Shell::ExpandSetValue(const char* text) const
{
    std::string value;
    while (*text) {
        if (*text != '%') {
            value.push_back(*text++);
            continue;
        }
        if (text[1] == '%') {
            value.push_back('%');
            text += 2;
            continue;
        }
        const char* closing = std::strchr(text + 1, '%');
        if (!closing) {
            ++text;
            continue;
        }
        const std::string name(text + 1, closing);
        std::string entry;
        if (GetEnvironmentValue(name.c_str(), entry)) {
            const size_t equals = entry.find('=');
            if (equals != std::string::npos)
                value.append(entry, equals + 1, std::string::npos);
        }
        text = closing + 1;
    }
    return value;
}

void DOS_Shell::SetVariable(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_SET_HELP", "SET"))
        return;
    char* text = SkipBlanks(arguments);
    if (*text == '\0') {
        std::string entry;
        const uint32_t count = CountEnvironmentEntries();
        for (uint32_t index = 0; index < count; ++index) {
            if (GetEnvironmentEntry(index, entry))
                Print("%s\n", entry.c_str());
        }
        return;
    }
    if (std::strlen(text) > 3 && UTIL_StartsWithIgnoreCase(text, "/p ")) {
        // Reading a value from the keyboard is not offered; the batch file goes on.
        PrintRaw("Set /P is not supported. Use Choice!\n");
        return;
    }
    if (char* equals = std::strchr(text, '=')) {
        *equals = '\0';
        // A batch file's line was expanded when it was read ("%%" is already
        // one '%'); a second pass would take that '%' again, so only a line
        // typed at the prompt is expanded here.
        const std::string value = batch_file ? std::string(equals + 1) : ExpandSetValue(equals + 1);
        if (!SetEnvironmentValue(text, value.c_str()))
            PrintRaw(MESSAGES_Lookup("SHELL_CMD_SET_OUT_OF_SPACE"));
        return;
    }
    std::string entry;
    if (!GetEnvironmentValue(text, entry)) {
        Print(MESSAGES_Lookup("SHELL_CMD_SET_NOT_SET"), text);
        entry.clear();
    }
    Print("%s\n", entry.c_str());
}

void DOS_Shell::ShowOrSetPath(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_PATH_HELP", "PATH"))
        return;
    if (*arguments) {
        char* rest = arguments;
        while (*rest == '=' || *rest == ' ')
            ++rest;
        const std::string command = std::string("set PATH=") + rest;
        if (command.size() >= SHELL_LINE_SIZE) {
            PrintRaw(MESSAGES_Lookup("SHELL_CMD_SET_OUT_OF_SPACE"));
            return;
        }
        char line[SHELL_LINE_SIZE];
        std::strcpy(line, command.c_str());
        ExecuteLine(line);
        return;
    }
    std::string entry;
    if (GetEnvironmentValue("PATH", entry))
        Print("%s", entry.c_str());
    else
        PrintRaw("PATH=(null)");
}

void DOS_Shell::ShowVersion(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_VER_HELP", "VER"))
        return;
    char* cursor = arguments;
    char* word = UTIL_TakeWord(cursor);
    if (*word == '\0') {
        Print(MESSAGES_Lookup("SHELL_CMD_VER_VER"), "SVN", dos_state.version.major,
            dos_state.version.minor);
        return;
    }
    if (!UTIL_EqualsIgnoreCase(word, "set"))
        return;
    char* number = UTIL_TakeWord(cursor);
    char* rest = cursor;
    if (*number == '\0' && *rest == '\0') {
        dos_state.version.major = 5;
        dos_state.version.minor = 0;
    } else if (*rest == '\0' && std::strchr(number, '.')) {
        char* dot = std::strchr(number, '.');
        *dot = '\0';
        dos_state.version.major = uint8_t(std::atoi(number));
        dos_state.version.minor = uint8_t(std::atoi(dot + 1));
    } else {
        dos_state.version.major = uint8_t(std::atoi(number));
        dos_state.version.minor = uint8_t(std::atoi(rest));
    }
}

void DOS_Shell::LoadHigh(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_LOADHIGH_HELP", "LOADHIGH"))
        return;
    if (dos_list_of_lists.GetUmbChainStart() != UMB_CHAIN_PRESENT) {
        ExecuteLine(arguments);
        return;
    }
    const uint8_t saved_link = dos_list_of_lists.GetUmbLinkState() & 1;
    const uint16_t saved_strategy = DOS_QueryAllocStrategy();
    if (saved_link == 0)
        DOS_SetUmbLink(1);
    DOS_ChangeAllocStrategy(DOS_ALLOC_UMB_FIRST);
    ExecuteLine(arguments);
    if ((dos_list_of_lists.GetUmbLinkState() & 1) != saved_link)
        DOS_SetUmbLink(saved_link);
    DOS_ChangeAllocStrategy(saved_strategy & 0xFF);
}
