// Batch files: one line at a time, read afresh from the file.
#include "shell/batch_file.h"

#include <cctype>
#include <cstring>

#include "config/string_util.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_file.h"
#include "shell/shell.h"

namespace {

// A BatchFile feeds the shell one line per NextLine call, keeping only a byte position between
// calls and opening and closing the file around each read. NextLine reads the raw line, passes
// over labels and empty lines, and replaces the % forms; JumpToLabel only moves the position. When
// either fails the object deletes itself, and its destructor puts the calling batch file and the
// echo state back into the shell, so a caller must not touch the object after false.
constexpr uint8_t OPEN_BATCH = 0x80;               // read, not inherited
constexpr size_t LINE_LIMIT = SHELL_LINE_SIZE - 2; // 4094 characters

// CR falls below 20h and is dropped in both modes, so CR LF and LF files read alike.
bool KeptInLine(uint8_t c, bool keep_control)
{
    if (c >= 0x20)
        return true;
    return keep_control && (c == 0x1B || c == 0x08 || c == 0x09);
}

void Append(std::string& out, const std::string& text)
{
    for (char c : text) {
        if (out.size() < LINE_LIMIT)
            out.push_back(c);
    }
}

} // namespace

BatchFile::BatchFile(DOS_Shell* shell, const char* path, const char* word, const char* arguments)
    : m_saved_echo(shell->echo)
    , m_shell(shell)
    , m_previous(shell->batch_file)
    , m_parameters(ArgumentList::FromCommandTail(word, arguments))
{
    char true_name[DOS_TRUENAME_LENGTH];
    // A full name still finds the file after a batch line has changed the current directory or
    // drive.
    m_file_name = DOS_QueryTrueName(path, true_name) ? true_name : path;
}

BatchFile::~BatchFile()
{
    m_shell->batch_file = m_previous;
    m_shell->echo = m_saved_echo;
}

bool BatchFile::CanOpen(const char* path)
{
    uint16_t handle = 0;
    if (!DOS_OpenHandle(path, OPEN_BATCH, handle, true))
        return false;
    DOS_CloseHandle(handle, true);
    return true;
}

bool BatchFile::Open()
{
    return DOS_OpenHandle(m_file_name.c_str(), OPEN_BATCH, m_handle, true);
}

void BatchFile::Close()
{
    DOS_CloseHandle(m_handle, true);
}

bool BatchFile::ReadLine(std::string& text, bool keep_control)
{
    text.clear();
    bool any = false;
    for (;;) {
        uint8_t c = 0;
        uint16_t count = 1;
        // A failed read counts as the end of the file. A last line without LF still returns true,
        // because `any` is set by its first byte.
        if (!DOS_ReadHandle(m_handle, &c, count, true) || count == 0)
            return any;
        any = true;
        if (c == '\n')
            return true;
        // Characters past the limit are dropped but still read up to the LF, so the next read
        // starts at a real line start.
        if (KeptInLine(c, keep_control) && text.size() < LINE_LIMIT)
            text.push_back(char(c));
    }
}

bool BatchFile::NextLine(char* line)
{
    if (!Open()) {
        delete this;
        return false;
    }
    uint32_t position = m_position;
    DOS_SeekHandle(m_handle, position, DOS_SEEK_SET, true);
    std::string text;
    do {
        // Set again for each line passed over, so it ends up at the line that is returned.
        m_line_start = position;
        if (!ReadLine(text, true)) {
            Close();
            delete this;
            return false;
        }
        // A relative seek by 0 moves nothing and hands back the current offset, which is the start
        // of the following line.
        position = 0;
        DOS_SeekHandle(m_handle, position, DOS_SEEK_CUR, true);
    } while (text.empty() || text[0] == ':');

    std::string out;
    // One pass from left to right; replaced text is not scanned again, so "%%1" gives "%1".
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%') {
            if (out.size() < LINE_LIMIT)
                out.push_back(c);
            continue;
        }
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (next == '%') {
            if (out.size() < LINE_LIMIT)
                out.push_back('%');
            ++i;
        } else if (next == '0') {
            Append(out, m_parameters.ProgramName());
            ++i;
        } else if (next >= '1' && next <= '9') {
            std::string argument;
            // A missing argument adds nothing, yet both characters are consumed. Only one digit
            // counts: "%12" is argument 1 followed by "2".
            if (m_parameters.GetArgument(size_t(next - '0'), argument))
                Append(out, argument);
            ++i;
        } else {
            const size_t closing = text.find('%', i + 1);
            if (closing == std::string::npos)
                continue; // a lone '%' is dropped
            const std::string name = text.substr(i + 1, closing - i - 1);
            std::string entry;
            // The entry has the form NAME=value and only the part after the first '=' is used. An
            // unknown name vanishes along with its percent signs.
            if (m_shell->GetEnvironmentValue(name.c_str(), entry))
                Append(out, entry.substr(entry.find('=') + 1));
            i = closing;
        }
    }
    // At most 4094 characters and the NUL, which fits the caller's SHELL_LINE_SIZE buffer.
    std::memcpy(line, out.c_str(), out.size() + 1);
    m_position = position;
    Close();
    return true;
}

void BatchFile::FollowEdit(uint32_t at, uint32_t removed, uint32_t inserted)
{
    for (uint32_t* place : {&m_position, &m_line_start}) {
        if (*place < at)
            continue;
        // With at=100, removed=20 and inserted=5, a place of 110 lay in the removed bytes and
        // becomes 105, while 150 becomes 135. With removed=0, a place equal to `at` moves past the
        // insertion.
        if (*place < at + removed)
            *place = at + inserted;
        else
            *place = *place - removed + inserted;
    }
}

bool BatchFile::JumpToLabel(const char* label)
{
    if (!Open()) {
        delete this;
        return false;
    }
    std::string text;
    // The search starts at the top of the file, not at the current line, so the first matching
    // label wins.
    while (ReadLine(text, false)) {
        UTIL_TrimString(text);
        if (text.empty() || text[0] != ':')
            continue;
        // Blanks and '=' before the name are skipped and the name ends at the next one, so ":=
        // start now" is the label "start".
        size_t at = 1;
        while (at < text.size()
            && (std::isspace(static_cast<unsigned char>(text[at])) || text[at] == '='))
            ++at;
        size_t end = at;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))
            && text[end] != '=')
            ++end;
        if (UTIL_EqualsIgnoreCase(text.substr(at, end - at), label)) {
            uint32_t here = 0;
            DOS_SeekHandle(m_handle, here, DOS_SEEK_CUR, true);
            m_position = here;
            Close();
            return true;
        }
    }
    Close();
    delete this;
    return false;
}
