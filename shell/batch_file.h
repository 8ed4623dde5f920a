// shell/batch_file.h -- a batch file the shell runs line by line.
//
// The file is opened, read and closed again for every line, so it may change
// while it runs. Lines have %0-%9, %% and %NAME% replaced; labels (':') and
// empty lines are passed over. A batch file started by CALL keeps the one
// that called it as `previous` and hands the shell back to it at its end.
#pragma once

#include <cstdint>
#include <string>

#include "config/arguments.h"

class DOS_Shell;

class BatchFile {
public:
    // `word` is the command as typed (%0), `arguments` the rest of the line.
    BatchFile(DOS_Shell* shell, const char* path, const char* word, const char* arguments);
    // Gives the shell back the previous batch file and the echo state it had.
    virtual ~BatchFile();
    BatchFile(const BatchFile&) = delete;
    BatchFile& operator=(const BatchFile&) = delete;

    // Whether the file can be opened (before a BatchFile is made for it).
    static bool CanOpen(const char* path);

    // The next line, expanded, into a buffer of SHELL_LINE_SIZE bytes. False
    // at the end or when the file cannot be opened: the object has then
    // deleted itself.
    virtual bool NextLine(char* line);
    // Moves to the line after ":label". False, after deleting itself, when
    // there is no such label or the file cannot be opened.
    bool JumpToLabel(const char* label);
    void ShiftParameters() { m_parameters.AdvanceArguments(1); }
    // The file was changed while it runs: at byte `at`, `removed` bytes gave
    // way to `inserted` new ones. The line to run next stays the same line;
    // when it was removed, the line after it is next. Lines inserted where
    // the next line begins are not run.
    void FollowEdit(uint32_t at, uint32_t removed, uint32_t inserted);

    const std::string& FileName() const { return m_file_name; }
    // Where the line NextLine gave last begins in the file.
    uint32_t LineStart() const { return m_line_start; }
    void SetFileName(const std::string& name) { m_file_name = name; }
    BatchFile* Previous() const { return m_previous; }

private:
    bool Open();
    void Close();
    // One line of stored bytes; false at the end of the file before any byte.
    bool ReadLine(std::string& text, bool keep_control);

    uint16_t m_handle = 0;
    uint32_t m_position = 0;   // of the line to run next
    uint32_t m_line_start = 0; // of the line run now
    bool m_saved_echo;
    DOS_Shell* m_shell;
    BatchFile* m_previous;
    ArgumentList m_parameters;
    std::string m_file_name;
};
