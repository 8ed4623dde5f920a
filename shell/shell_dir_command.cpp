// DIR: a directory listing in the layout of MS-DOS's, wide or bare, with the
// file and directory counts and the drive's free space.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/messages.h"
#include "config/string_util.h"
#include "config/termination.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_drive.h"
#include "dos/drives/dos_file.h"
#include "dos/dta.h"
#include "shell/shell.h"

namespace {

// Lists the entries that match a pattern, reading them one at a time from the DOS search and
// printing each before asking for the next. Switches come from the typed line and from DIRCMD
// together, and what is left of the text becomes the search pattern. The counters filled in the
// search loop feed the page stops, the wide rows and the closing totals. Sizes and sums go through
// FormatThousands.
constexpr uint32_t PAGE_ENTRIES = 22;
// Both page sizes stand for 22 rows, since 22 rows of 5 wide columns are 110 entries.
constexpr uint32_t WIDE_PAGE_ENTRIES = 110;
constexpr uint32_t WIDE_COLUMNS = 5;
constexpr uint32_t FREE_WITHOUT_DRIVE = 104857600; // 100 MB

} // namespace

// Splits off the last three digits and recurses on the rest: 1234567 gives "1", then ",234", then
// ",567". The padding to three digits keeps inner zeros, so 1005 becomes "1,005" and not "1,5".
std::string DOS_Shell::FormatThousands(uint64_t value)
{
    if (value < 1000)
        return std::to_string(value);
    char group[16];
    std::snprintf(group, sizeof(group), ",%03u", unsigned(value % 1000));
    return FormatThousands(value / 1000) + group;
}

void DOS_Shell::ListDirectory(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_DIR_HELP", "DIR"))
        return;
    std::string line = arguments;
    std::string dircmd;
    // The variable arrives as NAME=value, so the part after '=' is taken. It is added behind a
    // blank, which keeps its first switch apart from the last typed word.
    if (GetEnvironmentValue("DIRCMD", dircmd)) {
        const size_t equals = dircmd.find('=');
        line.push_back(' ');
        if (equals != std::string::npos)
            line.append(dircmd, equals + 1, std::string::npos);
    }
    std::string buffer = line;
    char* text = buffer.data();

    bool wide = UTIL_TakeSwitch(text, "W");
    UTIL_TakeSwitch(text, "S"); // no sub-directory listing
    bool pages = UTIL_TakeSwitch(text, "P");
    if (UTIL_TakeSwitch(text, "WP") || UTIL_TakeSwitch(text, "PW"))
        wide = pages = true;
    const bool bare = UTIL_TakeSwitch(text, "B");
    const bool directories_only = UTIL_TakeSwitch(text, "AD");
    // The known switches have been taken out of the text by now, so any switch still found is one
    // DIR does not know. This check has to stay behind all the UTIL_TakeSwitch calls.
    if (const char* option = UTIL_FindSwitch(text)) {
        Print(MESSAGES_Lookup("SHELL_ILLEGAL_SWITCH"), option);
        return;
    }

    // The pattern is completed in steps: nothing becomes "*.*", "C:" becomes "C:*.*", a directory
    // named without wildcards gets "\*.*", and a pattern without any dot, such as "READ*", becomes
    // "READ*.*".
    std::string pattern = UTIL_TrimSpace(text);
    if (pattern.empty())
        pattern = "*.*";
    else if (pattern.back() == ':' || pattern.back() == '\\')
        pattern += "*.*";
    pattern = ExpandDotPattern(pattern.c_str());
    uint16_t attributes = 0;
    if (pattern.find_first_of("*?") == std::string::npos
        && DOS_QueryAttributes(pattern.c_str(), attributes) && (attributes & DOS_ATTR_DIRECTORY))
        pattern += "\\*.*";
    if (pattern.find('.') == std::string::npos)
        pattern += ".*";

    char full[DOS_TRUENAME_LENGTH] = {};
    if (!DOS_QueryTrueName(pattern.c_str(), full)) {
        PrintRaw(MESSAGES_Lookup("SHELL_ILLEGAL_PATH"));
        return;
    }
    std::string directory = full;
    // Keeps everything up to and including the last backslash, so "C:\GAMES\*.*" is shown as
    // "C:\GAMES\".
    directory.resize(directory.rfind('\\') + 1);
    if (!bare)
        Print(MESSAGES_Lookup("SHELL_CMD_DIR_INTRO"), directory.c_str());

    const SearchDtaSwap swap;
    if (!DOS_SearchFirst(pattern.c_str(), SHELL_SEARCH_ANY)) {
        if (!bare)
            Print(MESSAGES_Lookup("SHELL_CMD_FILE_NOT_FOUND"), pattern.c_str());
        return;
    }
    const GuestDta dta(FarPtr16Linear(dos_state.tables.fcb_search_dta));
    uint32_t files = 0, directories = 0, columns = 0, shown = 0;
    uint64_t bytes = 0; // past 4 GiB in a big folder
    do {
        // A long listing ends on a termination request.
        HOST_QuitOnTermination();
        const DtaResult entry = dta.ReadResult();
        const bool is_directory = entry.attributes & DOS_ATTR_DIRECTORY;
        // In a do-while loop, continue jumps to the condition, so DOS_SearchNext still moves on to
        // the next entry.
        if (directories_only && !is_directory)
            continue;
        if (bare) {
            if (std::strcmp(entry.name, ".") != 0 && std::strcmp(entry.name, "..") != 0)
                Print("%s\n", entry.name);
        } else {
            std::string name = entry.name;
            std::string extension;
            const size_t dot = name.rfind('.');
            // "." and ".." must stay whole, because splitting at the last dot would turn ".." into
            // ".". Wide listings also keep the name in one piece.
            if (!wide && name[0] != '.' && dot != std::string::npos) {
                extension = name.substr(dot + 1);
                name.resize(dot);
            }
            // DOS packs the date as day in bits 0 to 4, month in bits 5 to 8 and years since 1980
            // above them: 0x2A21 is day 1, month 1, 1980 + 21 = 2001. The time holds minutes from
            // bit 5 and hours from bit 11.
            const unsigned day = entry.date & 0x1F, month = (entry.date >> 5) & 0x0F;
            const unsigned year = 1980 + (entry.date >> 9);
            const unsigned hour = entry.time >> 11, minute = (entry.time >> 5) & 0x3F;
            if (is_directory) {
                if (wide) {
                    Print("[%s]", name.c_str());
                    // The two brackets and a name padded to 14 fill the same 16 characters as a
                    // file's cell, so five cells make 80.
                    const size_t pad = name.size() <= 14 ? 14 - name.size() : 0;
                    for (size_t i = 0; i < pad; ++i)
                        PrintRaw(" ");
                } else {
                    Print("%-8s %-3s   %-16s %02u-%02u-%04u %2u:%02u\n", name.c_str(),
                        extension.c_str(), "<DIR>", day, month, year, hour, minute);
                }
                ++directories;
            } else {
                if (wide)
                    Print("%-16s", name.c_str());
                else
                    Print("%-8s %-3s   %16s %02u-%02u-%04u %2u:%02u\n", name.c_str(),
                        extension.c_str(), FormatThousands(entry.size).c_str(), day, month, year,
                        hour, minute);
                ++files;
                bytes += entry.size;
            }
            if (wide)
                ++columns;
        }
        // An entry is counted here just when paging is on, as && skips the increment otherwise.
        if (pages && ++shown % (wide ? WIDE_PAGE_ENTRIES : PAGE_ENTRIES) == 0) {
            char nothing[1] = {};
            Pause(nothing);
        }
    } while (DOS_SearchNext());
    // Ends a partly filled last row: 7 entries leave 2 over and get a line end, 10 entries leave
    // none.
    if (wide && columns % WIDE_COLUMNS != 0)
        PrintRaw("\n");
    if (bare)
        return;
    Print(MESSAGES_Lookup("SHELL_CMD_DIR_BYTES_USED"), int(files), FormatThousands(bytes).c_str());
    uint64_t free_bytes = FREE_WITHOUT_DRIVE;
    const uint8_t drive = dta.SearchDriveIndex();
    if (drive < DOS_DRIVES && dos_drive_slots[drive]) {
        uint16_t bytes_per_sector = 0, total = 0, free_clusters = 0;
        uint8_t sectors_per_cluster = 0;
        dos_drive_slots[drive]->QuerySpace(
            bytes_per_sector, sectors_per_cluster, total, free_clusters);
        // The cast comes first so that the whole product is worked out in 64 bits: 512 bytes by 8
        // sectors by 1000 free clusters gives 4,096,000. If the index names no mounted drive, the
        // fixed figure set above stands.
        free_bytes = uint64_t(bytes_per_sector) * sectors_per_cluster * free_clusters;
    }
    Print(MESSAGES_Lookup("SHELL_CMD_DIR_BYTES_FREE"), int(directories),
        FormatThousands(free_bytes).c_str());
}
