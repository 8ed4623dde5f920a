// config/arguments.h -- a command line as a list of words: the host program's
// arguments, and those of every built-in program and batch file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ArgumentList {
public:
    ArgumentList() = default;

    // argv[0] becomes the program name, the rest the arguments.
    static ArgumentList FromArgv(int argc, const char* const* argv);
    // Splits a DOS command tail at blanks; double quotes group words.
    static ArgumentList FromCommandTail(const char* program_name, const std::string& tail);

    size_t Count() const { return m_arguments.size(); }
    // n is 1-based; false when n is 0 or above the count.
    bool GetArgument(size_t n, std::string& out) const;
    // Names compare ignoring case, as whole words.
    bool HasSwitch(const std::string& name, bool remove = false);
    bool GetStringAfter(const std::string& name, std::string& out, bool remove = false);
    bool GetIntAfter(const std::string& name, int32_t& out, bool remove = false);
    bool GetHexAfter(const std::string& name, uint32_t& out, bool remove = false);
    // Case-sensitive prefix; out gets the rest of the argument.
    bool GetPrefixed(const std::string& prefix, std::string& out, bool remove = false);
    bool GetRestAfter(const std::string& name, std::string& out) const;
    bool GetRestAfterPrefix(const std::string& name, std::string& out) const;
    bool JoinAll(std::string& out) const;
    // Length as a DOS command tail: every argument plus one blank before it.
    size_t JoinedLength() const;
    // count times: the program name becomes the first argument, which is taken out.
    void AdvanceArguments(size_t count);
    // Appends every argument; then quotes every entry of out that holds a blank.
    void CollectAll(std::vector<std::string>& out) const;
    // table: option words ending with an empty text (or a null entry). Returns 1
    // when the list is empty, 0 when the first word is no option, else 2 + the
    // option's index; out receives the words up to the next option.
    int TakeOption(const char* const* table, std::vector<std::string>& out);

    const std::string& ProgramName() const { return m_program_name; }
    void SetProgramName(const std::string& name) { m_program_name = name; }
    const std::vector<std::string>& Arguments() const { return m_arguments; }
    void AddArgument(const std::string& argument) { m_arguments.push_back(argument); }

private:
    // Index of the first argument equal to the name ignoring case; with
    // needs_value the last argument does not count. -1 when not found.
    long LocateArgument(const std::string& name, bool needs_value) const;

    std::vector<std::string> m_arguments;
    std::string m_program_name;
};
