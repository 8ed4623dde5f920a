// The prompt's line editor: bytes come from the shell's input handle through
// DOS (the CON device hands extended keys over as 00h and the scan code), the
// echo goes to standard output through DOS. Cursor keys, insertion, deletion,
// the history of earlier lines, the DOS F3 repeat and Tab completion of the
// names a directory search finds.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "dos/drives/dos_file.h"
#include "dos/dta.h"
#include "dos/sda.h"
#include "shell/shell.h"

namespace {

constexpr uint32_t LINE_LIMIT = SHELL_LINE_SIZE - 2; // characters a line holds

// Extended codes of the keys the editor knows (the byte after 00h).
constexpr uint8_t KEY_SHIFT_TAB = 0x0F;
constexpr uint8_t KEY_F3 = 0x3D;
constexpr uint8_t KEY_HOME = 0x47;
constexpr uint8_t KEY_UP = 0x48;
constexpr uint8_t KEY_LEFT = 0x4B;
constexpr uint8_t KEY_RIGHT = 0x4D;
constexpr uint8_t KEY_END = 0x4F;
constexpr uint8_t KEY_DOWN = 0x50;
constexpr uint8_t KEY_DEL = 0x53;

void WriteBytes(const char* data, uint32_t size)
{
    for (uint32_t i = 0; i < size; ++i) {
        uint16_t count = 1;
        DOS_WriteHandle(1, reinterpret_cast<const uint8_t*>(data + i), count);
    }
}

void WriteByte(char c)
{
    WriteBytes(&c, 1);
}

void WriteBackspaces(uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        WriteByte('\b');
}

// BS, blank, BS per character: wipes what stands left of the screen cursor.
void EraseBack(uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        WriteBytes("\b \b", 3);
}

bool HasExecutableExtension(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    if (!dot)
        return false;
    return std::strcmp(dot, ".BAT") == 0 || std::strcmp(dot, ".COM") == 0
        || std::strcmp(dot, ".EXE") == 0;
}

} // namespace

// One line being edited: the caller's buffer and the shell's history and
// completion state.
class LineEditor {
public:
    LineEditor(DOS_Shell& shell, char* line)
        : m_shell(shell)
        , m_line(line)
    {
        m_line[0] = '\0';
        m_position = m_shell.history.begin();
        // Candidates belong to the line they were found for.
        m_shell.completion_list.clear();
    }

    // False at the end of the input (Enter, a full line, no more bytes).
    bool HandleByte(uint8_t c);
    void Finish();
    bool ReadByte(uint8_t& c);

private:
    void Insert(char c);
    void Backspace();
    void Delete();
    void Home();
    void Left();
    void Right();
    void End();
    void Up();
    void Down();
    void RepeatLast();
    void Escape();
    void Complete(bool forward);
    void BuildCompletionList();
    void PutCompletion();
    // Wipes the characters before the cursor and shows `text` as the line.
    void ShowLine(const std::string& text);
    void HandleExtended(uint8_t code);

    DOS_Shell& m_shell;
    char* m_line;
    uint32_t m_cursor = 0;
    uint32_t m_length = 0;
    std::list<std::string>::iterator m_position;
    bool m_temporary = false;
    std::list<std::string>::iterator m_completion;
};

bool LineEditor::ReadByte(uint8_t& c)
{
    dos_state.echo = false;
    uint16_t count = 1;
    if (!DOS_ReadHandle(m_shell.input_handle, &c, count)) {
        // The input handle went bad: the console takes its place.
        DOS_CloseHandle(m_shell.input_handle);
        uint16_t handle = 0;
        DOS_OpenHandle("con", DOS_OPEN_READWRITE, handle);
        count = 1;
        dos_state.echo = false;
        if (!DOS_ReadHandle(m_shell.input_handle, &c, count))
            count = 0;
    }
    return count == 1;
}

bool LineEditor::HandleByte(uint8_t c)
{
    switch (c) {
    case '\r':
        WriteByte('\n');
        return false;
    case '\n':
        return true;
    case '\b':
        Backspace();
        return true;
    case '\t':
        Complete(true);
        return true;
    case 0x1B:
        Escape();
        return true;
    case 0x00: {
        uint8_t code = 0;
        if (!ReadByte(code))
            return false;
        HandleExtended(code);
        return true;
    }
    default:
        if (m_length >= LINE_LIMIT)
            return false;
        Insert(char(c));
        return m_length < LINE_LIMIT;
    }
}

void LineEditor::HandleExtended(uint8_t code)
{
    switch (code) {
    case KEY_SHIFT_TAB:
        Complete(false);
        break;
    case KEY_F3:
        RepeatLast();
        break;
    case KEY_HOME:
        Home();
        break;
    case KEY_UP:
        Up();
        break;
    case KEY_LEFT:
        Left();
        break;
    case KEY_RIGHT:
        Right();
        break;
    case KEY_END:
        End();
        break;
    case KEY_DOWN:
        Down();
        break;
    case KEY_DEL:
        Delete();
        break;
    default:
        break;
    }
}

void LineEditor::Insert(char c)
{
    m_shell.completion_list.clear();
    if (m_cursor < m_length) {
        WriteByte(' ');
        WriteBytes(m_line + m_cursor, m_length - m_cursor);
        WriteByte('\b');
        WriteBackspaces(m_length - m_cursor);
        std::memmove(m_line + m_cursor + 1, m_line + m_cursor, m_length - m_cursor);
    }
    m_line[m_cursor] = c;
    ++m_length;
    m_line[m_length] = '\0';
    WriteByte(c);
    ++m_cursor;
}

void LineEditor::Backspace()
{
    m_shell.completion_list.clear();
    if (m_cursor == 0)
        return;
    WriteByte('\b');
    --m_cursor;
    const uint32_t following = m_length - m_cursor - 1;
    if (following > 0) {
        std::memmove(m_line + m_cursor, m_line + m_cursor + 1, following);
        WriteBytes(m_line + m_cursor, following);
        WriteBytes(" \b", 2);
        WriteBackspaces(following);
    } else {
        WriteBytes(" \b", 2);
    }
    --m_length;
    m_line[m_length] = '\0';
}

void LineEditor::Delete()
{
    if (m_cursor >= m_length)
        return;
    const uint32_t following = m_length - m_cursor - 1;
    WriteBytes(m_line + m_cursor + 1, following);
    WriteBytes(" \b", 2);
    WriteBackspaces(following);
    std::memmove(m_line + m_cursor, m_line + m_cursor + 1, following);
    --m_length;
    m_line[m_length] = '\0';
}

void LineEditor::Home()
{
    WriteBackspaces(m_cursor);
    m_cursor = 0;
}

void LineEditor::Left()
{
    if (m_cursor == 0)
        return;
    WriteByte('\b');
    --m_cursor;
}

void LineEditor::Right()
{
    if (m_cursor >= m_length)
        return;
    WriteByte(m_line[m_cursor]);
    ++m_cursor;
}

void LineEditor::End()
{
    WriteBytes(m_line + m_cursor, m_length - m_cursor);
    m_cursor = m_length;
}

void LineEditor::ShowLine(const std::string& text)
{
    // The whole old line is wiped, also what stands right of the cursor.
    End();
    EraseBack(m_length);
    const uint32_t length = uint32_t(std::min<size_t>(text.size(), LINE_LIMIT));
    std::memcpy(m_line, text.data(), length);
    m_line[length] = '\0';
    WriteBytes(m_line, length);
    m_cursor = m_length = length;
}

void LineEditor::Up()
{
    auto& history = m_shell.history;
    if (history.empty() || m_position == history.end())
        return;
    if (m_position == history.begin() && !m_temporary) {
        history.emplace_front(m_line, m_length);
        m_temporary = true;
        // The position stays on the entry that was newest.
    }
    ShowLine(*m_position);
    ++m_position;
}

void LineEditor::Down()
{
    auto& history = m_shell.history;
    if (history.empty() || m_position == history.begin())
        return;
    auto newer = std::prev(m_position);
    if (newer == history.begin()) {
        if (m_temporary) {
            history.pop_front();
            m_temporary = false;
            m_position = history.begin();
        }
        return;
    }
    auto shown = std::prev(newer);
    ShowLine(*shown);
    m_position = newer;
}

void LineEditor::RepeatLast()
{
    auto& history = m_shell.history;
    if (history.empty())
        return;
    m_position = history.begin();
    const std::string& newest = *m_position;
    if (newest.size() > m_length) {
        const uint32_t length = uint32_t(std::min<size_t>(newest.size(), LINE_LIMIT));
        const uint32_t copied = length - m_length;
        std::memcpy(m_line + m_cursor, newest.data() + m_length, copied);
        WriteBytes(m_line + m_cursor, copied);
        m_length = m_cursor = std::max(m_length, m_cursor + copied);
        m_line[m_length] = '\0';
    }
}

void LineEditor::Escape()
{
    WriteBytes("\\\n", 2);
    m_line[0] = '\0';
    m_cursor = m_length = 0;
    m_shell.completion_list.clear();
    m_position = m_shell.history.begin();
    m_temporary = false;
}

void LineEditor::BuildCompletionList()
{
    const std::string text(m_line, m_length);
    const bool cd = text.size() >= 3 && (text[0] == 'c' || text[0] == 'C')
        && (text[1] == 'd' || text[1] == 'D') && text[2] == ' ';
    const size_t blank = text.rfind(' ');
    const std::string word = blank == std::string::npos ? text : text.substr(blank + 1);
    // The completed name begins after the word's last '\\', then after its
    // last '/', and after a drive letter's ':' (the drive stays typed).
    size_t start = text.size() - word.size();
    for (const char separator : {'\\', '/', ':'}) {
        const size_t found = text.find_last_of(separator);
        if (found != std::string::npos && found >= start)
            start = found + 1;
    }
    m_shell.completion_start = uint16_t(start);

    const size_t dot = word.rfind('.');
    const size_t separator = word.find_last_of("\\/:");
    const bool has_extension
        = dot != std::string::npos && (separator == std::string::npos || dot > separator);
    const std::string pattern = word + (has_extension ? "*" : "*.*");

    const GuestSda sda;
    const FarPtr16 saved_dta = sda.CurrentDta();
    sda.SetCurrentDta(dos_state.tables.fcb_search_dta);
    std::vector<std::string> executables;
    std::vector<std::string> others;
    // Every entry but the volume label.
    bool found = DOS_SearchFirst(pattern.c_str(), uint8_t(~DOS_ATTR_VOLUME));
    while (found) {
        const DtaResult result = GuestDta(FarPtr16Linear(sda.CurrentDta())).ReadResult();
        const bool directory = (result.attributes & DOS_ATTR_DIRECTORY) != 0;
        if (std::strcmp(result.name, ".") != 0 && std::strcmp(result.name, "..") != 0) {
            if (cd) {
                if (directory)
                    others.emplace_back(result.name);
            } else if (HasExecutableExtension(result.name)) {
                executables.emplace_back(result.name);
            } else {
                others.emplace_back(result.name);
            }
        }
        found = DOS_SearchNext();
    }
    sda.SetCurrentDta(saved_dta);

    m_shell.completion_list.assign(executables.begin(), executables.end());
    m_shell.completion_list.insert(m_shell.completion_list.end(), others.begin(), others.end());
    m_completion = m_shell.completion_list.begin();
}

void LineEditor::Complete(bool forward)
{
    auto& list = m_shell.completion_list;
    // A list whose name began past the line's end (the line was shortened
    // since) is built afresh.
    if (m_shell.completion_start > m_length)
        list.clear();
    if (list.empty()) {
        if (!forward)
            return;
        BuildCompletionList();
        if (list.empty())
            return;
    } else if (forward) {
        if (++m_completion == list.end())
            m_completion = list.begin();
    } else {
        if (m_completion == list.begin())
            m_completion = list.end();
        --m_completion;
    }
    PutCompletion();
}

void LineEditor::PutCompletion()
{
    const std::string& entry = *m_completion;
    if (entry.empty())
        return;
    const uint32_t start = m_shell.completion_start;
    // From the end of the line, so that nothing of the old name stays on
    // screen wherever the cursor stood.
    End();
    while (m_cursor > start) {
        WriteBytes("\b \b", 3);
        --m_cursor;
    }
    const uint32_t length = uint32_t(std::min<size_t>(entry.size(), LINE_LIMIT - start));
    std::memcpy(m_line + start, entry.data(), length);
    m_length = m_cursor = start + length;
    m_line[m_length] = '\0';
    WriteBytes(m_line + start, length);
}

void LineEditor::Finish()
{
    if (m_length == 0)
        return;
    if (m_temporary)
        m_shell.history.pop_front();
    m_shell.history.emplace_front(m_line, m_length);
    m_shell.completion_list.clear();
}

void DOS_Shell::ReadInputLine(char* line)
{
    LineEditor editor(*this, line);
    for (;;) {
        uint8_t c = 0;
        if (!editor.ReadByte(c)) {
            // A redirected input has run out: with an empty line the shell
            // ends as EXIT ends it, so that it does not wait for ever; a
            // line typed so far still runs first.
            if (line[0] == '\0')
                exit = true;
            break;
        }
        if (!editor.HandleByte(c))
            break;
    }
    editor.Finish();
}
