// The shell's commands on single files and directories: TYPE, MKDIR, RMDIR,
// CHDIR, DEL, RENAME and SUBST. They go through the guest's DOS file services, so
// they see what DOS programs see.
#include <cstring>
#include <string>
#include <vector>

#include "config/arguments.h"
#include "config/messages.h"
#include "config/string_util.h"
#include "config/termination.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/dos_file.h"
#include "dos/drives/local_drive.h"
#include "dos/dta.h"
#include "shell/shell.h"

namespace {

// Carries out the commands that act on one path or one file pattern. The handlers take the rest of
// the line as a writable buffer, answer a help request before anything else, and then pass the
// path to a DOS file service; errors are printed from texts looked up by key. DEL gets its matches
// through a DTA in guest memory, so it borrows the shell's own search DTA through the guard class
// defined first. SUBST mounts nothing itself: it builds a MOUNT line and feeds it back to the
// shell's interpreter.
constexpr uint16_t STDOUT_HANDLE = 1;
constexpr uint8_t END_OF_TEXT = 0x1A; // CP/M's end-of-file mark
// Counted from A = 0, as DOS_QueryDefaultDrive does. DOS_QueryCurrentDirectory counts differently:
// there 0 is the default drive and A is 1.
constexpr uint8_t DRIVE_Z = 25;
constexpr size_t RENAME_DIRECTORY_LIMIT = 83;
constexpr size_t HINT_SHORT_NAME = 8;
// Six characters plus the "~1" added to them fill the eight of a short name.
constexpr size_t HINT_PREFIX = 6;

} // namespace

// Searches deliver their results to the current DTA, so the old address is kept before the shell's
// own takes its place.
SearchDtaSwap::SearchDtaSwap()
    : m_saved(m_sda.CurrentDta())
{
    m_sda.SetCurrentDta(dos_state.tables.fcb_search_dta);
}

// Runs on every way out of the owning scope, so early returns also give the previous DTA back.
SearchDtaSwap::~SearchDtaSwap()
{
    m_sda.SetCurrentDta(m_saved);
}

// Returns a copy and leaves the command line alone: "." becomes "*.*" and ".TXT" becomes "*.TXT".
// Text that begins with a blank comes back unchanged, since only the first character is tested.
std::string DOS_Shell::ExpandDotPattern(const char* text)
{
    if (std::strcmp(text, ".") == 0)
        return "*.*";
    // ".." and ".\NAME" are paths to the parent and the current directory, so they must not gain a
    // star.
    if (text[0] == '.' && text[1] != '\0' && text[1] != '.' && text[1] != '\\')
        return std::string("*") + text;
    return text;
}

// Prints the named files one after another. The first one that cannot be opened ends the command,
// and the names after it are not tried.
void DOS_Shell::TypeFile(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_TYPE_HELP", "TYPE"))
        return;
    char* cursor = SkipBlanks(arguments);
    if (*cursor == '\0') {
        ReportSyntaxError();
        return;
    }
    while (*cursor) {
        char* word = UTIL_TakeWord(cursor);
        uint16_t handle = 0;
        if (!DOS_OpenHandle(word, DOS_OPEN_READ, handle)) {
            Print(MESSAGES_Lookup("SHELL_CMD_FILE_NOT_FOUND"), word);
            return;
        }
        for (;;) {
            uint8_t byte = 0;
            // The count goes in as the bytes wanted and comes back as the bytes read, so it is set
            // again on each pass; 0 means the end of the file.
            uint16_t count = 1;
            // A termination request ends a long TYPE (a device, a big file).
            if (HOST_TerminationPending() || !DOS_ReadHandle(handle, &byte, count) || count == 0
                || byte == END_OF_TEXT)
                break;
            DOS_WriteHandle(STDOUT_HANDLE, &byte, count);
        }
        DOS_CloseHandle(handle);
        HOST_QuitOnTermination();
    }
}

// Everything after the leading blanks is taken as one path, so inner blanks reach the DOS service,
// and so does an empty argument.
void DOS_Shell::MakeDirectory(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_MKDIR_HELP", "MKDIR"))
        return;
    char* text = SkipBlanks(arguments);
    if (const char* option = UTIL_FindSwitch(text)) {
        Print(MESSAGES_Lookup("SHELL_ILLEGAL_SWITCH"), option);
        return;
    }
    if (!DOS_CreateDirectory(text))
        Print(MESSAGES_Lookup("SHELL_CMD_MKDIR_ERROR"), text);
}

// Works like MakeDirectory. Nothing here empties the directory first; whether it can go is up to
// the DOS service.
void DOS_Shell::RemoveDirectory(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_RMDIR_HELP", "RMDIR"))
        return;
    char* text = SkipBlanks(arguments);
    if (const char* option = UTIL_FindSwitch(text)) {
        Print(MESSAGES_Lookup("SHELL_ILLEGAL_SWITCH"), option);
        return;
    }
    if (!DOS_DeleteDirectory(text))
        Print(MESSAGES_Lookup("SHELL_CMD_RMDIR_ERROR"), text);
}

// No argument prints the current drive and directory, and "D:" alone prints that drive's directory
// without switching to it. Other text is tried as a path, and only a failure goes on to the hints.
void DOS_Shell::ChangeDirectory(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_CHDIR_HELP", "CHDIR"))
        return;
    char* text = SkipBlanks(arguments);
    const uint8_t current = DOS_QueryDefaultDrive();
    const bool on_z = current == DRIVE_Z;
    char directory[DOS_RESOLVED_LENGTH] = {};
    if (*text == '\0') {
        DOS_QueryCurrentDirectory(0, directory);
        Print("%c:\\%s\n", 'A' + current, directory);
        return;
    }
    if (std::strlen(text) == 2 && text[1] == ':') {
        const char letter = UTIL_UpperChar(text[0]);
        // Gives A = 1 in either case: 'C' is 43h, with 20h set 63h, less 60h is 3. A character
        // that is no letter gives a number outside 1 to 26, which the query below has to refuse.
        const uint8_t number = uint8_t((text[0] | 0x20) - 0x60);
        if (DOS_QueryCurrentDirectory(number, directory)) {
            Print("%c:\\%s\n", letter, directory);
            if (on_z)
                Print(MESSAGES_Lookup("SHELL_CMD_CHDIR_HINT"), letter);
        } else if (on_z) {
            Print(MESSAGES_Lookup("SHELL_EXECUTE_DRIVE_NOT_FOUND"), letter);
        } else {
            PrintRaw(MESSAGES_Lookup("SHELL_ILLEGAL_PATH"));
        }
        return;
    }
    if (DOS_SetCurrentDirectory(text))
        return;

    // A long name or one with blanks: suggest its 8.3 alias.
    std::string hint = text;
    std::string slash;
    if (!hint.empty() && (hint[0] == '\\' || hint[0] == '/')) {
        slash = hint.substr(0, 1);
        hint.erase(0, 1);
    }
    // Only the first path component is judged: "\LONGDIRNAME\SUB" leaves "LONGDIRNAME", with the
    // backslash kept aside. For "C:\LONGDIRNAME" that component is "C:", so no alias is suggested.
    hint = hint.substr(0, hint.find_first_of("\\/"));
    const size_t dot = hint.rfind('.');
    if (dot != std::string::npos)
        hint.resize(dot);
    const size_t blank = hint.find(' ');
    // A name without blanks that fits in eight characters has nothing to shorten, so it gets a
    // plain error or the Z: hint. Otherwise the part before the blank is used: "MY GAMES" gives
    // "MY~1".
    if (blank == std::string::npos) {
        if (hint.size() <= HINT_SHORT_NAME) {
            // The hint names C: (drive 2), so it is given only when there is one.
            if (on_z && dos_drive_slots[2])
                PrintRaw(MESSAGES_Lookup("SHELL_CMD_CHDIR_HINT_3"));
            else
                Print(MESSAGES_Lookup("SHELL_CMD_CHDIR_ERROR"), text);
            return;
        }
    } else {
        hint.resize(blank);
    }
    if (hint.size() > HINT_PREFIX)
        hint.resize(HINT_PREFIX);
    // "\LONGDIRNAME" ends up as "\LONGDI~1". The alias is not looked up on the drive, so it
    // remains a suggestion.
    hint = slash + hint + "~1";
    Print(MESSAGES_Lookup("SHELL_CMD_CHDIR_HINT_2"), hint.c_str());
}

void DOS_Shell::DeleteFiles(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_DELETE_HELP", "DELETE"))
        return;
    // Must live until the matches are gathered, because the search fills the current DTA and the
    // loop reads the same fcb_search_dta.
    const SearchDtaSwap swap;
    if (const char* option = UTIL_FindSwitch(arguments)) {
        Print(MESSAGES_Lookup("SHELL_ILLEGAL_SWITCH"), option);
        return;
    }
    // The dot forms count only right after the command word ("DEL.TXT").
    const std::string expanded = ExpandDotPattern(arguments);
    // Points into expanded, which therefore has to outlive every use of pattern.
    const char* pattern = UTIL_SkipLeadingSpace(expanded.c_str());
    char full[DOS_TRUENAME_LENGTH] = {};
    if (!DOS_QueryTrueName(pattern, full)) {
        PrintRaw(MESSAGES_Lookup("SHELL_ILLEGAL_PATH"));
        return;
    }
    std::string directory = full;
    // Search results hold bare names, so the directory is kept to put before them: "C:\TMP\*.BAK"
    // leaves "C:\TMP\". Without a backslash, npos + 1 wraps to 0 and the text becomes empty.
    directory.resize(directory.rfind('\\') + 1);
    if (!DOS_SearchFirst(pattern, SHELL_SEARCH_ANY)) {
        Print(MESSAGES_Lookup("SHELL_CMD_DEL_ERROR"), pattern);
        return;
    }
    // The names are gathered first: a drive's search need not survive the
    // removal of the entries it walks.
    std::vector<std::string> doomed;
    const GuestDta dta(FarPtr16Linear(dos_state.tables.fcb_search_dta));
    do {
        const DtaResult entry = dta.ReadResult();
        // Directories and read-only files are passed over without a message, even when nothing
        // else matched.
        if (!(entry.attributes & (DOS_ATTR_DIRECTORY | DOS_ATTR_READ_ONLY)))
            doomed.push_back(directory + entry.name);
    } while (DOS_SearchNext());
    for (const std::string& path : doomed) {
        if (!DOS_DeleteFile(path.c_str()))
            Print(MESSAGES_Lookup("SHELL_CMD_DEL_ERROR"), path.c_str());
    }
}

void DOS_Shell::RenameFile(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_RENAME_HELP", "RENAME"))
        return;
    char* cursor = SkipBlanks(arguments);
    if (*cursor == '\0') {
        ReportSyntaxError();
        return;
    }
    // Tested before the line is split, so a wildcard in either name is refused.
    if (std::strpbrk(cursor, "*?")) {
        PrintRaw(MESSAGES_Lookup("SHELL_CMD_NO_WILD"));
        return;
    }
    const std::string old_name = UTIL_TakeWord(cursor);
    std::string new_name = SkipBlanks(cursor);
    if (new_name.empty()) {
        ReportSyntaxError();
        return;
    }
    if (old_name.find('\\') != std::string::npos) {
        const size_t slash = old_name.substr(0, RENAME_DIRECTORY_LIMIT).rfind('\\');
        if (slash == std::string::npos) {
            PrintRaw(MESSAGES_Lookup("SHELL_ILLEGAL_PATH"));
            return;
        }
        // The new name lands in the old one's directory: "C:\A\X.TXT Y.TXT" renames to
        // "C:\A\Y.TXT". The backslash is sought in the first 83 characters only, and an old name
        // whose first one comes later is refused above.
        new_name = old_name.substr(0, slash + 1) + new_name;
    }
    DOS_RenamePath(old_name.c_str(), new_name.c_str());
}

// SUBST X: PATH mounts the host folder behind PATH as drive X (through MOUNT,
// so the new drive is an ordinary folder drive); SUBST X: /D unmounts it.
// Only folders of host-folder drives can be given.
void DOS_Shell::SubstituteDrive(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_SUBST_HELP", "SUBST"))
        return;
    const char* text = SkipBlanks(arguments);
    const ArgumentList words = ArgumentList::FromCommandTail("SUBST", text);
    std::string letter_word;
    std::string target;
    if (words.Count() != 2 || !words.GetArgument(1, letter_word) || !words.GetArgument(2, target)) {
        PrintRaw(MESSAGES_Lookup("SHELL_CMD_SUBST_FAILURE"));
        return;
    }
    const char letter = UTIL_UpperChar(text[0]);
    // The colon may be left out: "D" and "D:" pass, while "DX" is refused.
    if (letter < 'A' || letter > 'Z' || (letter_word.size() >= 2 && letter_word[1] != ':')) {
        PrintRaw(MESSAGES_Lookup("SHELL_CMD_SUBST_FAILURE"));
        return;
    }
    const int slot = letter - 'A';
    if (UTIL_EqualsIgnoreCase(target, "/D")) {
        if (!dos_drive_slots[slot]) {
            PrintRaw(MESSAGES_Lookup("SHELL_CMD_SUBST_NO_REMOVE"));
            return;
        }
        std::string line = std::string("MOUNT -u ") + letter;
        ExecuteLine(line.data());
        return;
    }
    char resolved[DOS_RESOLVED_LENGTH];
    uint8_t drive = 0;
    // The drive letter must still be free, and the target must resolve to a DOS path and the drive
    // that holds it.
    if (dos_drive_slots[slot] || !DOS_ResolvePath(target.c_str(), resolved, drive)) {
        PrintRaw(MESSAGES_Lookup("SHELL_CMD_SUBST_FAILURE"));
        return;
    }
    // The cast gives null for a drive of another kind, which the test below turns into the failure
    // message.
    auto* folder_drive = dynamic_cast<localDrive*>(dos_drive_slots[drive]);
    std::string host;
    // A host name with a double quote could not be handed to MOUNT in quotes.
    if (!folder_drive || !folder_drive->ToHostPath(host, resolved)
        || host.find('"') != std::string::npos) {
        PrintRaw(MESSAGES_Lookup("SHELL_CMD_SUBST_FAILURE"));
        return;
    }
    // The quotes keep a host path with blanks together as one argument of MOUNT.
    std::string line = std::string("MOUNT ") + letter + " \"" + host + "\"";
    ExecuteLine(line.data());
}
