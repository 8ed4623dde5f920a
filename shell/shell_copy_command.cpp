// COPY: files onto files or into directories, '+' lists appended into one
// file, a wildcard source collected into a single target file.
#include <cstring>
#include <string>
#include <vector>

#include "config/messages.h"
#include "config/string_util.h"
#include "config/termination.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_file.h"
#include "dos/dta.h"
#include "shell/shell.h"

namespace {

constexpr uint8_t ATTRIBUTE_DEVICE = 0x40;
constexpr uint16_t COPY_BLOCK = 32768;
constexpr size_t PART_LIMIT = 511;
// The errorlevel of a COPY that stopped at a file it could not copy whole.
constexpr uint8_t COPY_FAILED = 1;

struct CopySource {
    std::string name;
    bool plus = false; // a '+' followed it
};

bool IsDirectoryEntry(const std::string& name)
{
    if (!DOS_SearchFirst(name.c_str(), SHELL_SEARCH_ANY))
        return false;
    const GuestDta dta(FarPtr16Linear(dos_state.tables.fcb_search_dta));
    return dta.ReadResult().attributes & DOS_ATTR_DIRECTORY;
}

enum class CopyEnd {
    Whole,      // every byte of the source reached the destination
    DiskFull,   // the destination took fewer bytes than it was given
    WriteError, // the write failed (the DOS error is recorded)
    ReadError,  // the read failed
    Terminated, // the host asked the program to end
};

// The whole of `source` onto the end of `destination`, in blocks; a
// termination request is looked at between them.
CopyEnd CopyBlocks(uint16_t source, uint16_t destination)
{
    static uint8_t block[COPY_BLOCK];
    for (;;) {
        if (HOST_TerminationPending())
            return CopyEnd::Terminated;
        uint16_t count = COPY_BLOCK;
        if (!DOS_ReadHandle(source, block, count))
            return CopyEnd::ReadError;
        uint16_t written = count;
        if (!DOS_WriteHandle(destination, block, written))
            return CopyEnd::WriteError;
        // DOS reports a full disk as a write of fewer bytes than asked.
        if (written < count)
            return CopyEnd::DiskFull;
        if (count < COPY_BLOCK)
            return CopyEnd::Whole;
    }
}

} // namespace

void DOS_Shell::CopyFiles(char* arguments)
{
    if (ShowHelpIfAsked(arguments, "SHELL_CMD_COPY_HELP", "COPY"))
        return;
    char* text = SkipBlanks(arguments);
    const SearchDtaSwap swap;
    while (UTIL_TakeSwitch(text, "B") || UTIL_TakeSwitch(text, "T") || UTIL_TakeSwitch(text, "A")) {
    }
    UTIL_TakeSwitch(text, "Y");
    UTIL_TakeSwitch(text, "-Y");
    UTIL_TakeSwitch(text, "V");
    if (const char* option = UTIL_FindSwitch(text)) {
        Print(MESSAGES_Lookup("SHELL_ILLEGAL_SWITCH"), option);
        return;
    }

    std::vector<CopySource> sources;
    while (*text) {
        std::string word = UTIL_TakeWord(text);
        size_t at = 0;
        if (!word.empty() && word[0] == '+') {
            if (sources.empty())
                sources.push_back({"", true});
            else
                sources.back().plus = true;
            at = 1;
        }
        while (at < word.size()) {
            const size_t plus = word.find('+', at);
            std::string part = word.substr(
                at, std::min(plus == std::string::npos ? word.size() - at : plus - at, PART_LIMIT));
            at = plus == std::string::npos ? word.size() : plus + 1;
            if (!part.empty() && part.back() != ':' && part.find_first_of("*?") == std::string::npos
                && IsDirectoryEntry(part))
                part += "\\*.*";
            sources.push_back({part, plus != std::string::npos});
        }
    }
    if (sources.empty() || sources[0].name.empty()) {
        PrintRaw(MESSAGES_Lookup("SHELL_MISSING_PARAMETER"));
        return;
    }
    CopySource target {".", false};
    bool target_given = false;
    if (sources.size() >= 2 && !sources[sources.size() - 2].plus) {
        target = sources.back();
        sources.pop_back();
        target_given = true;
    }

    uint32_t copied = 0;
    for (size_t index = 0; index < sources.size(); ++index) {
        const CopySource& source = sources[index];
        bool after_plus = index > 0 && sources[index - 1].plus;
        if (!after_plus && source.plus && !target_given) {
            target = source; // 'COPY a+b' appends b to a
            continue;
        }
        char full[DOS_TRUENAME_LENGTH] = {};
        if (!DOS_QueryTrueName(source.name.c_str(), full)) {
            PrintRaw(MESSAGES_Lookup("SHELL_ILLEGAL_PATH"));
            return;
        }
        std::string source_directory = full;
        source_directory.resize(source_directory.rfind('\\') + 1);
        char target_full[DOS_TRUENAME_LENGTH] = {};
        if (!DOS_QueryTrueName(target.name.c_str(), target_full)) {
            PrintRaw(MESSAGES_Lookup("SHELL_ILLEGAL_PATH"));
            return;
        }
        std::string destination_base = target_full;
        const size_t star = destination_base.find("*.*");
        if (star != std::string::npos)
            destination_base.resize(star);
        if (destination_base.empty() || destination_base.back() != '\\') {
            if (IsDirectoryEntry(destination_base))
                destination_base.push_back('\\');
        }
        const bool target_is_file = destination_base.back() != '\\';

        // The names are gathered before anything is written, so that a new
        // target file in the same directory is not taken for a source.
        if (!DOS_SearchFirst(source.name.c_str(), SHELL_SEARCH_ANY)) {
            Print(MESSAGES_Lookup("SHELL_CMD_FILE_NOT_FOUND"), source.name.c_str());
            return;
        }
        std::vector<std::string> found;
        const GuestDta dta(FarPtr16Linear(dos_state.tables.fcb_search_dta));
        do {
            const DtaResult entry = dta.ReadResult();
            if (!(entry.attributes & DOS_ATTR_DIRECTORY))
                found.push_back(entry.name);
            if (entry.attributes & ATTRIBUTE_DEVICE)
                break;
        } while (DOS_SearchNext());

        bool opened_one = false;
        for (const std::string& name : found) {
            const std::string source_path = source_directory + name;
            const std::string destination
                = target_is_file ? destination_base : destination_base + name;
            const bool append = target_is_file && opened_one;
            if (append)
                after_plus = true;
            char source_true[DOS_TRUENAME_LENGTH] = {};
            char destination_true[DOS_TRUENAME_LENGTH] = {};
            if (DOS_QueryTrueName(source_path.c_str(), source_true)
                && DOS_QueryTrueName(destination.c_str(), destination_true)
                && std::strcmp(source_true, destination_true) == 0) {
                if (source.plus && !after_plus && !append) {
                    // 'COPY a+b a': a is the start of the result and stays as it is.
                    opened_one = true;
                    Print(" %s\n", name.c_str());
                    continue;
                }
                // A file copied onto itself would be emptied before it is read.
                Print(MESSAGES_Lookup("SHELL_CMD_COPY_FAILURE"), target.name.c_str());
                continue;
            }
            uint16_t in = 0;
            if (!DOS_OpenHandle(source_path.c_str(), DOS_OPEN_READ, in)) {
                Print(MESSAGES_Lookup("SHELL_CMD_COPY_FAILURE"), source.name.c_str());
                continue;
            }
            opened_one = true;
            uint16_t out = 0;
            bool ready = false;
            if (append || after_plus) {
                uint32_t position = 0;
                ready = DOS_OpenHandle(destination.c_str(), DOS_OPEN_READWRITE, out)
                    && DOS_SeekHandle(out, position, DOS_SEEK_END);
            } else {
                ready = DOS_CreateHandle(destination.c_str(), 0, out);
            }
            if (!ready) {
                DOS_CloseHandle(in);
                Print(MESSAGES_Lookup("SHELL_CMD_COPY_FAILURE"), target.name.c_str());
                continue;
            }
            uint32_t kept = 0; // what an appended-to destination held before
            if (append || after_plus)
                DOS_SeekHandle(out, kept, DOS_SEEK_CUR);
            const CopyEnd end = CopyBlocks(in, out);
            DOS_CloseHandle(in);
            if (end != CopyEnd::Whole) {
                // No cut-short file is left behind: a new one goes, one
                // appended to is cut back to what it held.
                if (append || after_plus) {
                    uint8_t none = 0;
                    uint16_t nothing = 0;
                    DOS_SeekHandle(out, kept, DOS_SEEK_SET);
                    DOS_WriteHandle(out, &none, nothing);
                    DOS_CloseHandle(out);
                } else {
                    DOS_CloseHandle(out);
                    DOS_DeleteFile(destination.c_str());
                }
                if (end == CopyEnd::DiskFull)
                    PrintRaw(MESSAGES_Lookup("SHELL_CMD_COPY_DISK_FULL"));
                else if (end != CopyEnd::Terminated)
                    Print(MESSAGES_Lookup("SHELL_CMD_COPY_FAILURE"),
                        (end == CopyEnd::ReadError ? source : target).name.c_str());
                Print(MESSAGES_Lookup("SHELL_CMD_COPY_SUCCESS"), int(copied));
                dos_state.return_code = COPY_FAILED;
                HOST_QuitOnTermination();
                return;
            }
            DOS_CloseHandle(out);
            Print(" %s\n", name.c_str());
            if (!source.plus && !append)
                ++copied;
        }
    }
    Print(MESSAGES_Lookup("SHELL_CMD_COPY_SUCCESS"), int(copied));
}
